// Feeds arbitrary bytes to the show codec, without a context. Besides the
// built-in "Null effect" and "Clear screen" there is a stand-in for the
// production's "Image" with its two properties, so the production's own
// show reads; its texture keys find no texture (no context, no search
// path) and it draws nothing. A show that reads is played as the editor
// plays it, at its start, middle and end and back to the middle: every
// pass must return with a bounded number of updates and leave every
// effect's local time finite and within its span. Rendering runs with no
// canvas current, so "Clear screen" skips its clearing. The show is then
// written, the text read back, and the copy must write the same text.
// Effect names live in the run's one registry: an effect left behind by
// one input makes the next input fail to read, so a leak is caught at
// once.

#include "FuzzSupport.h"

#include <tovel/show/ClearEffect.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/NullEffect.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/show/TextureProperty.h>

#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;
using tovel::show::Effect;
using tovel::show::Show;

// Updates delivered to stand-in effects since the last reset.
std::size_t updateCount = 0;

class StandInImage : public Effect {
public:
  StandInImage(tovel::show::EffectType& type, const std::string& name) : Effect(type, name) {}
  void update(double deltaTime) override {
    if (!(deltaTime >= 0.0 && deltaTime <= 1.0))
      std::abort();  // steps are of 0 to 1 second
    // What the production's image effect reads at every step.
    (void)image.getValue(getElapsed());
    (void)alpha.getValue(getElapsed());
    updateCount++;
  }

private:
  tovel::show::TextureProperty image{"Image", *this};
  tovel::show::FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
};

std::size_t countEffects(const Effect& effect) {
  std::size_t count = 1;
  for (const Effect* child : effect.getChildren())
    count += countEffects(*child);
  return count;
}

void checkTimes(const Effect& effect) {
  double elapsed = effect.getElapsed();
  if (!std::isfinite(elapsed) || elapsed < 0.0)
    std::abort();
  if (effect.isActive() && elapsed > effect.getDuration() + 1e-3)
    std::abort();
  for (const Effect* child : effect.getChildren())
    checkTimes(*child);
}

// One frame of the editor at show time `time`.
void play(Show& show, double time) {
  Effect& root = show.getRoot();
  updateCount = 0;
  root.setDuration(show.getDuration());
  root.invalidate();
  Show::updateEffect(root, time);
  root.prepare();
  root.render();
  if (updateCount > countEffects(root) * Effect::MAX_UPDATE_STEPS)
    std::abort();
  checkTimes(root);
}

std::string write(tovel::show::ShowCodec& codec, const Show& show) {
  MemoryStream output;
  if (!codec.write(output, show))
    std::abort();
  return std::string(output.getBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  fuzz::names();
  static tovel::show::ShowCodec codec;
  static tovel::show::EffectTypes types;
  static bool typed = (types.add<tovel::show::NullEffect>("Null effect"),
                       types.add<tovel::show::ClearEffect>("Clear screen"), types.add<StandInImage>("Image"), true);
  (void)quiet;
  (void)typed;

  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ptr<Show> show(codec.read(input, std::string()));
  if (!show)
    return 0;
  double duration = show->getDuration();
  if (!(duration >= 0.0 && duration <= Effect::MAX_TIME))
    std::abort();
  for (double time : {0.0, duration / 2, duration, duration / 2})
    play(*show, time);

  std::string text = write(codec, *show);
  show.reset();
  MemoryStream again = MemoryStream::view(text.data(), text.size());
  kesh::Ptr<Show> reread(codec.read(again, std::string()));
  if (!reread || write(codec, *reread) != text)
    std::abort();
  return 0;
}
