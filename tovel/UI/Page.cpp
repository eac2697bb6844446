#include <tovel/UI/Page.h>

#include <tovel/UI/Renderer.h>

namespace tovel::UI {

Page::Page(const std::string& title) : title(title) {}

Page::~Page() = default;

void Page::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  // A page is never drawn as active: its tab shows which one is.
  renderer->drawFrame(area, isUsable() ? STATE_NORMAL : STATE_DISABLED);
  Widget::draw();
  renderer->popClipArea();
}

}  // namespace tovel::UI
