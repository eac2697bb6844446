#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/show/EditCommands.h>

#include <kesh/Color.h>
#include <kesh/Ptr.h>
#include <kesh/Vector.h>

#include <cstddef>
#include <vector>

namespace tovel::UI {
class Book;
class Menu;
}  // namespace tovel::UI

namespace tovel::show {
class Effect;
class History;
class Property;
class PropertyKey;
}  // namespace tovel::show

namespace tovel::editor {

class Timeline;

// The graph view: the number properties of one effect as curves over each
// other, value upwards, the effect's own time to the right, each curve in
// its colour (a colour's components in red, green and blue; a point's x,
// y and z darker in turn). It stands over the timeline while open, as
// large as the timeline, follows the timeline's area and hides it (a
// timeline covered whole costs no drawing); showing another page of the
// editor closes it.
//
// Mouse:
//   drag a key          moves it in time and value; Shift keeps to the
//                       axis moved along most; time snaps to the grid
//                       drawn (Alt held: no snapping)
//   click a key         selects it: its tangent handles show (the side
//                       towards each neighbour, a third of the way)
//   drag a handle       sets that side's slope; an automatic, vector or
//                       flat key becomes aligned, and the segment the
//                       handle shapes becomes Bezier
//   drag elsewhere      pans both axes
//   wheel               zooms time around the pointer; with Shift, values
//   click a name        along the top: hides that property's curves, or
//                       shows them again
//   right-click         a menu: "Frame All", and the selected key's
//                       tangent mode ("Automatic", "Aligned", "Free",
//                       "Vector", "Flat")
// Each drag is one step of the history; the tangents a drag changed undo
// with it. The view keeps no key of its own: it reads the show every
// frame and closes itself when its effect leaves the show.
class CurveView : public UI::Widget {
public:
  // A root widget, hidden until open().
  CurveView(Timeline& timeline, show::History& history);
  ~CurveView() override;

  void draw() const override;

  // Shows the effect's number properties framed whole, `first` (when it is
  // one of them) drawn last, over the others; false, and the view closed,
  // when the effect has none.
  bool open(show::Effect& effect, show::Property* first = nullptr);
  void close();
  bool isOpen() const { return effect && isVisible(); }
  show::Effect* getEffect() const { return effect; }
  // The properties drawn, in drawing order.
  const std::vector<show::Property*>& getCurves() const { return curves; }
  // A hidden property's curves are not drawn and take no press; its name
  // stays along the top, dimmed.
  bool isHidden(const show::Property& property) const;
  void setHidden(show::Property& property, bool hidden);
  // Where the last frame drew the property's name; empty when it did not.
  kesh::Rectangle getNameArea(const show::Property& property) const;
  // The time and value range shown, and back: both ranges of at least a
  // millionth.
  void setView(double timeFrom, double timeTo, float valueFrom, float valueTo);
  double getTimeFrom() const { return timeFrom; }
  double getTimeTo() const { return timeTo; }
  float getValueFrom() const { return valueFrom; }
  float getValueTo() const { return valueTo; }
  // Every key and the curves between them in view, with a margin.
  void frameAll();
  // The selected key, if it still exists; null otherwise. Opening the view
  // selects the first key of its curves the timeline has selected; a key
  // selected here is the timeline's selection too while the effect is the
  // timeline's level.
  show::PropertyKey* getSelectedKey() const;
  void selectKey(show::PropertyKey* key);

  // Window positions of a time and value in the plot, and back.
  kesh::Vector2 toWindow(double time, float value) const;
  double timeAt(float x) const;
  float valueAt(float y) const;
  // Where the selected key's handle of a component is drawn; false when
  // the key has no neighbour on that side (no handle).
  bool getHandlePosition(unsigned component, bool out, kesh::Vector2& position) const;
  // The plot, in window pixels: the area less the value scale on the
  // left and the time scale at the bottom.
  kesh::Rectangle getPlotArea() const;
  UI::Menu& getMenu() const { return *menu; }
  // What a dragged key's time snaps to: a quarter of the time grid's step.
  double getSnapStep() const { return getTimeStep() / 4.0; }

private:
  // What a press landed on.
  struct Hit {
    show::Property* property = nullptr;
    std::size_t index = 0;
    unsigned component = 0;
    // 0 the key, -1 its in handle, 1 its out handle.
    int handle = 0;
    bool found = false;
  };
  Hit findHit(const kesh::Vector2& position) const;
  // Drops what went: the effect when it left the show, the properties.
  bool check() const;
  void collectCurves() const;
  // Grid steps of the axes: a round number of seconds or units that gives
  // lines at least `pixels` apart.
  double getTimeStep() const;
  float getValueStep() const;
  kesh::ColorRGB getCurveColor(std::size_t curve, unsigned component) const;
  void drawGrid(const kesh::Rectangle& plot) const;
  void drawCurves(const kesh::Rectangle& plot) const;
  // The names along the top, and the selected key's time and value.
  void drawTitle(const kesh::Rectangle& plot) const;
  // The show time at which the effect's time 0 lies.
  double getEffectStart() const;

  void followTimeline(UI::Widget& widget);
  void onPageChanged(UI::Book& book);
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onWheel(UI::Widget& widget, int offset);
  void onCursorMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);
  void onMenuItem(UI::Menu& menu, unsigned index);
  void dragKey(const kesh::Vector2& position);
  void dragHandle(const kesh::Vector2& position);
  void setTangentMode(show::TangentMode mode);

  Timeline& timeline;
  show::History& history;
  show::Effect* effect = nullptr;
  mutable std::vector<show::Property*> curves;
  std::vector<show::Property*> hidden;
  // Where draw() put each property's name, for clicks on it.
  struct Label {
    kesh::Rectangle area;
    show::Property* property;
  };
  mutable std::vector<Label> labels;
  double timeFrom = 0.0, timeTo = 10.0;
  float valueFrom = 0.f, valueTo = 1.f;
  // The handle of the selected key: compared with the property's keys
  // before use.
  show::PropertyKey* selected = nullptr;
  kesh::Vector2 pressPosition;
  // Where the pointer was last seen over the view: the wheel zooms there.
  kesh::Vector2 lastPointer;
  Hit press;
  enum class Drag { NONE, KEY, HANDLE, PAN } drag = Drag::NONE;
  // At the press: the key's shape, or the view for a pan.
  show::edit::KeyShape pressShape;
  double pressTimeFrom = 0.0, pressTimeTo = 0.0;
  float pressValueFrom = 0.f, pressValueTo = 0.f;
  kesh::Ptr<UI::Menu> menu;
};

}  // namespace tovel::editor
