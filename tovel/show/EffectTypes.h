#pragma once

namespace tovel::show {

// Registers every effect type the engine offers, once: a second call finds
// them registered and does nothing. Effect types live for the whole run.
// A new type is one file pair (the effect class) and one line here.
void registerEffectTypes();

}  // namespace tovel::show
