#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/editor/Timeline.h>

#include <kesh/Ptr.h>
#include <kesh/Vector.h>

#include <vector>

namespace tovel::editor {

class DriverPanel;

// The keys of one property of the current parent: drag a key to move it
// (with the other selected keys), drag elsewhere inside the effect's span
// to create one, Ctrl+drag for a rubber band (see Timeline). Selected
// keys are drawn filled. For float and
// colour properties a curve runs between the keys: the value scaled from
// the lowest key's to the highest key's across the track's height for
// floats, the share of the way from each key to the next for colours.
// A right press away from the keys of a property with numbers opens its
// DriverPanel, to make it follow the music; a track whose property follows
// says so at its right end ("follows low").
class PropertyTrack : public UI::Widget {
public:
  PropertyTrack(Timeline& timeline, Property& property);
  ~PropertyTrack() override;

  void draw() const override;
  Property& getProperty() const { return property; }
  // The key drawn at window x (within half an em of its time), or null.
  PropertyKey* findKey(float x) const;
  // The key under the pointer while it is over this track, or null.
  PropertyKey* getHoveredKey() const;
  // The key pressed last on this track if it still exists, or null.
  PropertyKey* getPressedKey() const;
  // The panel that sets the property's driver, or null before the first
  // right press that opens it.
  DriverPanel* getDriverPanel() const { return driverPanel.get(); }
  // Opens it with its corner at `position` (window coordinates); nothing
  // for a property without numbers.
  void openDriverPanel(const kesh::Vector2& position);

private:
  // Where the key at `index` lies, in pixels from the track's left edge.
  float getKeyOffset(std::size_t index) const;
  // The first key lying right of `offset` (as getKeyOffset), or the key
  // count; by halving.
  std::size_t findKeyPast(float offset) const;
  void drawCurve(const kesh::Rectangle& well) const;
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  Property& property;
  PropertyKey* draggedKey = nullptr;
  // Where the left button went down, and the key there.
  kesh::Vector2 pressPosition;
  PropertyKey* pressKey = nullptr;
  // A drag of several selected keys: them, their times at the press, and
  // the dragged key's.
  std::vector<PropertyKey*> movedKeys;
  std::vector<double> movedFrom;
  double draggedFrom = 0.0;
  bool dragging = false;
  // Compared with the property's keys before use: it may have gone.
  PropertyKey* pressedKey = nullptr;
  kesh::Ptr<DriverPanel> driverPanel;
};

}  // namespace tovel::editor
