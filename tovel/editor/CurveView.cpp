/*
 * Draws one effect's interpolated properties as curves over time and lets the user edit their keys
 * and tangents, in place of the timeline it covers. open() picks the effect and gathers its
 * curves, hides the timeline and frames the view; close(), or check() once the effect has left the
 * show's tree, brings the timeline back. Drawing and input go through check() first, which reads
 * the curve list again from the effect. A button press records what it hit in press, and the drag
 * that may follow works from that record and from the state at the press. Changes to keys go
 * through the history, while panning, zooming and hiding curves only change this view.
 */
#include <tovel/editor/CurveView.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineRuler.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tovel::editor {

using show::KeyTangents;
using show::TangentMode;

namespace {

float em() {
  return UI::Widget::getEm();
}

// The value scale's width, the time scale's height and the title's, in em.
constexpr float kScaleWidth = 4.f;
constexpr float kScaleHeight = 1.5f;
constexpr float kTitleHeight = 1.5f;
// How near, in pixels, a press must come to a key or a handle to take it.
constexpr float kReach = 6.f;

// Item IDs carry the action: with TANGENT at 16, mode 0 has ID 16 and mode 3 has ID 19, and
// onMenuItem subtracts TANGENT to get the mode back. Any other item needs an ID below 16, since
// onClicked takes everything from TANGENT upwards for a mode when it marks the current one.
enum MenuID : unsigned {
  FRAME_ALL = 1,
  // The tangent modes' items: TANGENT plus the mode.
  TANGENT = 16,
};
// Indexed by the mode's numeric value, so the order here must follow TangentMode. The assertion
// below checks only the count, not the order.
const char* const kTangentTexts[] = {"Automatic", "Aligned", "Free", "Vector", "Flat"};
static_assert(std::size(kTangentTexts) == show::TANGENT_MODE_COUNT, "one text per tangent mode");

// Curves of the properties in turn take these; a colour's components are
// its own red, green and blue.
const kesh::ColorRGB kPalette[] = {{1.f, 0.75f, 0.3f}, {0.4f, 0.8f, 1.f}, {0.6f, 1.f, 0.5f},
                                   {1.f, 0.5f, 0.8f},  {0.9f, 0.9f, 0.5f}, {0.7f, 0.6f, 1.f}};
// The fourth entry serves any component past the third: getCurveColor limits its index to 3.
const kesh::ColorRGB kComponents[] = {{1.f, 0.35f, 0.35f}, {0.35f, 1.f, 0.35f}, {0.45f, 0.55f, 1.f}, {1.f, 1.f, 1.f}};

// A round step (1, 2 or 5 times a power of ten) at least `least` long.
double roundStep(double least) {
  // Negated so that NaN takes this way out too, along with zero and negative lengths, for which
  // the logarithm gives no usable power.
  if (!(least > 0.0) || !std::isfinite(least))
    return 1.0;
  // The largest power of ten not above `least`. For 0.8 it is 0.1, and the factors try 0.1, 0.2,
  // 0.5 and then 1, which is the answer; for 30 it is 10, and the answer is 50.
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= least)
      return factor * power;
  // Reached only when rounding in the logarithm or the power leaves even ten times the power below
  // `least`.
  return 10.0 * power;
}

// Compares addresses and never looks inside `effect`, so check() can ask about an effect that may
// have been deleted already.
bool contains(const show::Effect& tree, const show::Effect* effect) {
  if (&tree == effect)
    return true;
  for (const show::Effect* child : tree.getChildren())
    if (contains(*child, effect))
      return true;
  return false;
}

// A property has a curve when it interpolates, has at least one component to plot and is listed by
// its effect.
bool isCurve(const show::Property& property) {
  return property.isInterpolated() && property.getComponentCount() > 0 &&
         property.getEffect().isPropertyListed(property);
}

// Cuts the segment to the rectangle (Liang and Barsky's way: the share of
// the segment inside each edge); false when none of it is inside.
bool clipLine(const kesh::Rectangle& box, kesh::Vector2& a, kesh::Vector2& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  float from = 0.f, to = 1.f;
  // One entry per edge: left, right, bottom, top. p is how fast the segment moves outwards through
  // the edge, q how far its start lies inside it. In a box from x = 0 to 10, a level segment from
  // x = -5 to 15 has p = -20 and q = -5 at the left, a share of 0.25, and p = 20 and q = 15 at the
  // right, a share of 0.75, which leaves x = 0 to 10.
  const float p[] = {-dx, dx, -dy, dy};
  const float q[] = {a.x - box.position.x, box.position.x + box.size.x - a.x, a.y - box.position.y,
                     box.position.y + box.size.y - a.y};
  for (int i = 0; i < 4; i++) {
    // Parallel to this edge, the segment is wholly inside or wholly outside it, and dividing by p
    // would be a division by zero.
    if (p[i] == 0.f) {
      if (q[i] < 0.f)
        return false;
      continue;
    }
    const float r = q[i] / p[i];
    // A negative p means the segment enters through this edge and moves the beginning of the kept
    // part; a positive p means it leaves and moves the end. Once the beginning passes the end,
    // nothing is left.
    if (p[i] < 0.f)
      from = std::max(from, r);
    else
      to = std::min(to, r);
    if (from > to)
      return false;
  }
  if (!std::isfinite(from) || !std::isfinite(to))
    return false;
  // A copy, because `a` is overwritten before `b` is worked out from the same start. Both points
  // stay untouched whenever the result is false.
  const kesh::Vector2 start = a;
  a = kesh::Vector2(start.x + from * dx, start.y + from * dy);
  b = kesh::Vector2(start.x + to * dx, start.y + to * dy);
  return true;
}

// Sets the line width to one over the canvas's physical height. Without a renderer, a current
// canvas or a height, the width stays as it was.
void setThinLines() {
  GL::Renderer* renderer = GL::Renderer::get();
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  if (renderer && canvas && canvas->getPhysicalHeight())
    renderer->getPass().setLineWidth(1.f / float(canvas->getPhysicalHeight()));
}

}  // namespace

// Starts hidden; open() shows it. It must be draggable, or WidgetInput would never take it as the
// dragged widget and neither panning nor moving keys would begin.
CurveView::CurveView(Timeline& timeline, show::History& history) : timeline(timeline), history(history) {
  setVisible(false);
  setDraggable(true);
  menu = new UI::Menu();
  menu->addItem(new UI::Item("Frame All", FRAME_ALL));
  for (unsigned mode = 0; mode < show::TANGENT_MODE_COUNT; mode++)
    menu->addItem(new UI::Item(kTangentTexts[mode], TANGENT + mode));
  menu->getItemSelectedSignal().connect(this, &CurveView::onMenuItem);
  getButtonClickedSignal().connect(this, &CurveView::onClicked);
  getWheelTurnedSignal().connect(this, &CurveView::onWheel);
  getCursorMovedSignal().connect(this, &CurveView::onCursorMoved);
  getDragBegunSignal().connect(this, &CurveView::onDragBegun);
  getDragMovedSignal().connect(this, &CurveView::onDragMoved);
  getDragEndedSignal().connect(this, &CurveView::onDragEnded);
  timeline.getAreaChangedSignal().connect(this, &CurveView::followTimeline);
  // A root of its own, it would stand over another page of the book the
  // timeline is in: another page closes it.
  // (Timeline::getParent is its level: the widget's is asked for.)
  for (UI::Widget* w = static_cast<UI::Widget&>(timeline).getParent(); w; w = w->getParent())
    if (auto* book = dynamic_cast<UI::Book*>(w))
      book->getPageChangedSignal().connect(this, &CurveView::onPageChanged);
}

// Asks the timeline's parent whether it is shown, not the timeline itself, which open() has hidden
// and which would therefore look gone on every page.
void CurveView::onPageChanged(UI::Book&) {
  const UI::Widget* holder = static_cast<UI::Widget&>(timeline).getParent();
  if (isOpen() && holder && !holder->isShown())
    close();
}

CurveView::~CurveView() = default;

void CurveView::followTimeline(UI::Widget&) {
  setArea(timeline.getGlobalArea());
}

// Returns false, with the view closed and the timeline visible, when the effect has no curves.
// `first` may be null or a property without a curve; the order then stays as it is.
bool CurveView::open(show::Effect& newEffect, show::Property* first) {
  if (effect != &newEffect)
    hidden.clear();
  // The old list is emptied before collecting, so the curves come in the effect's own property
  // order instead of continuing the order of an earlier effect. Above, hidden curves stay hidden
  // only if this effect is already open: close() sets the effect to null, so opening after a close
  // shows every curve.
  effect = &newEffect;
  selected = nullptr;
  curves.clear();
  collectCurves();
  if (curves.empty()) {
    close();
    return false;
  }
  // Moves `first` to the end of the list and keeps the others in order: A, B, C with B asked for
  // becomes A, C, B. The last curve is drawn over the others and wins a hit at equal distance.
  if (auto at = std::find(curves.begin(), curves.end(), first); at != curves.end())
    std::rotate(at, at + 1, curves.end());
  // A key selected on the timeline is selected here, its handles shown.
  for (show::PropertyKey* key : timeline.getSelectedKeys())
    if (std::find(curves.begin(), curves.end(), &key->getProperty()) != curves.end()) {
      selected = key;
      break;
    }
  setArea(timeline.getGlobalArea());
  setVisible(true);
  // Covered whole, the timeline is neither drawn nor hit meanwhile.
  timeline.setVisible(false);
  bringToFront();
  // Comes last because it needs the effect and its curves in place; it replaces whatever range an
  // earlier opening left.
  frameAll();
  return true;
}

// The drag is dropped before the effect and the selection it works on are let go. Making the
// timeline visible again undoes what open() did to it.
void CurveView::close() {
  if (drag != Drag::NONE)
    cancelDragging();
  menu->close();
  setVisible(false);
  timeline.setVisible(true);
  effect = nullptr;
  selected = nullptr;
  curves.clear();
  labels.clear();
}

bool CurveView::isHidden(const show::Property& property) const {
  return std::find(hidden.begin(), hidden.end(), &property) != hidden.end();
}

void CurveView::setHidden(show::Property& property, bool hide) {
  // Removing first and adding after keeps each property in the list at most once, however often it
  // is hidden.
  hidden.erase(std::remove(hidden.begin(), hidden.end(), &property), hidden.end());
  if (hide)
    hidden.push_back(&property);
  if (hide && selected && &selected->getProperty() == &property)
    selected = nullptr;
}

// Gives the area the name had when the title was last drawn, and an empty rectangle before that or
// for a property without a label.
kesh::Rectangle CurveView::getNameArea(const show::Property& property) const {
  for (const Label& label : labels)
    if (label.property == &property)
      return label.area;
  return kesh::Rectangle();
}

// Adds up the starts from this effect to the root, since each start counts from its parent. An
// effect at 2 s inside one at 10 s starts at 12 s, so show time 15 s is 3 s in the time its keys
// use.
double CurveView::getEffectStart() const {
  double start = 0.0;
  for (const show::Effect* e = effect; e; e = e->getParent())
    start += e->getStart();
  return start;
}

// Call this before using the effect or the curves: it returns false, with the view put away, when
// the effect is no longer in the show's tree. It is const because draw() needs it as well, hence
// the cast to clear the state.
bool CurveView::check() const {
  if (!effect)
    return false;
  if (!contains(timeline.getShow().getRoot(), effect)) {
    // The effect was deleted, or another show loaded: nothing to show.
    auto* self = const_cast<CurveView*>(this);
    self->effect = nullptr;
    self->selected = nullptr;
    self->curves.clear();
    self->hidden.clear();
    self->labels.clear();
    self->setVisible(false);
    self->timeline.setVisible(true);
    return false;
  }
  collectCurves();
  return true;
}

// Needs a valid effect: check() makes sure of it, and open() has just set it. The order shown so
// far must survive, or the curve open() put on top would fall back at the next frame.
void CurveView::collectCurves() const {
  // A shader's uniforms come and go with its program: the properties are
  // read again, in the order shown so far, new ones first.
  std::vector<show::Property*> now;
  for (show::Property* property : effect->getProperties())
    if (isCurve(*property))
      now.push_back(property);
  std::vector<show::Property*> kept;
  // New properties go in front, so they are drawn beneath the known ones. With B, A shown and A,
  // B, C now present, the list becomes C, B, A.
  for (show::Property* property : now)
    if (std::find(curves.begin(), curves.end(), property) == curves.end())
      kept.push_back(property);
  for (show::Property* property : curves)
    if (std::find(now.begin(), now.end(), property) != now.end())
      kept.push_back(property);
  curves = std::move(kept);
  // A hidden property that went is forgotten: a new one at its address is
  // shown.
  std::erase_if(const_cast<CurveView*>(this)->hidden, [&](const show::Property* property) {
    return std::find(curves.begin(), curves.end(), property) == curves.end();
  });
}

// Every change of the visible range ends here. toWindow() divides by both spans, so an empty,
// reversed or NaN span is replaced by one of 1e-6; the negated comparisons are what catch NaN.
void CurveView::setView(double from, double to, float low, float high) {
  if (!(to - from >= 1e-6) || !std::isfinite(to - from))
    to = from + 1e-6;
  if (!(high - low >= 1e-6f) || !std::isfinite(high - low))
    high = low + 1e-6f;
  timeFrom = from;
  timeTo = to;
  valueFrom = low;
  valueTo = high;
}

void CurveView::frameAll() {
  if (!check())
    return;
  // Time 0 and the effect's whole duration are always in the range, and keys can only widen it.
  // The lower limit of 1e-3 gives an effect without duration a stretch to sample.
  double first = 0.0, last = std::max(effect->getDuration(), 1e-3);
  float low = INFINITY, high = -INFINITY;
  bool anyKey = false;
  for (const show::Property* property : curves)
    for (std::size_t i = 0; i < property->getKeyCount() && !isHidden(*property); i++) {
      const double t = property->getKeyTime(i);
      first = anyKey ? std::min(first, t) : std::min(t, 0.0);
      last = std::max(last, t);
      anyKey = true;
    }
  // The curves' own extent: a Bezier segment may reach past its keys.
  const int samples = 200;
  // Takes 201 evenly spaced values of each visible component, with both ends included. Values that
  // are not finite are skipped, so one of them cannot spoil the whole range.
  for (const show::Property* property : curves)
    for (unsigned c = 0; c < property->getComponentCount() && !isHidden(*property); c++)
      for (int s = 0; s <= samples; s++) {
        const float v = property->getComponentAt(first + (last - first) * s / samples, c);
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
  // Still inverted, the limits show that nothing was sampled, as when every curve is hidden; the
  // view then falls back to 0 to 1.
  if (!(low <= high)) {
    low = 0.f;
    high = 1.f;
  }
  // A flat curve gets a range around it: a constant 5 gives 4.5 to 5.5, and with the margin below
  // 4.42 to 5.58. Without this its span would be close to zero and the scale meaningless.
  if (high - low < 1e-3f) {
    low -= 0.5f;
    high += 0.5f;
  }
  // The margins keep the outermost keys and curves off the plot's edges: values from 0 to 2 are
  // shown from -0.16 to 2.16, and times from 0 to 10 from -0.4 to 10.4.
  const float valueMargin = (high - low) * 0.08f;
  const double timeMargin = (last - first) * 0.04;
  setView(first - timeMargin, last + timeMargin, low - valueMargin, high + valueMargin);
}

show::PropertyKey* CurveView::getSelectedKey() const {
  if (!selected || !effect)
    return nullptr;
  for (const show::Property* property : curves)
    if (&selected->getProperty() == property) {
      const auto& made = property->getMadeKeys();
      return std::find(made.begin(), made.end(), selected) != made.end() ? selected : nullptr;
    }
  return nullptr;
}

// A key the timeline already has selected is not passed to it again, so clicking one of several
// selected keys does not ask the timeline to select that key alone. Null only clears the selection
// here.
void CurveView::selectKey(show::PropertyKey* key) {
  selected = key;
  // Keys of the timeline's own level are its selection too: the key entry
  // shows the value, and the timeline marks the key.
  if (key && effect == timeline.getParent() && !timeline.isKeySelected(key))
    timeline.selectKeys({key});
}

// What remains of the widget beside the value scale on the left, above the time scale and below
// the title. Each side is at least one pixel, since timeAt() and valueAt() divide by it.
kesh::Rectangle CurveView::getPlotArea() const {
  const kesh::Rectangle& area = getGlobalArea();
  const float left = kScaleWidth * em(), bottom = kScaleHeight * em();
  return kesh::Rectangle(area.position.x + left, area.position.y + bottom, std::max(area.size.x - left, 1.f),
                         std::max(area.size.y - bottom - kTitleHeight * em(), 1.f));
}

// With times 0 to 10 over a plot 500 wide that begins at x = 100, time 4 lands at x = 300. The
// time is subtracted in double and narrowed only as a share of the view, which keeps precision
// when zoomed in far from 0. Points outside the view give positions outside the plot; callers cut
// them.
kesh::Vector2 CurveView::toWindow(double time, float value) const {
  const kesh::Rectangle plot = getPlotArea();
  return kesh::Vector2(plot.position.x + float((time - timeFrom) / (timeTo - timeFrom)) * plot.size.x,
                       plot.position.y + (value - valueFrom) / (valueTo - valueFrom) * plot.size.y);
}

double CurveView::timeAt(float x) const {
  const kesh::Rectangle plot = getPlotArea();
  return timeFrom + double(x - plot.position.x) / double(plot.size.x) * (timeTo - timeFrom);
}

float CurveView::valueAt(float y) const {
  const kesh::Rectangle plot = getPlotArea();
  return valueFrom + (y - plot.position.y) / plot.size.y * (valueTo - valueFrom);
}

// False when no key is selected, the component does not exist or that side has no neighbour: the
// first key has no in handle and the last no out handle. `position` is then left alone.
bool CurveView::getHandlePosition(unsigned component, bool out, kesh::Vector2& position) const {
  show::PropertyKey* key = getSelectedKey();
  if (!key)
    return false;
  const show::Property& property = key->getProperty();
  const std::size_t index = property.indexOf(*key);
  if (component >= property.getComponentCount() || (out ? index + 1 >= property.getKeyCount() : index == 0))
    return false;
  const double t = property.getKeyTime(index);
  const double neighbour = property.getKeyTime(out ? index + 1 : index - 1);
  // A third of the way, as the segment's control point lies.
  const double reach = (neighbour - t) / 3.0;
  // `reach` is negative on the in side, so one formula serves both. A key at 2 s with value 1 and
  // slope 0.5, its next key at 5 s, has its out handle at 3 s and value 1.5.
  const float slope = property.getKeySlope(index, component, out);
  position = toWindow(t + reach, property.getKeyComponent(index, component) + slope * float(reach));
  return true;
}

// Keeps time lines at least 4 em apart. Ten seconds over 800 pixels with an em of 16 need 0.8 s or
// more, which rounds up to 1 s.
double CurveView::getTimeStep() const {
  const float width = getPlotArea().size.x;
  return roundStep((timeTo - timeFrom) * 4.0 * double(em()) / double(width));
}

// The same for values, at least 2 em apart: a range of 2 over 400 pixels with an em of 16 needs
// 0.16, which rounds up to 0.2.
float CurveView::getValueStep() const {
  const float height = getPlotArea().size.y;
  return float(roundStep(double(valueTo - valueFrom) * 2.0 * double(em()) / double(height)));
}

kesh::ColorRGB CurveView::getCurveColor(std::size_t curve, unsigned component) const {
  const show::Property& property = *curves[curve];
  if (dynamic_cast<const show::ColorPropertyRGB*>(&property))
    return kComponents[std::min(component, 3u)];
  // The palette repeats after its last colour, so the seventh curve looks like the first. The
  // colour goes by the place in the curve list, not by the property.
  const kesh::ColorRGB& base = kPalette[curve % std::size(kPalette)];
  if (property.getComponentCount() == 1)
    return base;
  // The components of a point: x in the property's colour, y and z darker.
  const float shade = 1.f - 0.4f * float(component) / float(property.getComponentCount() - 1);
  // With three components the shades are 1, 0.8 and 0.6. The return for a single component above
  // also keeps the division by the count less one away from zero.
  return kesh::ColorRGB(base.r * shade, base.g * shade, base.b * shade);
}

void CurveView::drawGrid(const kesh::Rectangle& plot) const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  char text[32];
  // Value lines and their numbers on the scale at the left.
  const float valueStep = getValueStep();
  // The first multiple of the step inside the view. Each line is computed from it by multiplying
  // rather than by repeated adding, so rounding errors do not pile up; the loop's limit bounds the
  // work whatever the range.
  const float firstValue = std::ceil(valueFrom / valueStep) * valueStep;
  for (int n = 0; n < 200; n++) {
    const float v = firstValue + float(n) * valueStep;
    if (v > valueTo)
      break;
    const float y = toWindow(timeFrom, v).y;
    gl->setColor(std::abs(v) < valueStep * 0.5f ? kesh::ColorRGBA(1.f, 1.f, 1.f, 0.3f)
                                                : kesh::ColorRGBA(1.f, 1.f, 1.f, 0.1f));
    gl->drawLine(kesh::Vector2(plot.position.x, y), kesh::Vector2(plot.position.x + plot.size.x, y));
    // A value within half a step of 0 can only be the zero line, so it is written as 0 and not as
    // a tiny remainder such as 1e-17 or as -0.
    std::snprintf(text, sizeof text, "%g", std::abs(v) < valueStep * 0.5f ? 0.0 : double(v));
    ui->drawText(kesh::Rectangle(area.position.x, y - em() / 2.f, kScaleWidth * em() - em() / 4.f, em()), text,
                 UI::Alignment(UI::RIGHT_ALIGNED));
  }
  // Time lines, in seconds of the effect's own time, along the bottom.
  const double timeStep = getTimeStep();
  const double firstTime = std::ceil(timeFrom / timeStep) * timeStep;
  for (int n = 0; n < 200; n++) {
    const double t = firstTime + double(n) * timeStep;
    if (t > timeTo)
      break;
    const float x = toWindow(t, valueFrom).x;
    gl->setColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 0.1f));
    gl->drawLine(kesh::Vector2(x, plot.position.y), kesh::Vector2(x, plot.position.y + plot.size.y));
    std::snprintf(text, sizeof text, "%g", std::abs(t) < timeStep * 0.5 ? 0.0 : t);
    ui->drawText(kesh::Rectangle(x - 2.f * em(), area.position.y, 4.f * em(), kScaleHeight * em()), text);
  }
}

void CurveView::drawCurves(const kesh::Rectangle& plot) const {
  GL::Renderer* gl = GL::Renderer::get();
  const show::PropertyKey* key = getSelectedKey();
  const float half = std::floor(em() / 4.f);
  // Everything is cut to the plot here, not by a clip area: lines inside
  // the clip box need no scissor of their own, and the lines, the fills and
  // the outlines each go out as one batch (bench/FrameBench).
  auto line = [&](kesh::Vector2 a, kesh::Vector2 b) {
    if (clipLine(plot, a, b))
      gl->drawLine(a, b);
  };
  auto square = [&](const kesh::Vector2& at, float size, bool filled) {
    kesh::Rectangle r(at.x - size, at.y - size, 2.f * size, 2.f * size);
    if (!r.clipBy(plot))
      return;
    if (filled)
      gl->fillRectangle(r);
    else
      gl->drawRectangle(r);
  };
  // The playhead, in the effect's own time.
  const double playhead = timeline.getRuler() ? timeline.getRuler()->getTime() - getEffectStart() : timeFrom - 1.0;
  if (playhead >= timeFrom && playhead <= timeTo) {
    const float x = toWindow(playhead, valueFrom).x;
    gl->setColor(kesh::ColorRGBA(0.9f, 0.1f, 0.1f, 0.8f));
    line(kesh::Vector2(x, plot.position.y), kesh::Vector2(x, plot.position.y + plot.size.y));
  }
  // One point every two pixels: the curve's shape at the view's scale.
  const int steps = std::max(2, int(plot.size.x / 2.f));
  for (std::size_t p = 0; p < curves.size(); p++) {
    const show::Property& property = *curves[p];
    if (isHidden(property))
      continue;
    for (unsigned c = 0; c < property.getComponentCount(); c++) {
      gl->setColor(kesh::ColorRGBA(getCurveColor(p, c), 1.f));
      kesh::Vector2 last = toWindow(timeFrom, property.getComponentAt(timeFrom, c));
      for (int s = 1; s <= steps; s++) {
        const double t = timeFrom + (timeTo - timeFrom) * double(s) / double(steps);
        const kesh::Vector2 next = toWindow(t, property.getComponentAt(t, c));
        line(last, next);
        last = next;
      }
    }
  }
  // The keys in view: filled in their curve's colour (the selected one
  // white), then all their outlines.
  const std::size_t selectedIndex = key ? key->getProperty().indexOf(*key) : 0;
  for (bool outlines : {false, true})
    for (std::size_t p = 0; p < curves.size(); p++) {
      const show::Property& property = *curves[p];
      if (isHidden(property))
        continue;
      for (unsigned c = 0; c < property.getComponentCount(); c++) {
        const kesh::ColorRGB color = getCurveColor(p, c);
        for (std::size_t i = 0; i < property.getKeyCount(); i++) {
          const double t = property.getKeyTime(i);
          // Keys a little outside the view are let through, up to a tenth of its span, because
          // their squares may still reach into the plot; square() cuts off the rest.
          if (t < timeFrom - (timeTo - timeFrom) * 0.1 || t > timeTo + (timeTo - timeFrom) * 0.1)
            continue;
          const kesh::Vector2 at = toWindow(t, property.getKeyComponent(i, c));
          const bool isSelected = key && &key->getProperty() == &property && selectedIndex == i;
          if (outlines)
            gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
          else
            gl->setColor(isSelected ? kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f) : kesh::ColorRGBA(color, 1.f));
          square(at, half + 1.f, !outlines);
        }
      }
    }
  // The selected key's handles, on a line through the key; dim on a side
  // whose segment is not Bezier, which they shape once dragged.
  if (!key)
    return;
  const show::Property& property = key->getProperty();
  // Lines in the first pass and squares in the second, so that no line crosses a handle's square.
  for (bool fills : {false, true})
    for (unsigned c = 0; c < property.getComponentCount(); c++) {
      const kesh::Vector2 at = toWindow(property.getKeyTime(selectedIndex), property.getKeyComponent(selectedIndex, c));
      for (bool out : {false, true}) {
        kesh::Vector2 handle;
        if (!getHandlePosition(c, out, handle))
          continue;
        // A segment's interpolation is kept by the key it starts from, so the in side asks the
        // previous key. The index cannot fall below zero, as getHandlePosition() has already
        // refused an in handle for the first key.
        const std::size_t from = out ? selectedIndex : selectedIndex - 1;
        const bool shaping = property.getKeyInterpolation(from) == show::Interpolation::BEZIER;
        gl->setColor(kesh::ColorRGBA(1.f, 1.f, 1.f, shaping ? 0.85f : 0.35f));
        if (fills)
          square(handle, half, true);
        else
          line(at, handle);
      }
    }
}

void CurveView::draw() const {
  if (!check())
    return;
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // When the clip area cannot be pushed, the method leaves before drawing, without a matching pop;
  // any other return added below must pop it.
  if (!ui || !gl || !ui->pushClipArea(area))
    return;
  ui->drawWell(area, getState());
  setThinLines();
  const kesh::Rectangle plot = getPlotArea();
  // Dark behind the curves: their colours stand out, as light on a night
  // sky.
  gl->setColor(kesh::ColorRGBA(0.12f, 0.12f, 0.14f, 1.f));
  gl->fillRectangle(plot);
  // The order is what lies on what: the grid under the curves, and the curves under the title.
  drawGrid(plot);
  drawCurves(plot);
  drawTitle(plot);
  ui->popClipArea();
}

void CurveView::drawTitle(const kesh::Rectangle& plot) const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // Whose curves these are, and which colour is which, along the top.
  float x = plot.position.x + em() / 2.f;
  const float y = area.position.y + area.size.y - (kTitleHeight - 0.25f) * em();
  const std::string title = effect->getName() + ":";
  ui->drawText(kesh::Rectangle(x, y, ui->getTextWidth(title), em()), title, UI::Alignment(UI::LEFT_ALIGNED));
  x += ui->getTextWidth(title) + em();
  // Rebuilt with every drawing, because names, widths and the curves themselves may change.
  // onClicked(), onDragBegun() and getNameArea() use the areas of the last drawing.
  labels.clear();
  for (std::size_t p = 0; p < curves.size(); p++) {
    const bool shown = !isHidden(*curves[p]);
    gl->setColor(kesh::ColorRGBA(getCurveColor(p, 0), shown ? 1.f : 0.25f));
    gl->fillRectangle(kesh::Rectangle(x, y + em() / 4.f, em() / 2.f, em() / 2.f));
    const std::string& name = curves[p]->getName();
    const float width = ui->getTextWidth(name);
    ui->drawText(kesh::Rectangle(x + em(), y, width, em()), name, UI::Alignment(UI::LEFT_ALIGNED));
    if (!shown) {
      // Struck through: the name stays to be clicked again.
      gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.6f));
      gl->drawLine(kesh::Vector2(x, y + em() / 2.f), kesh::Vector2(x + em() + width, y + em() / 2.f));
    }
    // The area takes in the colour square and the gap as well as the name, so a click on any of
    // them switches the curve.
    labels.push_back(Label{kesh::Rectangle(x, y, em() + width, em()), curves[p]});
    x += width + 2.f * em();
  }
  // The selected key, as numbers, at the right end.
  if (show::PropertyKey* key = getSelectedKey()) {
    char text[96];
    const show::Property& property = key->getProperty();
    const std::size_t index = property.indexOf(*key);
    std::string values;
    for (unsigned c = 0; c < property.getComponentCount(); c++) {
      std::snprintf(text, sizeof text, c ? " %g" : "%g", double(property.getKeyComponent(index, c)));
      values += text;
    }
    std::snprintf(text, sizeof text, "%g s: %s", key->getTime(), values.c_str());
    const float width = ui->getTextWidth(text);
    ui->drawText(kesh::Rectangle(area.position.x + area.size.x - width - em() / 2.f, y, width, em()), text,
                 UI::Alignment(UI::LEFT_ALIGNED));
  }
}

// Finds what a press takes: a handle of the selected key or a key of a visible curve, within
// kReach. `handle` is 1 for an out handle, -1 for an in handle and 0 for a key; `found` stays
// false when nothing is near.
CurveView::Hit CurveView::findHit(const kesh::Vector2& position) const {
  Hit best;
  float nearest = kReach;
  auto consider = [&](const kesh::Vector2& at, const Hit& hit) {
    // The larger of the two offsets, so the reach is a square around the point, 12 pixels on a
    // side, like the squares drawn for keys and handles.
    const float d = std::max(std::abs(at.x - position.x), std::abs(at.y - position.y));
    if (d <= nearest) {
      nearest = d;
      best = hit;
      best.found = true;
    }
  };
  // Handles first, at equal distance: they stand over the keys.
  if (show::PropertyKey* key = getSelectedKey()) {
    show::Property& property = key->getProperty();
    for (unsigned c = 0; c < property.getComponentCount(); c++)
      for (bool out : {false, true}) {
        kesh::Vector2 handle;
        if (getHandlePosition(c, out, handle))
          consider(handle, Hit{&property, property.indexOf(*key), c, out ? 1 : -1, true});
      }
  }
  const float handleDistance = best.found ? nearest : INFINITY;
  // The curves drawn last stand on top.
  for (std::size_t p = curves.size(); p-- > 0;) {
    show::Property& property = *curves[p];
    if (isHidden(property))
      continue;
    for (std::size_t i = 0; i < property.getKeyCount(); i++)
      for (unsigned c = 0; c < property.getComponentCount(); c++) {
        const kesh::Vector2 at = toWindow(property.getKeyTime(i), property.getKeyComponent(i, c));
        const float d = std::max(std::abs(at.x - position.x), std::abs(at.y - position.y));
        // A key must be strictly nearer than the best so far and than any handle found. At equal
        // distance the handle therefore wins, and among keys the one met first, which belongs to
        // the topmost curve.
        if (d < nearest && d < handleDistance)
          consider(at, Hit{&property, i, c, 0, true});
      }
  }
  return best;
}

void CurveView::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  if (!check() || !pressed)
    return;
  if (button == 0)
    for (const Label& label : labels)
      if (label.area.contains(position)) {
        setHidden(*label.property, !isHidden(*label.property));
        // An empty hit, so that nothing from an earlier press stays on record for a drag;
        // pressPosition tells onDragBegun() that the press was on a name.
        press = Hit();
        pressPosition = position;
        return;
      }
  pressPosition = position;
  press = findHit(position);
  // A press on a handle leaves the selection alone, since the handle belongs to the selected key.
  // A press on nothing clears it only with button 0, so the menu opened with button 1 still has a
  // key to act on.
  if (press.found && press.handle == 0)
    selectKey(press.property->getKey(press.index));
  else if (!press.found && button == 0)
    selected = nullptr;
  if (button == 1) {
    show::PropertyKey* key = getSelectedKey();
    for (unsigned i = 0; i < menu->getItemCount(); i++)
      if (UI::Item* item = menu->getItem(i); item && item->getID() >= TANGENT) {
        const bool current = key && key->getTangents().mode == TangentMode(item->getID() - TANGENT);
        // The current mode is marked as the timeline's menus mark it.
        item->setStringValue(std::string(kTangentTexts[item->getID() - TANGENT]) + (current ? "  *" : ""));
      }
    // y grows upwards, so taking off the menu's height makes it hang down from the pointer.
    menu->setPosition(kesh::Vector2(position.x, position.y - menu->getArea().size.y));
    menu->display();
  }
}

// The wheel signal carries no position, so the last one is kept for zooming. onDragMoved() records
// it too, as a drag can go on outside the widget, where no cursor motion is reported.
void CurveView::onCursorMoved(UI::Widget&, const kesh::Vector2& position) {
  lastPointer = position;
}

void CurveView::onWheel(UI::Widget&, int offset) {
  if (!check() || offset == 0)
    return;
  // One notch forward (-1) zooms in by a fifth, around the pointer.
  const float factor = std::pow(1.25f, float(offset));
  const kesh::Vector2 at = lastPointer;
  if (Timeline::isShiftHeld()) {
    const float v = valueAt(at.y);
    setView(timeFrom, timeTo, v + (valueFrom - v) * factor, v + (valueTo - v) * factor);
  } else {
    const double t = timeAt(at.x);
    // Scales both ends towards the time under the pointer, which therefore stays in place. One
    // notch forward gives a factor of 0.8: a view from 2 to 12 with the pointer at 4 becomes 2.4
    // to 10.4.
    setView(t + (timeFrom - t) * factor, t + (timeTo - t) * factor, valueFrom, valueTo);
  }
}

// Runs at the first motion after a press, so press and pressPosition were set by onClicked(). It
// decides between panning, moving a key and turning a handle.
void CurveView::onDragBegun(UI::Widget&, const kesh::Vector2&) {
  drag = Drag::NONE;
  if (!check())
    return;
  // A press on a name is no pan.
  for (const Label& label : labels)
    if (label.area.contains(pressPosition))
      return;
  if (!press.found) {
    drag = Drag::PAN;
    // The pan is measured from the range at the press, not from the previous motion, so steps do
    // not add up rounding errors.
    pressTimeFrom = timeFrom;
    pressTimeTo = timeTo;
    pressValueFrom = valueFrom;
    pressValueTo = valueTo;
    return;
  }
  show::PropertyKey* key = press.property->getKey(press.index);
  selected = key;
  // dragKey() works out each new shape from this one, so snapping and the value range apply to the
  // whole movement and returning the pointer returns the key.
  pressShape = show::edit::getKeyShape(*key);
  drag = press.handle == 0 ? Drag::KEY : Drag::HANDLE;
  history.beginGroup(timeline.getHistorySelection());
}

void CurveView::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  lastPointer = position;
  if (drag == Drag::NONE || !check()) {
    drag = Drag::NONE;
    return;
  }
  if (drag == Drag::PAN) {
    const kesh::Rectangle plot = getPlotArea();
    // The view moves against the pointer, so the curves follow it: over a plot 500 wide showing 0
    // to 10, moving 50 pixels to the right shows -1 to 9.
    const double dt = double(position.x - pressPosition.x) / plot.size.x * (pressTimeTo - pressTimeFrom);
    const float dv = (position.y - pressPosition.y) / plot.size.y * (pressValueTo - pressValueFrom);
    setView(pressTimeFrom - dt, pressTimeTo - dt, pressValueFrom - dv, pressValueTo - dv);
    return;
  }
  if (!getSelectedKey()) {
    drag = Drag::NONE;
    return;
  }
  if (drag == Drag::KEY)
    dragKey(position);
  else
    dragHandle(position);
}

// Dereferences the selected key unchecked: onDragMoved(), its caller, has made sure there is one.
void CurveView::dragKey(const kesh::Vector2& position) {
  show::PropertyKey& key = *getSelectedKey();
  kesh::Vector2 to = position;
  // Shift: along the axis moved along most since the press.
  if (Timeline::isShiftHeld()) {
    if (std::abs(to.x - pressPosition.x) >= std::abs(to.y - pressPosition.y))
      to.y = pressPosition.y;
    else
      to.x = pressPosition.x;
  }
  const kesh::Rectangle plot = getPlotArea();
  show::edit::KeyShape shape = pressShape;
  // A purely vertical drag, or one held to the vertical by Shift, keeps the exact time; otherwise
  // snapping would shift a key that does not lie on the grid.
  if (to.x != pressPosition.x) {
    double time = pressShape.time + double(to.x - pressPosition.x) / plot.size.x * (timeTo - timeFrom);
    if (!Timeline::isAltHeld()) {
      const double step = getSnapStep();
      // Snaps the resulting time, not the distance moved. With a step of 0.25, a key at 1.1
      // dragged by 0.3 comes to 1.4 and lands on 1.5. Alt leaves it at 1.4.
      time = std::round(time / step) * step;
    }
    shape.time = std::max(time, 0.0);
  }
  const float dv = (to.y - pressPosition.y) / plot.size.y * (valueTo - valueFrom);
  shape.values[press.component] = pressShape.values[press.component] + dv;
  // A number keeps to its property's range, as a typed one does.
  if (auto* number = dynamic_cast<show::FloatProperty*>(&key.getProperty()))
    shape.values[0] = std::clamp(shape.values[0], number->getMinimum(), number->getMaximum());
  // Many motions change nothing once snapped or limited; they add no edit to the history.
  if (shape == show::edit::getKeyShape(key))
    return;
  history.perform(std::make_unique<show::edit::ShapeKey>(key, shape));
}

// Turns the pointer's position into a slope for the pressed component. Only the slope is kept: the
// handle is drawn a third of the way to the neighbouring key however far out the pointer is.
void CurveView::dragHandle(const kesh::Vector2& position) {
  show::PropertyKey& key = *getSelectedKey();
  show::Property& property = key.getProperty();
  const std::size_t index = property.indexOf(key);
  const bool out = press.handle > 0;
  const double t = property.getKeyTime(index);
  const float v = property.getKeyComponent(index, press.component);
  // The handle stays on its side of the key: at least a pixel off it.
  const double pixel = (timeTo - timeFrom) / double(getPlotArea().size.x);
  double dt = timeAt(position.x) - t;
  // Keeps dt away from zero, which would make the slope infinite, and from changing sign, which
  // would put the handle on the other side of its key.
  if (out)
    dt = std::max(dt, pixel);
  else
    dt = std::min(dt, -pixel);
  // Both sides share the sign convention. From a key at 2 s with value 1, an out handle pulled to
  // 2.5 s and value 2 gives slope 2, and so does an in handle at 1.5 s and value 0, as -1 / -0.5.
  const float slope = float(double(valueAt(position.y) - v) / dt);
  show::edit::KeyShape shape = show::edit::getKeyShape(key);
  KeyTangents& tangents = shape.tangents;
  // Both sides of every component are copied before the mode changes, so the side and the
  // components not being dragged keep the slopes they had.
  if (!show::storesSlopes(tangents.mode)) {
    // What the mode found becomes the key's own, aligned from here.
    for (unsigned c = 0; c < property.getComponentCount() && c < KeyTangents::MAX_COMPONENTS; c++) {
      tangents.in[c] = property.getKeySlope(index, c, false);
      tangents.out[c] = property.getKeySlope(index, c, true);
    }
    tangents.mode = TangentMode::ALIGNED;
  }
  tangents.setSlope(press.component, out, slope);
  if (!(shape == show::edit::getKeyShape(key)))
    history.perform(std::make_unique<show::edit::ShapeKey>(key, shape));
  // The segment the handle shapes follows its tangents.
  show::PropertyKey* from = out ? &key : property.getKey(index - 1);
  if (from->getInterpolation() != show::Interpolation::BEZIER)
    history.perform(std::make_unique<show::edit::SetKeyInterpolation>(*from, show::Interpolation::BEZIER));
}

void CurveView::onDragEnded(UI::Widget& widget, const kesh::Vector2& position) {
  if (drag == Drag::KEY || drag == Drag::HANDLE) {
    // Applies the final position before the group is ended, so the last change belongs to the same
    // group as the rest of the drag.
    onDragMoved(widget, position);
    history.endGroup(timeline.getHistorySelection());
  }
  drag = Drag::NONE;
}

void CurveView::onMenuItem(UI::Menu&, unsigned index) {
  UI::Item* item = menu->getItem(index);
  if (!item || !check())
    return;
  if (item->getID() == FRAME_ALL)
    frameAll();
  else if (item->getID() >= TANGENT && item->getID() < TANGENT + show::TANGENT_MODE_COUNT)
    setTangentMode(TangentMode(item->getID() - TANGENT));
}

void CurveView::setTangentMode(TangentMode mode) {
  // Without a selected key the tangent items do nothing. Choosing the mode the key already has
  // adds no edit either.
  show::PropertyKey* key = getSelectedKey();
  if (!key)
    return;
  show::Property& property = key->getProperty();
  const std::size_t index = property.indexOf(*key);
  show::edit::KeyShape shape = show::edit::getKeyShape(*key);
  if (shape.tangents.mode == mode)
    return;
  // A mode that keeps slopes starts from the ones the key has now; aligned
  // takes the out side's.
  if (show::storesSlopes(mode) && !show::storesSlopes(shape.tangents.mode))
    for (unsigned c = 0; c < property.getComponentCount() && c < KeyTangents::MAX_COMPONENTS; c++) {
      // Read from the property while the key still has its old mode; these are the slopes the
      // curve has now, so a mode that stores them starts from the present shape.
      shape.tangents.in[c] = property.getKeySlope(index, c, false);
      shape.tangents.out[c] = property.getKeySlope(index, c, true);
    }
  // Applies to a key that already stored its slopes as well: with slopes 1 in and 3 out, switching
  // to aligned makes both 3.
  if (mode == TangentMode::ALIGNED)
    shape.tangents.in = shape.tangents.out;
  shape.tangents.mode = mode;
  // The same selection is given for before and after the edit, since changing the mode does not
  // alter what is selected.
  const show::Selection around = timeline.getHistorySelection();
  history.perform(std::make_unique<show::edit::ShapeKey>(*key, shape), around, around);
}

}  // namespace tovel::editor
