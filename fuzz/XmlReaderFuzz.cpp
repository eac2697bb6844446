// Feeds arbitrary bytes to the XML reader. The reader under test pulls
// every accessor on every element, ends the parse from a handler when an
// element is named "stop" and throws from one named "throw", so the abort
// and clean-up paths run too. The input may arrive in small reads: its
// first byte picks the read size.

#include "FuzzSupport.h"

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/XML/Reader.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

class EveryAccessor : public kesh::XML::Reader {
public:
  std::size_t total = 0;

protected:
  bool onBeginElement(const std::string& name) override {
    kesh::Vector2 v2;
    kesh::Vector3 v3;
    kesh::ColorRGBA color(1, 1, 1, 1);
    readVector2(v2);
    readVector3(v3);
    readColor(color);
    for (const char* attribute : {"name", "version", "value", "x", "type"}) {
      total += readString(attribute, "default").size();
      total += std::size_t(readInteger(attribute));
      total += std::size_t(readFloat(attribute, 0.5f) != 0.f);
      total += readBoolean(attribute, true);
    }
    total += std::size_t(v2.x + v3.z + color.a != 0.f);
    if (name == "throw")
      throw std::runtime_error("handler threw");
    return name != "stop";
  }
  bool onEndElement(const std::string& name) override {
    try {
      total += readString("name").size();
    } catch (const kesh::Exception&) {
      // Attributes are read only while an element begins: expected.
    }
    return name != "stop";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  (void)quiet;
  std::size_t chunk = size ? std::size_t(data[0] % 8) * 97 + 1 : 1;
  if (size && data[0] >= 128)
    chunk = SIZE_MAX;
  MemoryStream stream = MemoryStream::view(data, size, chunk);
  EveryAccessor reader;
  try {
    (void)reader.read(stream);  // either outcome is fine; only the callbacks are exercised
  } catch (const std::runtime_error&) {
  }
  return 0;
}
