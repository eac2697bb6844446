/*
 * Hands the inset canvas the widget's area as fractions of the window, once at construction and
 * again on each area change.
 */
#include <tovel/UI/Canvas.h>

#include <tovel/GL/Context.h>

namespace tovel::UI {

Canvas::Canvas() {
  getAreaChangedSignal().connect(this, &Canvas::onAreaChanged);
  onAreaChanged(*this);
}

Canvas::~Canvas() = default;

void Canvas::draw() const {}

void Canvas::onAreaChanged(Widget&) {
  GL::Context* context = GL::Context::get();
  // A zero size would divide by zero; the canvas keeps its previous window area instead.
  if (!context || context->getWidth() == 0 || context->getHeight() == 0)
    return;
  const kesh::Rectangle& area = getGlobalArea();
  const float width = float(context->getWidth());
  const float height = float(context->getHeight());
  canvas.setWindowArea(kesh::Rectangle(area.position.x / width, area.position.y / height,
                                         area.size.x / width, area.size.y / height));
}

}  // namespace tovel::UI
