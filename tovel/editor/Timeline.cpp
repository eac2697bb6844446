#include <tovel/editor/Timeline.h>
#include <tovel/editor/KeyChords.h>
#include <tovel/editor/EffectTrack.h>
#include <tovel/editor/KeyEditors.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TimelineNames.h>
#include <tovel/editor/TimelineRuler.h>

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
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/editor/TimelineDrawing.h>
#include <tovel/editor/TrackPanel.h>
#include <tovel/editor/WaveformStrip.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovel::editor {

using drawing::em;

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
  // "Add" items: ADD_PROPERTY plus the property's index in the effect's.
  ADD_PROPERTY = 64,
};

// The key menu's texts, in the order of the modes.
const char* const kModeTexts[] = {"Step",     "Linear",          "Smooth", "Ease In", "Ramp",
                                  "Ease Out", "Ease In and Out", "Bezier"};
// Stops the build when a mode is added without a text, which would make the menu read past the
// array. It checks the count, not the order.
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

}  // namespace

float drawing::em() {
  return UI::Widget::getEm();
}

void drawing::setThinLines() {
  GL::Renderer* renderer = GL::Renderer::get();
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  // One over the canvas height, such as 1/1080 for 1080 pixels. A canvas of height 0 is skipped to
  // avoid dividing by zero.
  if (renderer && canvas && canvas->getPhysicalHeight())
    renderer->getPass().setLineWidth(1.f / float(canvas->getPhysicalHeight()));
}

// Picks which beats and bars get a line and which bars a number, so that they stay apart at any
// zoom. With an em of 16 pixels, zoom 1 and beats of half a second, a beat is 8 pixels wide, just
// enough for its own line; a bar of four is 32, below the 48 a number needs, so labelStride
// becomes 2 and bars 1, 3, 5 are numbered.
std::vector<drawing::BeatLine> drawing::getBeatLines(const Timeline& timeline, float left, float right) {
  std::vector<BeatLine> lines;
  const show::Tempo& tempo = timeline.getShow().getTempo();
  const float scale = timeline.getScale();
  if (!tempo.isSet() || scale <= 0.f || right <= left)
    return lines;
  // Show time at window x: x = x0 + scale * (time - origin).
  const float x0 = timeline.getShowTimeX(0.0);
  auto timeAt = [&](float x) { return double(x - x0) / scale; };
  const double beatPixels = scale * tempo.getBeatLength();
  const long long perBar = tempo.beatsPerBar;
  const bool beats = beatPixels >= em() / 2.f;
  long long barStride = 1, labelStride = 1;
  while (beatPixels * double(perBar * barStride) < em() / 2.f)
    barStride *= 2;
  while (beatPixels * double(perBar * labelStride) < 3.f * em())
    labelStride *= 2;
  // Whole bars or beats from just before the left edge to just after the
  // right one; their count is bounded by the width over half an em.
  const long long step = beats ? 1 : perBar * barStride;
  long long first = (long long)std::floor(tempo.getBeat(timeAt(left)));
  // Rounds down to a multiple of step, for beats before 0 too: -3 with a step of 4 has the
  // remainder 1 and becomes -4. Without this the lines would change beats as the view scrolls.
  first -= ((first % step) + step) % step;
  const long long last = (long long)std::ceil(tempo.getBeat(timeAt(right)));
  for (long long beat = first; beat <= last; beat += step) {
    const float x = x0 + scale * float(tempo.getTimeOfBeat(double(beat)));
    if (x < left || x > right)
      continue;
    const bool isBar = beat % perBar == 0;
    // Division rounded down, then counted from 1: beats 0 to 3 of a four-beat bar give bar 1,
    // beats -4 to -1 give bar 0. Plain division would put beat -1 into bar 1.
    const long long bar = (beat >= 0 ? beat / perBar : -((-beat + perBar - 1) / perBar)) + 1;
    if (isBar && ((bar - 1) % barStride + barStride) % barStride != 0)
      continue;
    lines.push_back({x, isBar, isBar ? bar : 0, isBar && bar >= 1 && (bar - 1) % labelStride == 0});
  }
  return lines;
}

Timeline::Timeline(Show& show, show::History& history) : show(&show), history(history) {
  auto* row = new UI::Layout(UI::HORIZONTAL, true);
  addChild(*row);
  auto* column = new UI::Layout(UI::VERTICAL, false);
  row->addChild(*column);
  row->setChildSize(*column, 0.f);
  // A row places its first child at its right end: the names go left of
  // the tracks.
  names = new TimelineNames(*this);
  row->addChild(*names);
  row->setChildSize(*names, std::floor(9.f * em()));
  row->update();

  ruler = new TimelineRuler(*this);
  column->addChild(*ruler);
  waveform = new WaveformStrip(*this);
  column->addChild(*waveform);
  panel = new TrackPanel(*this);
  column->addChild(*panel);
  column->setChildSize(*panel, 0.f);
  scroller = new UI::Scroller(UI::HORIZONTAL);
  column->addChild(*scroller);
  column->update();

  effectMenu = new UI::Menu();
  levelMenu = new UI::Menu();
  fillMenus(nullptr, nullptr);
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
  for (UI::Widget* part : {static_cast<UI::Widget*>(ruler), static_cast<UI::Widget*>(waveform),
                           static_cast<UI::Widget*>(panel), static_cast<UI::Widget*>(names)})
    part->getWheelTurnedSignal().connect(this, &Timeline::turnWheel);

  setParent(show.getRoot());
}

Timeline::~Timeline() {
  // Before the panel goes: it would lay out what is left at each track.
  panel->holdLayOut(true);
  deleteTracks();
}

void Timeline::deleteTracks() {
  // The last first: each leaves the end of the panel's children.
  while (!tracks.empty()) {
    UI::Widget* track = tracks.back();
    tracks.pop_back();
    delete track;
  }
}

void Timeline::setShow(Show& newShow) {
  closeMenus();
  // Switched before setParent(), whose signals may lead listeners to call getShow().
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
  selectedKeys.clear();
  anchorKey = pendingKey = nullptr;
  banding = false;
  panel->holdLayOut(true);
  deleteTracks();
  parent = &effect;
  for (Property* property : effect.getProperties())
    if (effect.isPropertyListed(*property))
      addTrack(new PropertyTrack(*this, *property));
  for (Effect* child : effect.getChildren())
    addEffectTrack(*child);
  panel->holdLayOut(false);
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
    // At the playhead, in the level's own time; a level that starts later
    // gets it at its start.
    made->setStart(std::max(ruler->getTime() - getLevelStart(), 0.0));
    made->setDuration(10.0);
    // The parent owns it from here; an undo takes it back out.
    auto command = std::make_unique<show::edit::CreateEffect>(*parent, std::move(made));
    Effect& effect = command->getEffect();
    history.perform(std::move(command), getHistorySelection(), &effect);
    refresh(&effect);
    return true;
  } catch (const kesh::Exception& e) {
    kesh::Log::error("Failed to create effect %s of type %s: %s", name.c_str(), type.getName().c_str(), e.what());
    return false;
  }
}

void Timeline::updateScroller() {
  double duration = parent ? parent->getDuration() : 0.0;
  float width = getArea().size.x;
  // Ten seconds past the end leave room to scroll beyond the last effect. The null parent above
  // covers a change of area before the first level is set.
  float range = float(duration + 10.0);
  // The share of the range in view: 800 pixels at 16 per second show 50 seconds, half of a range
  // of 100.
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

Effect* Timeline::getSelectedEffect() const {
  return selection ? &selection->getEffect() : nullptr;
}

// viewStart is kept, so the view grows or shrinks from its left edge, unless the scroller is out
// of range. The zoom must be above 0, since updateScroller() divides by the scale.
void Timeline::setZoom(float newZoom) {
  zoom = newZoom;
  updateScroller();
}

void Timeline::setViewStart(double levelTime) {
  scroller->setValue(float(std::max(levelTime, 0.0)));
  viewStart = scroller->getValue();
}

void Timeline::zoomAround(float x, float factor) {
  const float left = ruler->getGlobalArea().position.x;
  const double at = viewStart + double((x - left) / getScale());
  setZoom(std::clamp(zoom * factor, MIN_ZOOM, MAX_ZOOM));
  setViewStart(at - double((x - left) / getScale()));
  zoomChangedSignal.emit(*this);
}

void Timeline::turnWheel(UI::Widget& over, int offset) {
  if (offset == 0)
    return;
  GL::Context* context = GL::Context::get();
  if (isControlHeld()) {
    if (context)
      zoomAround(context->getCursorPosition().x, std::pow(1.25f, float(-offset)));
    return;
  }
  const bool inTime = isShiftHeld() || &over == ruler || &over == waveform || !panel->getScroller().isVisible();
  if (inTime)
    setViewStart(viewStart + double(float(offset) * 3.f * em() / getScale()));
  else
    panel->scrollBy(float(offset) * 2.f * em());
}

std::string Timeline::getTrackName(const UI::Widget& track) {
  if (auto* bar = dynamic_cast<const EffectTrack*>(&track))
    return bar->getEffect().getName();
  if (auto* keys = dynamic_cast<const PropertyTrack*>(&track))
    return keys->getProperty().getName();
  return std::string();
}

namespace {
const void* foldKey(const UI::Widget& track) {
  if (auto* bar = dynamic_cast<const EffectTrack*>(&track))
    return &bar->getEffect();
  if (auto* keys = dynamic_cast<const PropertyTrack*>(&track))
    return &keys->getProperty();
  return nullptr;
}
}  // namespace

bool Timeline::isFolded(const UI::Widget& track) const {
  const void* key = foldKey(track);
  return key && std::find(folded.begin(), folded.end(), key) != folded.end();
}

void Timeline::setFolded(const UI::Widget& track, bool fold) {
  const void* key = foldKey(track);
  if (!key || fold == isFolded(track))
    return;
  if (fold)
    folded.push_back(key);
  else
    folded.erase(std::find(folded.begin(), folded.end(), key));
  panel->layOut();
}

void Timeline::moveEffect(EffectTrack& track, std::size_t index) {
  Effect& moved = track.getEffect();
  const std::size_t from = moved.getSiblingIndex();
  index = std::min(index, parent->getChildren().size() - 1);
  if (index == from)
    return;
  // One place at a time, as the menu's Move Up and Move Down do, in one
  // step of the history.
  const int delta = index > from ? 1 : -1;
  history.beginGroup(&moved);
  for (std::size_t at = from; at != index; at += std::size_t(std::ptrdiff_t(delta)))
    history.perform(std::make_unique<show::edit::MoveEffectAmongSiblings>(moved, delta));
  history.endGroup(&moved);
  refresh(&moved);
}

void Timeline::pickTrack(UI::Widget& track) {
  if (auto* bar = dynamic_cast<EffectTrack*>(&track)) {
    keyTrack = nullptr;
    select(bar);
    // A bar wholly out of view comes in, its start an em from the left.
    const Effect& effect = bar->getEffect();
    const double shown = double(panel->getArea().size.x / getScale());
    if (effect.getStart() + effect.getDuration() < viewStart || effect.getStart() > viewStart + shown)
      setViewStart(effect.getStart() - double(em() / getScale()));
  } else if (auto* keys = dynamic_cast<PropertyTrack*>(&track)) {
    keyTrack = keys;
  }
}

float Timeline::getScale() const {
  return em() * zoom;
}

// Each start is relative to the effect's parent, so they add up: a level that starts at 5 inside
// an effect starting at 10 has its time 0 at show time 15.
double Timeline::getLevelStart() const {
  double start = 0.0;
  for (const Effect* e = parent; e; e = e->getParent())
    start += e->getStart();
  return start;
}

bool Timeline::isShiftHeld() {
  return (getHeldModifiers() & SHIFT) != 0;
}

bool Timeline::isAltHeld() {
  return (getHeldModifiers() & ALT) != 0;
}

bool Timeline::isControlHeld() {
  return (getHeldModifiers() & CONTROL) != 0;
}

double Timeline::snap(double levelTime) const {
  // Shift is tested first and so wins over Alt. It rounds in level time, halves upwards: 2.5
  // becomes 3.
  if (isShiftHeld())
    return std::floor(float(levelTime) + 0.5f);
  return snapToGrid(levelTime);
}

double Timeline::snapToGrid(double levelTime) const {
  if (isAltHeld())
    return levelTime;
  // The grid lies in show time; a level's time 0 may fall anywhere on it.
  const double levelStart = getLevelStart();
  // With a grid point every half second and a level starting at 0.3, level time 0.9 is show time
  // 1.2, snaps to 1.0 and comes back as 0.7.
  return editor::snapToGrid(show->getTempo(), gridStep, levelTime + levelStart) - levelStart;
}

float Timeline::getShowTimeX(double showTime) const {
  // The difference is taken in double and narrowed afterwards, which keeps nearby times distinct
  // late in a long show.
  return ruler->getGlobalArea().position.x + getScale() * float(showTime - (viewStart + getLevelStart()));
}

std::string Timeline::getSelectedMarker() const {
  // Markers are remembered by name, so one that has been deleted reads as no selection, and counts
  // as selected again if an undo brings it back.
  return show->findMarker(selectedMarker) >= 0 ? selectedMarker : std::string();
}

void Timeline::selectMarker(const std::string& name) {
  if (!name.empty()) {
    selectedKeys.clear();
    anchorKey = pendingKey = nullptr;
    // Cleared directly: select() would also wipe the marker and send the signal a second time.
    selection = nullptr;
  }
  selectedMarker = name;
  selectionChangedSignal.emit(*this);
}

std::string Timeline::findMarker(float x) const {
  for (const show::Marker& marker : show->getMarkers()) {
    const float at = getShowTimeX(marker.time);
    // Half an em each way, left end included: with an em of 16, a marker at x 100 is hit from 92
    // up to but not including 108. Where two overlap, the first in the show's list wins.
    if (at - em() / 2.f <= x && x < at + em() / 2.f)
      return marker.name;
  }
  return std::string();
}

void Timeline::addTrack(UI::Widget* track) {
  track->getButtonClickedSignal().connect(this, &Timeline::onClicked);
  track->getKeyPressedSignal().connect(this, &Timeline::onTrackKey);
  track->getWheelTurnedSignal().connect(this, &Timeline::turnWheel);
  panel->addChild(*track);
  tracks.push_back(track);
}

void Timeline::addEffectTrack(Effect& effect) {
  addTrack(new EffectTrack(*this, effect));
}

void Timeline::select(EffectTrack* track) {
  selectedMarker.clear();
  if (track) {
    selectedKeys.clear();
    anchorKey = pendingKey = nullptr;
  }
  selection = track;
  // A new, pasted or restored effect may lie below the tracks in view.
  if (track)
    panel->showTrack(*track);
  selectionChangedSignal.emit(*this);
}

void Timeline::onRulerTime(TimelineRuler&) {
  timeChangedSignal.emit(*this);
}

// The menus' items. The menu opens with its first item under the pointer
// and highlighted: that is the harmless Enter, and Delete is last, apart.
// The effect's properties that are not listed (an optional blend, say)
// come as "Add <name>" items, before Delete in the effect menu and after
// the exits in the level menu: each gives its property a first key.
void Timeline::fillMenus(const Effect* bar, const Effect* level) {
  // Not offered: a shader's input its program does not read (it would be
  // listed), nor the settings of a property that is not listed ("iChannel1
  // filter" while "iChannel1" is not): keys there change nothing.
  auto moot = [](const Effect& effect, const Property& property) {
    if (isInput(property))
      return true;
    for (const Property* other : effect.getProperties())
      if (other != &property && !effect.isPropertyListed(*other) &&
          property.getName().rfind(other->getName() + " ", 0) == 0)
        return true;
    return false;
  };
  auto offer = [&moot](UI::Menu& menu, const Effect* effect) {
    if (!effect)
      return;
    const std::vector<Property*>& properties = effect->getProperties();
    bool any = false;
    for (std::size_t i = 0; i < properties.size(); i++) {
      if (effect->isPropertyListed(*properties[i]) || moot(*effect, *properties[i]))
        continue;
      if (!any)
        menu.addItem(new UI::SeparatorItem());
      any = true;
      menu.addItem(new UI::Item("Add " + properties[i]->getName(), ADD_PROPERTY + unsigned(i)));
    }
  };
  effectMenu->destroyItems();
  effectMenu->addItem(new UI::Item("Enter", ENTER));
  effectMenu->addItem(new UI::Item("Rename", RENAME));
  effectMenu->addItem(new UI::SeparatorItem());
  effectMenu->addItem(new UI::Item("Move Up", MOVE_UP));
  effectMenu->addItem(new UI::Item("Move Down", MOVE_DOWN));
  offer(*effectMenu, bar);
  effectMenu->addItem(new UI::SeparatorItem());
  effectMenu->addItem(new UI::Item("Delete", DELETE));
  levelMenu->destroyItems();
  levelMenu->addItem(new UI::Item("Exit All", EXIT_ALL));
  levelMenu->addItem(new UI::Item("Exit Parent", EXIT_PARENT));
  offer(*levelMenu, level);
}

bool Timeline::addFirstKey(Effect& effect, Property& property) {
  if (&property.getEffect() != &effect || effect.isPropertyListed(property))
    return false;
  // At the playhead in the effect's own time, within the effect.
  double time = ruler->getTime() - getLevelStart();
  if (&effect != parent)
    time -= effect.getStart();
  time = std::clamp(time, 0.0, std::max(effect.getDuration(), 0.0));
  // A first blend that blends; anything else starts from its default.
  const std::string value = property.getName() == "Blend" ? "normal" : std::string();
  auto command = std::make_unique<show::edit::CreateKey>(property, time, value);
  show::edit::CreateKey& made = *command;
  // One step, which comes back with the key selected among the effect's
  // tracks.
  history.beginGroup(getHistorySelection());
  history.perform(std::move(command));
  const show::Selection after(std::vector<PropertyKey*>{made.getKey()});
  history.endGroup(after);
  refresh(after);
  // The new track may lie below those in view.
  for (UI::Widget* track : tracks)
    if (auto* keys = dynamic_cast<PropertyTrack*>(track); keys && &keys->getProperty() == &property) {
      keyTrack = keys;
      panel->showTrack(*keys);
    }
  return true;
}

void Timeline::onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed) {
  if (&widget == panel) {
    if (button == 1 && pressed && parent->getParent()) {
      fillMenus(nullptr, parent);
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
      fillMenus(&track->getEffect(), nullptr);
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
      if (item->getID() >= ADD_PROPERTY) {
        Effect* effect = &menu == levelMenu.get() ? parent : getSelectedEffect();
        const std::size_t index = item->getID() - ADD_PROPERTY;
        if (effect && index < effect->getProperties().size())
          (void)addFirstKey(*effect, *effect->getProperties()[index]);
      }
      break;
  }
}

// Marks the key's present mode and remembers track and key for onKeyMenuItem(), which runs when a
// choice is made.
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
  const auto& keys = track->getProperty().getMadeKeys();
  if (std::find(keys.begin(), keys.end(), key) != keys.end())
    (void)setSelectionInterpolation(*key, Interpolation(item->getID() - KEY_MODE));
}

void Timeline::onTrackKey(UI::Widget& widget, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  const KeyPlace places[] = {KeyPlace::TIMELINE, KeyPlace::PREVIEW_OR_TIMELINE};
  const KeyChord* chord = findKeyChord(key, getHeldModifiers(), places);
  if (!chord)
    return;
  if (chord->command == KeyCommand::PREVIOUS_KEY || chord->command == KeyCommand::NEXT_KEY) {
    (void)jumpToKey(chord->command == KeyCommand::PREVIOUS_KEY ? -1 : 1);
  } else if (chord->command == KeyCommand::CYCLE_INTERPOLATION) {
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
  // A new width changes the share of the range in view, so the scroller is fitted again.
  updateScroller();
}


}  // namespace tovel::editor
