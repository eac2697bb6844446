// Feeds arbitrary text to the scan that finds a fragment program's float
// and colour uniforms (and their "// range LOW HIGH" comments): the shader
// effect makes a keyed property of each, from whatever file a show names.
// Every declaration found has a usable name and a range a property can
// clamp to.

#include <tovel/show/ShaderEffect.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const tovel::show::ShaderEffect::Declaration& d : tovel::show::ShaderEffect::findDeclarations(text)) {
    if (d.name.empty() || d.name.find_first_of(" \t\n;,") != std::string::npos)
      __builtin_trap();
    if (!std::isfinite(d.minimum) || !std::isfinite(d.maximum) || !(d.minimum < d.maximum))
      __builtin_trap();
  }
  return 0;
}
