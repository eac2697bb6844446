// Feeds arbitrary bytes to the XML render style codec, without a context:
// textures cannot be had then (their elements fail the read) and program
// elements skip their technique, so this covers the parsing and every
// name table. A style it accepts is written and read back; the copy must
// have the same techniques and passes and write the same bytes. Every
// entry is named "fuzz", so a style leaked or left registered by one input
// makes the next input's read fail and is caught at once.

#include "FuzzSupport.h"

#include <tovel/render/Style.h>
#include <tovel/render/StyleCodec.h>

#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  fuzz::names();
  static tovel::render::StyleCodec codec;
  (void)quiet;

  if (tovel::render::Style::find("fuzz") || tovel::render::Style::find("fuzz2"))
    std::abort();  // an earlier input left its style registered
  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ptr<tovel::render::Style> style(codec.read(input, "fuzz"));
  if (!style)
    return 0;
  if (style->getTechniqueCount() == 0)
    std::abort();

  MemoryStream output;
  if (!codec.write(output, *style))
    std::abort();
  output.setPosition(0);
  kesh::Ptr<tovel::render::Style> reread(codec.read(output, "fuzz2"));
  if (!reread || reread->getTechniqueCount() != style->getTechniqueCount())
    std::abort();
  for (unsigned t = 0; t < style->getTechniqueCount(); t++)
    if (reread->getTechnique(t).getPassCount() != style->getTechnique(t).getPassCount() ||
        reread->getTechnique(t).getName() != style->getTechnique(t).getName())
      std::abort();
  MemoryStream output2;
  if (!codec.write(output2, *reread) || output2.getBytes() != output.getBytes())
    std::abort();
  return 0;
}
