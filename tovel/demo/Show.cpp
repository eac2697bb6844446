/*
 * Builds a show in two steps, construction then init, so that a failed root makes create return
 * null, and derives the show's length from the root's direct children.
 */
#include <tovel/demo/Show.h>

#include <tovel/demo/ClearEffect.h>
#include <tovel/demo/EffectType.h>
#include <tovel/demo/NullEffect.h>

#include <algorithm>

namespace tovel::demo {

Show::Show(const std::string& name) : kesh::Resource<Show>(name) {}

Show::~Show() = default;

Show* Show::create(const std::string& name) {
  kesh::Ptr<Show> show(new Show(name));
  if (!show->init())
    return nullptr;
  return show.release();
}

bool Show::init() {
  if (!EffectType::find("Null effect"))
    new EffectTemplate<NullEffect>("Null effect");
  if (!EffectType::find("Clear screen"))
    new EffectTemplate<ClearEffect>("Clear screen");
  // Needs the registration above to come first: the lookup's result is dereferenced at once.
  root = EffectType::find("Null effect")->createEffect("Root effect");
  if (!root)
    return false;
  title = "Demo";
  return true;
}

double Show::getDuration() const {
  double duration = 0.0;
  // Ends are compared, not lengths: children at 2 for 3 and at 4 for 0.5 give 5; no children give
  // 0.
  for (const Effect* child : root->getChildren())
    duration = std::max(duration, child->getStart() + child->getDuration());
  return std::min(duration, Effect::MAX_TIME);
}

void Show::updateEffect(Effect& effect, double time) {
  effect.advance(time);
}

}  // namespace tovel::demo
