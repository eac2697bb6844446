#include <tovel/editor/Timeline.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/Layout.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Scroller.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/editor/TrackPanel.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovel::editor {

namespace {

enum MenuID : unsigned {
  ENTER = 1,
  EXIT_PARENT = 2,
  EXIT_ALL = 3,
  RENAME = 4,
  MOVE_UP = 5,
  MOVE_DOWN = 6,
  DELETE = 7,
  // The key menu's items: KEY_MODE plus the mode.
  KEY_MODE = 16,
};

// The key menu's texts, in the order of the modes.
const char* const kModeTexts[] = {"Step", "Linear", "Smooth", "Ease In", "Ease Out", "Ease In and Out"};
static_assert(sizeof(kModeTexts) / sizeof(kModeTexts[0]) == show::INTERPOLATION_COUNT, "one text per mode");

// A menu item with a mark at its right end for the current choice.
class MarkedItem : public UI::Item {
public:
  MarkedItem(const std::string& text, unsigned ID) : Item(text, ID) {}
  void setMarked(bool newMarked) { marked = newMarked; }

  void draw(const kesh::Rectangle& area, bool selected) const override {
    Item::draw(area, selected);
    GL::Renderer* gl = GL::Renderer::get();
    UI::Renderer* ui = UI::Renderer::get();
    if (!marked || !gl || !ui)
      return;
    // A square a third of an em wide, half an em from the right end: in
    // the room Item leaves beside its text, in the text's colour.
    const float em = UI::Widget::getEm(), side = std::floor(em / 3.f);
    gl->setColor(kesh::ColorRGBA(selected ? ui->getSelectedTextColor() : ui->getTextColor(), 1.f));
    gl->fillRectangle(kesh::Rectangle(std::floor(area.position.x + area.size.x - em / 2.f - side),
                                      std::floor(area.position.y + (area.size.y - side) / 2.f), side, side));
  }

private:
  bool marked = false;
};

float em() {
  return UI::Widget::getEm();
}

// Lines one pixel wide whatever the canvas.
void setThinLines() {
  GL::Renderer* renderer = GL::Renderer::get();
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  if (renderer && canvas && canvas->getPhysicalHeight())
    renderer->getPass().setLineWidth(1.f / float(canvas->getPhysicalHeight()));
}

}  // namespace

Timeline::Timeline(Show& show, show::History& history) : show(&show), history(history) {
  auto* row = new UI::Layout(UI::HORIZONTAL, true);
  addChild(*row);
  auto* column = new UI::Layout(UI::VERTICAL, false);
  row->addChild(*column);
  row->setChildSize(*column, 0.f);
  row->update();

  ruler = new TimelineRuler(*this);
  column->addChild(*ruler);
  panel = new TrackPanel(*this);
  column->addChild(*panel);
  column->setChildSize(*panel, 0.f);
  scroller = new UI::Scroller(UI::HORIZONTAL);
  column->addChild(*scroller);
  column->update();

  effectMenu = new UI::Menu();
  effectMenu->addItem(new UI::Item("Delete", DELETE));
  effectMenu->addItem(new UI::SeparatorItem());
  effectMenu->addItem(new UI::Item("Rename", RENAME));
  effectMenu->addItem(new UI::SeparatorItem());
  effectMenu->addItem(new UI::Item("Move Up", MOVE_UP));
  effectMenu->addItem(new UI::Item("Move Down", MOVE_DOWN));
  effectMenu->addItem(new UI::SeparatorItem());
  effectMenu->addItem(new UI::Item("Enter", ENTER));
  levelMenu = new UI::Menu();
  levelMenu->addItem(new UI::Item("Exit All", EXIT_ALL));
  levelMenu->addItem(new UI::Item("Exit Parent", EXIT_PARENT));
  effectMenu->getItemSelectedSignal().connect(this, &Timeline::onMenuItem);
  levelMenu->getItemSelectedSignal().connect(this, &Timeline::onMenuItem);
  keyMenu = new UI::Menu();
  for (unsigned mode = 0; mode < show::INTERPOLATION_COUNT; mode++)
    keyMenu->addItem(new MarkedItem(kModeTexts[mode], KEY_MODE + mode));
  keyMenu->getItemSelectedSignal().connect(this, &Timeline::onKeyMenuItem);
  ruler->getKeyPressedSignal().connect(this, &Timeline::onTrackKey);
  panel->getKeyPressedSignal().connect(this, &Timeline::onTrackKey);

  getAreaChangedSignal().connect(this, &Timeline::onAreaChanged);
  ruler->getTimeChangedSignal().connect(this, &Timeline::onRulerTime);
  panel->getButtonClickedSignal().connect(this, &Timeline::onClicked);
  scroller->getValueChangedSignal().connect(this, &Timeline::onScrolled);

  setParent(show.getRoot());
}

Timeline::~Timeline() = default;

void Timeline::setShow(Show& newShow) {
  closeMenus();
  show = &newShow;
  setParent(newShow.getRoot());
}

void Timeline::draw() const {
  UI::Renderer* renderer = UI::Renderer::get();
  if (!renderer->pushClipArea(getGlobalArea()))
    return;
  Widget::draw();
  renderer->popClipArea();
}

void Timeline::setParent(Effect& effect) {
  if (&effect == parent)
    return;
  select(nullptr);
  keyMenu->close();
  keyTrack = menuTrack = nullptr;
  menuKey = nullptr;
  while (!tracks.empty()) {
    UI::Widget* track = tracks.back();
    tracks.pop_back();
    delete track;
  }
  parent = &effect;
  for (Property* property : effect.getProperties())
    addTrack(new PropertyTrack(*this, *property));
  for (Effect* child : effect.getChildren())
    addEffectTrack(*child);
  updateScroller();
  parentChangedSignal.emit(*this);
}

bool Timeline::createEffect(EffectType& type) {
  std::string name;
  for (unsigned n = 1;; n++) {
    name = type.getName() + " " + std::to_string(n);
    if (!parent->getRoot().findInTree(name))
      break;
  }
  try {
    kesh::Ptr<Effect> made = type.createEffect(name);
    if (!made)
      return false;
    made->setStart(viewStart);
    made->setDuration(10.0);
    // The parent owns it from here; an undo takes it back out.
    auto command = std::make_unique<show::edit::CreateEffect>(*parent, std::move(made));
    Effect& effect = command->getEffect();
    Effect* selected = getSelectedEffect();
    history.perform(std::move(command), selected, selected);
    addEffectTrack(effect);
    return true;
  } catch (const kesh::Exception& e) {
    kesh::Log::error("Failed to create effect %s of type %s: %s", name.c_str(), type.getName().c_str(), e.what());
    return false;
  }
}

void Timeline::deleteSelection() {
  if (!selection)
    return;
  EffectTrack* track = selection;
  Effect* effect = &track->getEffect();
  tracks.erase(std::find(tracks.begin(), tracks.end(), track));
  delete track;
  selection = nullptr;
  selectionChangedSignal.emit(*this);
  // The step keeps the effect, out of the show, for an undo.
  history.perform(std::make_unique<show::edit::DeleteEffect>(*effect), effect, nullptr);
}

void Timeline::refresh(Effect* selected) {
  Effect& top = show->getRoot();
  Effect* level = parent && &parent->getRoot() == &top ? parent : &top;
  if (selected && (&selected->getRoot() != &top || !selected->getParent()))
    selected = nullptr;
  if (selected)
    level = selected->getParent();
  // Rebuilt even at the same level: effects and keys came and went.
  parent = nullptr;
  setParent(*level);
  for (UI::Widget* track : tracks)
    if (auto* effectTrack = dynamic_cast<EffectTrack*>(track); effectTrack && &effectTrack->getEffect() == selected)
      select(effectTrack);
}

void Timeline::updateScroller() {
  double duration = parent ? parent->getDuration() : 0.0;
  float width = getArea().size.x;
  float range = float(duration + 10.0);
  scroller->setPercentage(std::max(width / getScale() / range, 0.f));
  scroller->setValueRange(0.f, range);
  // Out of range, the value moves to the nearest end and viewStart follows.
  float value = scroller->getValue();
  if (value < 0.f || value > range) {
    scroller->setValue(value < 0.f ? 0.f : range);
    viewStart = scroller->getValue();
  }
}

void Timeline::closeMenus() {
  effectMenu->close();
  levelMenu->close();
  keyMenu->close();
}

bool Timeline::setKeyInterpolation(PropertyKey& key, Interpolation mode) {
  if (!key.getProperty().isInterpolated() && mode != Interpolation::STEP)
    return false;
  // Choosing the mode a key already has is no step of the history.
  if (key.getInterpolation() != mode) {
    Effect* selected = getSelectedEffect();
    history.perform(std::make_unique<show::edit::SetKeyInterpolation>(key, mode), selected, selected);
  }
  return true;
}

bool Timeline::cycleKeyInterpolation(PropertyKey& key) {
  return key.getProperty().isInterpolated() &&
         setKeyInterpolation(key, show::nextInterpolation(key.getInterpolation()));
}

bool Timeline::jumpToKey(int direction) {
  // Show times of the candidate keys: a level's key times count from the
  // level's start, a child's from the child's start within the level.
  std::vector<double> times;
  auto collect = [&times](const Property& property, double offset) {
    for (const PropertyKey* key : property.getKeys())
      times.push_back(offset + key->getTime());
  };
  if (keyTrack) {
    collect(keyTrack->getProperty(), getLevelStart());
  } else if (Effect* effect = getSelectedEffect()) {
    for (const Property* property : effect->getProperties())
      collect(*property, getLevelStart() + effect->getStart());
  }
  // Within a ten-thousandth of a second is at the key: the next jump goes
  // on past it.
  constexpr double near = 1e-4;
  const double now = ruler->getTime();
  bool found = false;
  double best = 0.0;
  for (double t : times) {
    if (direction < 0 ? t < now - near && (!found || t > best) : t > now + near && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  if (!found)
    return false;
  ruler->setTime(best);
  timeChangedSignal.emit(*this);
  return true;
}

Effect* Timeline::getSelectedEffect() const {
  return selection ? &selection->getEffect() : nullptr;
}

void Timeline::setZoom(float newZoom) {
  zoom = newZoom;
  updateScroller();
}

float Timeline::getScale() const {
  return em() * zoom;
}

double Timeline::getLevelStart() const {
  double start = 0.0;
  for (const Effect* e = parent; e; e = e->getParent())
    start += e->getStart();
  return start;
}

double Timeline::snap(double time) {
  GL::Context* context = GL::Context::get();
  if (context && (context->isKeyDown(GL::Key::LSHIFT) || context->isKeyDown(GL::Key::RSHIFT)))
    return std::floor(float(time) + 0.5f);
  return time;
}

void Timeline::addTrack(UI::Widget* track) {
  track->getButtonClickedSignal().connect(this, &Timeline::onClicked);
  track->getKeyPressedSignal().connect(this, &Timeline::onTrackKey);
  panel->addChild(*track);
  tracks.push_back(track);
}

void Timeline::addEffectTrack(Effect& effect) {
  addTrack(new EffectTrack(*this, effect));
}

void Timeline::select(EffectTrack* track) {
  selection = track;
  selectionChangedSignal.emit(*this);
}

void Timeline::onRulerTime(TimelineRuler&) {
  timeChangedSignal.emit(*this);
}

void Timeline::onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed) {
  if (&widget == panel) {
    if (button == 1 && pressed && parent->getParent()) {
      levelMenu->setPosition(position);
      levelMenu->display();
    }
    return;
  }
  if (auto* track = dynamic_cast<PropertyTrack*>(&widget)) {
    if (!pressed)
      return;
    keyTrack = track;
    PropertyKey* key = track->findKey(position.x);
    if (button == 1 && key && key->getProperty().isInterpolated())
      showKeyMenu(*track, *key, position);
    return;
  }
  if (auto* track = dynamic_cast<EffectTrack*>(&widget)) {
    if (pressed)
      keyTrack = nullptr;
    select(track);
    if (button == 1 && pressed) {
      effectMenu->setPosition(position);
      effectMenu->display();
    }
  }
}

void Timeline::onMenuItem(UI::Menu& menu, unsigned index) {
  UI::Item* item = menu.getItem(index);
  if (!item)
    return;
  switch (item->getID()) {
    case ENTER:
      if (selection)
        setParent(selection->getEffect());
      break;
    case EXIT_PARENT:
      if (parent->getParent())
        setParent(*parent->getParent());
      break;
    case EXIT_ALL: {
      Effect* top = parent;
      while (top->getParent())
        top = top->getParent();
      setParent(*top);
      break;
    }
    case DELETE:
      deleteSelection();
      break;
    case MOVE_UP:
    case MOVE_DOWN: {
      // Changes the drawing order; the bars follow the effects' order.
      if (!selection)
        break;
      Effect& moved = selection->getEffect();
      const int delta = item->getID() == MOVE_UP ? -1 : 1;
      const std::size_t index = moved.getSiblingIndex();
      if ((delta < 0 && index == 0) || (delta > 0 && index + 1 >= parent->getChildren().size()))
        break;
      history.perform(std::make_unique<show::edit::MoveEffectAmongSiblings>(moved, delta), &moved, &moved);
      refresh(&moved);
      break;
    }
    case RENAME:
      // The editor puts the focus in its name entry (it listens to the
      // menu too); nothing to do here.
      break;
    default:
      break;
  }
}

void Timeline::showKeyMenu(PropertyTrack& track, PropertyKey& key, const kesh::Vector2& position) {
  menuTrack = &track;
  menuKey = &key;
  for (unsigned i = 0; i < keyMenu->getItemCount(); i++)
    if (auto* item = dynamic_cast<MarkedItem*>(keyMenu->getItem(i)))
      item->setMarked(item->getID() == KEY_MODE + unsigned(key.getInterpolation()));
  keyMenu->setPosition(position);
  keyMenu->display();
}

void Timeline::onKeyMenuItem(UI::Menu& menu, unsigned index) {
  UI::Item* item = menu.getItem(index);
  if (!item || item->getID() < KEY_MODE || item->getID() >= KEY_MODE + show::INTERPOLATION_COUNT)
    return;
  // The track and the key may have gone while the menu was open.
  PropertyTrack* track = menuTrack;
  PropertyKey* key = menuKey;
  menuTrack = nullptr;
  menuKey = nullptr;
  if (!track || std::find(tracks.begin(), tracks.end(), track) == tracks.end())
    return;
  const auto& keys = track->getProperty().getKeys();
  if (std::find(keys.begin(), keys.end(), key) != keys.end())
    (void)setKeyInterpolation(*key, Interpolation(item->getID() - KEY_MODE));
}

void Timeline::onTrackKey(UI::Widget& widget, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (key == GL::Key(',') || key == GL::Key('.')) {
    (void)jumpToKey(key == GL::Key(',') ? -1 : 1);
  } else if (key == GL::Key('I')) {
    PropertyKey* target = nullptr;
    for (UI::Widget* track : tracks)
      if (auto* keys = dynamic_cast<PropertyTrack*>(track); keys && track == UI::Widget::getHovered())
        target = keys->getHoveredKey();
    if (auto* track = dynamic_cast<PropertyTrack*>(&widget); track && !target)
      target = track->getPressedKey();
    if (target)
      (void)cycleKeyInterpolation(*target);
  }
}

void Timeline::onScrolled(UI::Scroller& s) {
  viewStart = s.getValue();
}

void Timeline::onAreaChanged(UI::Widget&) {
  updateScroller();
}

TimelineRuler::TimelineRuler(Timeline& timeline) : timeline(timeline) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getButtonClickedSignal().connect(this, &TimelineRuler::onClicked);
  getDragMovedSignal().connect(this, &TimelineRuler::onDragMoved);
}

void TimelineRuler::pick(const kesh::Vector2& position) {
  double t = std::max((position.x - getGlobalArea().position.x) / timeline.getScale() + timeline.getViewStart(), 0.0);
  time = Timeline::snap(t) + timeline.getLevelStart();
  timeChangedSignal.emit(*this);
}

void TimelineRuler::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned, bool pressed) {
  if (pressed)
    pick(position);
}

void TimelineRuler::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  pick(position);
}

void TimelineRuler::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  ui->drawFrame(area, getState());
  gl->setColor(kesh::ColorRGBA::BLACK);
  setThinLines();

  float m = timeline.getScale();
  float v = float(timeline.getViewStart());
  float x0 = (std::floor(v) + 1.f - v) * m;
  int s0 = int(v) + 1;
  int count = int((area.size.x + m) / m);
  float middle = area.position.y + area.size.y / 2.f;
  float top = area.position.y + area.size.y;
  for (int i = 0; i < count; i++) {
    float x = area.position.x + x0 + float(i) * m;
    gl->drawLine(kesh::Vector2(x, middle), kesh::Vector2(x, top));
    int second = s0 + i;
    if (second % 10 == 0) {
      kesh::Rectangle label(x - em(), area.position.y, 2 * em(), area.size.y);
      ui->drawText(label, std::to_string(second % 60));
      gl->setColor(kesh::ColorRGBA::BLACK);
    }
  }

  float x = area.position.x + m * float(time - (timeline.getViewStart() + timeline.getLevelStart()));
  float h = area.size.y;
  kesh::Vector2 a(x + h / 2.f, top), b(x - h / 2.f, top), c(x, area.position.y);
  gl->setColor(kesh::ColorRGBA(0.8f, 0.1f, 0.1f, 1.f));
  gl->fillTriangle(a, b, c);
  gl->setColor(kesh::ColorRGBA::BLACK);
  gl->drawTriangle(a, b, c);

  Widget::draw();
  ui->popClipArea();
}

EffectTrack::EffectTrack(Timeline& timeline, Effect& effect) : timeline(timeline), effect(effect) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getDragBegunSignal().connect(this, &EffectTrack::onDragBegun);
  getDragMovedSignal().connect(this, &EffectTrack::onDragMoved);
  getDragEndedSignal().connect(this, &EffectTrack::onDragEnded);
}

void EffectTrack::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  float m = timeline.getScale();
  kesh::Rectangle bar(area.position.x + m * float(effect.getStart() - timeline.getViewStart()), area.position.y,
                      m * float(effect.getDuration()), area.size.y);
  if (effect.isActive())
    gl->setColor(kesh::ColorRGBA(0.1f, 0.7f, 0.1f, 1.f));
  else
    gl->setColor(kesh::ColorRGBA(ui->getWidgetColor(), 1.f));
  gl->fillRectangle(bar);
  gl->setColor(kesh::ColorRGBA::BLACK);
  setThinLines();
  gl->drawRectangle(bar);
  ui->drawText(bar, effect.getName());
  ui->drawFrame(kesh::Rectangle(bar.position.x - em(), bar.position.y, em(), bar.size.y), getState());
  ui->drawFrame(kesh::Rectangle(bar.position.x + bar.size.x, bar.position.y, em(), bar.size.y), getState());
  Widget::draw();
  ui->popClipArea();
}

void EffectTrack::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  float m = timeline.getScale();
  float x = position.x - getGlobalArea().position.x;
  float b = m * float(effect.getStart() - timeline.getViewStart());
  float bw = m * float(effect.getDuration());
  if (b - em() <= x && x < b + bw + em()) {
    if (x - b < 0.f) {
      dragMode = START;
      dragOffset = x - b;
    } else if (x - b < bw) {
      dragMode = MOVE;
      dragOffset = x - b;
    } else {
      dragMode = END;
      dragOffset = x - b - bw;
    }
    // The whole drag is one step.
    timeline.getHistory().beginGroup(&effect);
  } else {
    cancelDragging();
  }
}

void EffectTrack::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  float m = timeline.getScale();
  float x = position.x - getGlobalArea().position.x;
  double viewStart = timeline.getViewStart();
  switch (dragMode) {
    case MOVE: {
      double t = Timeline::snap(viewStart + (x - dragOffset) / m);
      if (t >= 0.0)
        setTimes(t, effect.getDuration());
      break;
    }
    case START: {
      double t = Timeline::snap(viewStart + (x - dragOffset) / m);
      double duration = effect.getDuration() + effect.getStart() - t;
      if (t >= 0.0 && duration >= 0.0)
        setTimes(t, duration);
      break;
    }
    case END: {
      double d = Timeline::snap((x - m * float(effect.getStart() - viewStart) - dragOffset) / m);
      if (d >= 0.0)
        setTimes(effect.getStart(), d);
      break;
    }
    case NONE:
      break;
  }
}

void EffectTrack::setTimes(double start, double duration) {
  timeline.getHistory().perform(std::make_unique<show::edit::SetEffectTimes>(effect, start, duration));
}

void EffectTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  if (dragMode != NONE)
    timeline.getHistory().endGroup(&effect);
  dragMode = NONE;
}

PropertyTrack::PropertyTrack(Timeline& timeline, Property& property) : timeline(timeline), property(property) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getDragBegunSignal().connect(this, &PropertyTrack::onDragBegun);
  getDragMovedSignal().connect(this, &PropertyTrack::onDragMoved);
  getDragEndedSignal().connect(this, &PropertyTrack::onDragEnded);
  getButtonClickedSignal().connect(this, &PropertyTrack::onClicked);
}

PropertyKey* PropertyTrack::findKey(float x) const {
  float m = timeline.getScale();
  float offset = x - getGlobalArea().position.x;
  for (PropertyKey* key : property.getKeys()) {
    float center = m * float(key->getTime() - timeline.getViewStart());
    if (center - em() / 2.f <= offset && offset < center + em() / 2.f)
      return key;
  }
  return nullptr;
}

PropertyKey* PropertyTrack::getHoveredKey() const {
  GL::Context* context = GL::Context::get();
  return context && UI::Widget::getHovered() == this ? findKey(context->getCursorPosition().x) : nullptr;
}

PropertyKey* PropertyTrack::getPressedKey() const {
  const auto& keys = property.getKeys();
  return std::find(keys.begin(), keys.end(), pressedKey) != keys.end() ? pressedKey : nullptr;
}

void PropertyTrack::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned, bool pressed) {
  if (pressed)
    if (PropertyKey* key = findKey(position.x))
      pressedKey = key;
}

void PropertyTrack::drawCurve(const kesh::Rectangle& well) const {
  const auto& keys = property.getKeys();
  if (keys.empty() || !property.isInterpolated())
    return;
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  const float m = timeline.getScale();
  const double viewStart = timeline.getViewStart();
  // A fifth of an em above the bottom and below the top.
  const float margin = em() / 5.f;
  const float bottom = area.position.y + margin, height = area.size.y - 2.f * margin;
  const float left = std::max(area.position.x, well.position.x);
  const float right = std::min(area.position.x + area.size.x, well.position.x + well.size.x);
  if (right <= left)
    return;
  auto xOf = [&](double time) { return area.position.x + m * float(time - viewStart); };
  auto timeOf = [&](float x) { return double((x - area.position.x) / m) + viewStart; };
  constexpr float stepPixels = 2.f;

  gl->setColor(kesh::ColorRGBA(0.1f, 0.2f, 0.8f, 1.f));
  setThinLines();
  if (auto* floats = dynamic_cast<const show::FloatProperty*>(&property)) {
    float low = static_cast<const show::FloatKey*>(keys.front())->getValue(), high = low;
    for (const PropertyKey* key : keys) {
      float v = static_cast<const show::FloatKey*>(key)->getValue();
      low = std::min(low, v);
      high = std::max(high, v);
    }
    auto yOf = [&](double time) {
      float share = high > low ? (floats->getValue(time) - low) / (high - low) : 0.5f;
      return bottom + height * share;
    };
    kesh::Vector2 last(left, yOf(timeOf(left)));
    for (float x = left + stepPixels;; x += stepPixels) {
      x = std::min(x, right);
      kesh::Vector2 next(x, yOf(timeOf(x)));
      gl->drawLine(last, next);
      last = next;
      if (x >= right)
        break;
    }
    return;
  }
  // Other kinds: from each key to the next, the share of the way, bottom
  // to top.
  for (std::size_t i = 0; i + 1 < keys.size(); i++) {
    const double from = keys[i]->getTime(), to = keys[i + 1]->getTime();
    const float x0 = xOf(from), x1 = xOf(to);
    if (to <= from || x1 < left || x0 > right)
      continue;
    const Interpolation mode = keys[i]->getInterpolation();
    kesh::Vector2 last(x0, bottom);
    for (float x = x0 + stepPixels;; x += stepPixels) {
      x = std::min(x, x1);
      float share = x >= x1 ? 1.f : show::shapeInterpolation(mode, (x - x0) / (x1 - x0));
      if (mode == Interpolation::STEP && x >= x1)
        share = 0.f;
      kesh::Vector2 next(x, bottom + height * share);
      gl->drawLine(last, next);
      last = next;
      if (x >= x1)
        break;
    }
  }
}

void PropertyTrack::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  float m = timeline.getScale();
  double viewStart = timeline.getViewStart();
  kesh::Rectangle well(area.position.x - m * float(viewStart), area.position.y,
                       m * float(property.getEffect().getDuration()), area.size.y);
  ui->drawWell(well, getState());
  ui->drawText(well, property.getName());
  drawCurve(well);
  for (const PropertyKey* key : property.getKeys()) {
    float x = area.position.x + m * float(key->getTime() - viewStart);
    ui->drawFrame(kesh::Rectangle(x - em() / 2.f, area.position.y, em(), area.size.y), getState());
  }
  ui->popClipArea();
}

void PropertyTrack::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  float m = timeline.getScale();
  float x = position.x - getGlobalArea().position.x;
  double viewStart = timeline.getViewStart();
  for (PropertyKey* key : property.getKeys()) {
    float center = m * float(key->getTime() - viewStart);
    if (center - em() / 2.f <= x && x < center + em() / 2.f) {
      draggedKey = key;
      timeline.getHistory().beginGroup(timeline.getSelectedEffect());
      return;
    }
  }
  double t = x / m + viewStart;
  if (t <= property.getEffect().getDuration()) {
    // Made and dragged: one step.
    timeline.getHistory().beginGroup(timeline.getSelectedEffect());
    auto command = std::make_unique<show::edit::CreateKey>(property, t, std::string());
    show::edit::CreateKey& made = *command;
    timeline.getHistory().perform(std::move(command));
    draggedKey = made.getKey();
  } else {
    cancelDragging();
  }
}

void PropertyTrack::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  if (!draggedKey)
    return;
  float m = timeline.getScale();
  double t = std::min(property.getEffect().getDuration(),
                      double((position.x - getGlobalArea().position.x) / m) + timeline.getViewStart());
  timeline.getHistory().perform(std::make_unique<show::edit::MoveKey>(*draggedKey, Timeline::snap(t)));
}

void PropertyTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  if (draggedKey)
    timeline.getHistory().endGroup(timeline.getSelectedEffect());
  draggedKey = nullptr;
}

TrackPanel::TrackPanel(Timeline& timeline) : timeline(timeline) {
  scroller = new UI::Scroller(UI::VERTICAL);
  scroller->setValueRange(0.f, 1.f);
  scroller->setPercentage(1.f);
  addChild(*scroller);
  getAreaChangedSignal().connect(this, &TrackPanel::onAreaChanged);
  scroller->getValueChangedSignal().connect(this, &TrackPanel::onScrolled);
}

void TrackPanel::addedChild(UI::Widget& child) {
  if (&child != scroller)
    layOut();
}

void TrackPanel::removedChild(UI::Widget& child) {
  if (&child != scroller)
    layOut();
}

void TrackPanel::onAreaChanged(UI::Widget&) {
  layOut();
}

void TrackPanel::onScrolled(UI::Scroller&) {
  layOut();
}

void TrackPanel::layOut() {
  if (!scroller)
    return;
  float trackHeight = 2 * em();
  std::size_t n = getChildren().size() - 1;
  float w = getArea().size.x, h = getArea().size.y;
  float excess = std::max(float(n) * trackHeight - h, 0.f);
  float width = w, top = h;
  if (excess == 0.f) {
    scroller->setValue(0.f);
    scroller->setVisible(false);
  } else {
    float s = std::min(scroller->getValue(), excess);
    top = h + s;
    float scrollerWidth = scroller->getArea().size.x;
    scroller->setArea(kesh::Rectangle(w - scrollerWidth - 2.f, 0.f, scrollerWidth, h));
    scroller->setValueRange(0.f, excess);
    scroller->setPercentage(h / (h + excess));
    scroller->setVisible(true);
    width = w - scrollerWidth - 2.f;
  }
  for (UI::Widget* child : getChildren()) {
    if (child == scroller)
      continue;
    top -= trackHeight;
    child->setArea(kesh::Rectangle(0.f, top, width, trackHeight));
  }
}

void TrackPanel::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  Widget::draw();
  float x = area.position.x + timeline.getScale() * float(timeline.getRuler()->getTime() -
                                                          (timeline.getViewStart() + timeline.getLevelStart()));
  GL::Renderer* gl = GL::Renderer::get();
  gl->setColor(kesh::ColorRGBA(0.3f, 0.3f, 0.3f, 0.5f));
  gl->fillRectangle(kesh::Rectangle(x - em() / 6.f, area.position.y, em() / 3.f, area.size.y));
  ui->popClipArea();
}

}  // namespace tovel::editor
