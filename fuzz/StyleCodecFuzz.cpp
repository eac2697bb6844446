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
#include <kesh/Ptr.h>
#include <kesh/Stream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzz::BytesStream;
using fuzz::QuietLog;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  static tovel::render::StyleCodec codec;
  (void)quiet;

  if (tovel::render::Style::find("fuzz") || tovel::render::Style::find("fuzz2"))
    std::abort();  // an earlier input left its style registered
  BytesStream input(data, size);
  kesh::Ptr<tovel::render::Style> style(codec.read(input, "fuzz"));
  if (!style)
    return 0;
  if (style->getTechniqueCount() == 0)
    std::abort();

  BytesStream output(nullptr, 0);
  if (!codec.write(output, *style))
    std::abort();
  BytesStream again(reinterpret_cast<const std::uint8_t*>(output.written.data()),
                    output.written.size());
  kesh::Ptr<tovel::render::Style> reread(codec.read(again, "fuzz2"));
  if (!reread || reread->getTechniqueCount() != style->getTechniqueCount())
    std::abort();
  for (unsigned t = 0; t < style->getTechniqueCount(); t++)
    if (reread->getTechnique(t).getPassCount() != style->getTechnique(t).getPassCount() ||
        reread->getTechnique(t).getName() != style->getTechnique(t).getName())
      std::abort();
  BytesStream output2(nullptr, 0);
  if (!codec.write(output2, *reread) || output2.written != output.written)
    std::abort();
  return 0;
}
