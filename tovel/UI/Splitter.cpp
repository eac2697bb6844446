/*
 * Draws a thin bar with three grip marks and makes it draggable, so that the drag signals of
 * Widget report its movement. Its size comes from em once, in the constructor.
 */
#include <tovel/UI/Splitter.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>
#include <cmath>

namespace tovel::UI {

Splitter::Splitter(Orientation orientation) : orientation(orientation) {
  const float em = getEm(), thickness = std::ceil(em / 2.f);
  setSize(orientation == HORIZONTAL ? kesh::Vector2(em * 4.f, thickness) : kesh::Vector2(thickness, em * 4.f));
  setDraggable(true);
}

void Splitter::draw() const {
  Renderer* ui = Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // The push comes last in the test, so no early return leaves a clip area behind.
  if (!ui || !gl || !ui->pushClipArea(area))
    return;
  ui->drawFrame(area, getState());
  // Three grip marks in the middle say it can be taken.
  const float em = getEm(), side = std::max(std::floor(em / 6.f), 1.f);
  const float cx = std::floor(area.position.x + area.size.x / 2.f);
  const float cy = std::floor(area.position.y + area.size.y / 2.f);
  gl->setColor(kesh::ColorRGBA(ui->getTextColor(), 0.7f));
  // With em = 12 the marks are 2 pixels wide and centred at -6, 0 and 6 from the middle.
  for (int i = -1; i <= 1; i++) {
    const float offset = float(i) * em / 2.f;
    const float x = orientation == HORIZONTAL ? cx + offset : cx;
    const float y = orientation == HORIZONTAL ? cy : cy + offset;
    gl->fillRectangle(kesh::Rectangle(x - side / 2.f, y - side / 2.f, side, side));
  }
  ui->popClipArea();
}

}  // namespace tovel::UI
