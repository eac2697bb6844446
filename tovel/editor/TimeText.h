#pragma once

#include <string>

namespace tovel::editor {

// "M:SS.hh": whole minutes, seconds and hundredths, each cut off rather
// than rounded; negative times show as 0:00.00.
std::string formatTime(double seconds);
// "M:SS", as formatTime writes the minutes and seconds (the ruler's
// labels): 0:50, 1:00, 61:05.
std::string formatWholeTime(double seconds);

// A time typed by the user, in seconds: "1:15.4" (minutes, then seconds
// below 60 with an optional fraction) or "75.4" (seconds alone). Spaces
// around it are allowed; signs, exponents and anything else are not, nor
// a time past the longest an effect may last. False, and `seconds`
// untouched, for any text that is not such a time.
bool parseTime(const std::string& text, double& seconds);

}  // namespace tovel::editor
