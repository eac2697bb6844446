/*
 * Shows one page at a time below a row of equally wide tabs. The pages are the children that are
 * of type Page, looked up afresh whenever needed, so tab order is child order. Clicks, added
 * children and removed children all lead to setActivePage, which swaps visibility; the first page
 * added becomes active, and area changes resize all pages.
 */
#include <tovel/UI/Book.h>

#include <tovel/UI/Page.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>

namespace tovel::UI {

Book::Book() {
  getButtonClickedSignal().connect(this, &Book::onButtonClicked);
  getAreaChangedSignal().connect(this, &Book::onAreaChanged);
}

Book::~Book() = default;

void Book::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // Leaving here skips popClipArea, which is right because no clip area was pushed; past this
  // point each push is matched by the pop at the end.
  if (!renderer || !renderer->pushClipArea(area))
    return;
  const std::vector<Page*> pages = getPages();
  if (!pages.empty()) {
    const float tabWidth = area.size.x / float(pages.size());
    const float tabHeight = getEm() * 2.f;
    const bool usable = isUsable();
    for (std::size_t k = 0; k < pages.size(); ++k) {
      // The y axis points up, so the tabs lie at the top: with a height of 200 and an em of 10
      // they cover 180 to 200, just above the page area of 0 to 180.
      const kesh::Rectangle tab(area.position.x + tabWidth * float(k), area.position.y + area.size.y - tabHeight,
                                tabWidth, tabHeight);
      const WidgetState state = !usable ? STATE_DISABLED : pages[k] == activePage ? STATE_ACTIVE : STATE_NORMAL;
      renderer->drawFrame(tab, state);
      if (!pages[k]->getTitle().empty())
        renderer->drawText(tab, pages[k]->getTitle(), Alignment(CENTERED_ON_X, CENTERED_ON_Y), false);
    }
  }
  Widget::draw();
  renderer->popClipArea();
}

void Book::setActivePage(Page* page, bool notify) {
  // The parent test means a page must already be attached to this book, also when addedChild calls
  // in.
  if (!page || page == activePage || page->getParent() != this)
    return;
  if (activePage)
    activePage->setVisible(false);
  // Set before activate and the signal, so that code they run already sees the new page through
  // activePage.
  activePage = page;
  page->setVisible(true);
  page->activate();
  if (notify)
    pageChangedSignal.emit(*this);
}

std::vector<Page*> Book::getPages() const {
  std::vector<Page*> pages;
  for (Widget* child : getChildren()) {
    if (Page* page = dynamic_cast<Page*>(child))
      pages.push_back(page);
  }
  return pages;
}

void Book::addedChild(Widget& child) {
  Page* page = dynamic_cast<Page*>(&child);
  if (!page)
    return;
  page->setArea(getPageArea());
  if (activePage)
    page->setVisible(false);
  else
    setActivePage(page, false);
}

void Book::removedChild(Widget& child) {
  if (&child != activePage)
    return;
  // Needs the child to be off the child list by now, or the page being removed could be picked
  // again. With pages left, setActivePage also hides the removed one.
  const std::vector<Page*> pages = getPages();
  if (pages.empty())
    activePage = nullptr;
  else
    setActivePage(pages.front(), false);
}

kesh::Rectangle Book::getPageArea() const {
  const kesh::Rectangle& area = getArea();
  // Relative to the book, hence the origin of 0, whereas draw works in global coordinates. The two
  // ems taken off the height must match the tab height there.
  return kesh::Rectangle(0.f, 0.f, area.size.x, area.size.y - getEm() * 2.f);
}

void Book::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned, bool) {
  const std::vector<Page*> pages = getPages();
  if (pages.empty())
    return;
  const float tabWidth = getArea().size.x / float(pages.size());
  const float localX = position.x - getGlobalArea().position.x;
  const float slot = tabWidth > 0.f ? localX / tabWidth : 0.f;
  // Clamped at both ends: with three tabs of 100, an x of 250 gives slot 2.5 and index 2, while
  // 300, right on the edge, gives 3 and is cut back to 2. Negative positions go to the first tab.
  const std::size_t index = std::min(slot > 0.f ? std::size_t(slot) : std::size_t(0), pages.size() - 1);
  setActivePage(pages[index], true);
}

void Book::onAreaChanged(Widget&) {
  // Hidden pages are resized as well, so they fit as soon as they are shown.
  const kesh::Rectangle pageArea = getPageArea();
  for (Page* page : getPages())
    page->setArea(pageArea);
}

}  // namespace tovel::UI
