#pragma once

#include <tovel/UI/Widget.h>

#include <cstddef>

namespace tovel::editor {

class EffectTrack;
class Timeline;

// The column left of the tracks with each track's name, level with it as
// the tracks scroll; the selected effect's name is highlighted like its
// bar. A press on the triangle at a name's left folds the track or
// unfolds it. A click on a name picks the track (Timeline::pickTrack).
// A bar's name dragged up or down moves its effect among its siblings:
// a line shows where it would go, and the release puts it there as one
// step. Widgets added to it (the editor's zoom) stand in its top corner,
// beside the ruler, one under the other; it owns them. Used by the
// timeline only.
class TimelineNames : public UI::Widget {
public:
  explicit TimelineNames(Timeline& timeline);

  void draw() const override;
  // The track whose name lies at window y, or null.
  UI::Widget* findTrack(float y) const;
  // The fold triangle of the name at window y: the first em of the row.
  bool isOnFoldBox(const kesh::Vector2& position) const;
  // Where a bar's name dropped at window y would put its effect: the
  // index among the level's children, before the effect leaves its place.
  std::size_t findSlot(float y) const;

protected:
  void addedChild(UI::Widget& child) override;

private:
  void layOutChildren();
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  // The bar whose name was pressed, and whether it is being dragged; it
  // is looked up among the tracks again before use.
  EffectTrack* pressed = nullptr;
  bool dragging = false;
  float dropY = 0.f;
};

}  // namespace tovel::editor
