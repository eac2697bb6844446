#pragma once

#include <tovel/UI/Widget.h>

#include <vector>

namespace tovel::UI {

class Page;

// Shows one of its Page children at a time below a strip of tabs, one per
// page in children order, em × 2 high along its top edge; a press or a
// release on a tab activates that tab's page. Every page's area is the
// book's area below the strip, kept up to date for hidden pages too.
//
// The first page added becomes the active page (without pageChangedSignal)
// and later ones start hidden; while the book has pages one of them is
// active. Children that are not pages are allowed and are left alone.
class Book : public Widget {
public:
  Book();
  ~Book() override;

  void draw() const override;

  // Nothing when the page is already active or is not a child of this
  // book. Otherwise hides the previous page, shows and activates (as the
  // active widget) this one and, when notify is true, emits
  // pageChangedSignal.
  void setActivePage(Page* page, bool notify = true);
  Page* getActivePage() const { return activePage; }
  std::vector<Page*> getPages() const;

  kesh::Signal1<void, Book&>& getPageChangedSignal() { return pageChangedSignal; }

protected:
  void addedChild(Widget& child) override;
  void removedChild(Widget& child) override;

private:
  kesh::Rectangle getPageArea() const;
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onAreaChanged(Widget& widget);

  kesh::Signal1<void, Book&> pageChangedSignal;
  Page* activePage = nullptr;
};

}  // namespace tovel::UI
