#include <tovel/show/Effect.h>

#include <tovel/show/Property.h>

#include <kesh/Exception.h>
#include <kesh/FreshName.h>

#include <algorithm>
#include <cmath>

namespace tovel::show {

Effect::Effect(EffectType& type, const std::string& name)
    : name(name.empty() ? kesh::freshName() : name), type(type) {}

Effect::~Effect() {
  // Properties are usually members and have left already; whatever is
  // still registered goes now, last first.
  while (!properties.empty())
    delete properties.back();
}

void Effect::prepare() {
  for (Effect* child : getChildren())
    if (child->active)
      child->prepare();
}

void Effect::render() {
  const std::vector<Effect*>& children = getChildren();
  std::size_t first = children.size();
  while (first > 0 && !(children[first - 1]->active && children[first - 1]->coversCanvas()))
    first--;
  // No child covers the canvas: all of them draw.
  if (first > 0)
    first--;
  for (std::size_t i = first; i < children.size(); i++)
    if (children[i]->active)
      children[i]->render();
}

void Effect::update(double) {}

void Effect::restart() {}

double Effect::clampTime(double time) {
  if (std::isnan(time))
    return 0.0;
  return std::clamp(time, -MAX_TIME, MAX_TIME);
}

void Effect::setStart(double newStart) {
  newStart = clampTime(newStart);
  if (start > newStart)
    restart();
  updated = false;
  start = newStart;
}

void Effect::setDuration(double newDuration) {
  duration = clampTime(newDuration);
  updated = false;
}

bool Effect::setName(const std::string& newName) {
  std::string target = newName.empty() ? kesh::freshName() : newName;
  if (target == name)
    return true;
  if (getRoot().findInTree(target))
    return false;
  name = target;
  return true;
}

Effect* Effect::findInTree(const std::string& wanted) {
  if (name == wanted)
    return this;
  for (Effect* child : getChildren())
    if (Effect* found = child->findInTree(wanted))
      return found;
  return nullptr;
}

Effect& Effect::getRoot() {
  Effect* top = this;
  while (top->getParent())
    top = top->getParent();
  return *top;
}

Property* Effect::createExtraProperty(const std::string&) {
  return nullptr;
}

bool Effect::isPropertyListed(const Property&) const {
  return true;
}

void Effect::moveProperty(const Property& property, std::size_t index) {
  auto it = std::find(properties.begin(), properties.end(), &property);
  if (it == properties.end() || index >= properties.size())
    throw kesh::Exception("No such property to move");
  Property* moved = *it;
  properties.erase(it);
  properties.insert(properties.begin() + std::ptrdiff_t(index), moved);
}

Property* Effect::findProperty(const std::string& name) const {
  for (Property* property : properties)
    if (property->getName() == name)
      return property;
  return nullptr;
}

bool Effect::moveAmongSiblings(int delta) {
  Effect* parent = getParent();
  if (!parent)
    return false;
  auto& siblings = parent->getChildList();
  auto it = std::find(siblings.begin(), siblings.end(), this);
  std::ptrdiff_t index = it - siblings.begin();
  std::ptrdiff_t target = index + delta;
  if (target < 0 || target >= std::ptrdiff_t(siblings.size()))
    return false;
  std::swap(siblings[std::size_t(index)], siblings[std::size_t(target)]);
  return true;
}

std::size_t Effect::getSiblingIndex() const {
  const Effect* parent = getParent();
  if (!parent)
    return 0;
  const auto& siblings = parent->getChildren();
  return std::size_t(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

bool Effect::insertChild(Effect& child, std::size_t index) {
  std::size_t count = getChildren().size() - (child.getParent() == this ? 1 : 0);
  if (index > count || !addChild(&child))
    return false;
  auto& children = getChildList();
  std::rotate(children.begin() + std::ptrdiff_t(index), children.end() - 1, children.end());
  return true;
}

void Effect::deactivateDescendants() {
  for (Effect* child : getChildren()) {
    child->active = false;
    child->deactivateDescendants();
  }
}

void Effect::advance(double time) {
  if (std::isnan(time))
    time = 0.0;
  double reached = start + elapsed;
  if (reached > time) {
    restart();
    elapsed = 0.0;
    active = false;
    updated = false;
    reached = start;
  }

  // Active for start <= time < start + duration, and only so: at a cut the
  // effect that ends there is gone and the one that starts there is drawn
  // alone, and a duration of N frames is drawn in N frames.
  const double end = start + duration;
  bool ending = false;
  if (!active) {
    if (!(start <= time && time < end))
      return;
    active = true;
  } else if (time >= end) {
    // The stretch up to the end is still delivered, so that the last
    // update sees elapsed = duration (a fade finishes); then the effect
    // and its subtree leave.
    time = end;
    ending = true;
  }

  // Here reached <= time <= end, so remaining is at most the duration. A
  // long jump skips its beginning (see MAX_UPDATE_STEPS): that bounds the
  // loop, and at any size of number, since subtracting one second from a
  // small remainder always changes it. The last step lands elapsed on
  // time - start exactly, whatever the sum of the steps rounded to.
  double remaining = time - reached;
  if (remaining > MAX_UPDATE_STEPS) {
    elapsed += remaining - MAX_UPDATE_STEPS;
    remaining = MAX_UPDATE_STEPS;
  }
  while (!updated || remaining > 0.0) {
    double step = std::min(remaining, 1.0);
    remaining -= step;
    elapsed = remaining > 0.0 ? elapsed + step : time - start;
    update(step);
    updated = true;
  }

  double childTime = time - start;
  for (Effect* child : getChildren())
    child->advance(childTime);

  if (ending) {
    deactivateDescendants();
    active = false;
  }
}

std::size_t Effect::getDepth() const {
  std::size_t depth = 0;
  for (const Effect* up = getParent(); up; up = up->getParent())
    depth++;
  return depth;
}

std::size_t Effect::getHeight() const {
  // Breadth first, a level at a time: no recursion, whatever the depth.
  std::size_t height = 0;
  std::vector<const Effect*> level{this}, next;
  for (;;) {
    next.clear();
    for (const Effect* effect : level)
      next.insert(next.end(), effect->getChildren().begin(), effect->getChildren().end());
    if (next.empty())
      return height;
    height++;
    level.swap(next);
  }
}

bool Effect::addChild(Effect* child) {
  if (!child || !canHold(*child))
    return false;
  return Node<Effect>::addChild(child);
}

}  // namespace tovel::show
