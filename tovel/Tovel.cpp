namespace tovel {}
