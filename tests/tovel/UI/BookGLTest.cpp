/*
 * Puts books of pages through clicks, resizing, removal and drawing, and checks which page is
 * active, visible and how large it is after each step. A helper builds the book and records its
 * pages and, through the page-changed signal, the index of each page that becomes active; tests
 * compare that record to see which changes were announced and which stayed silent. Both lists
 * belong to the fixture, so a second book built in the same test adds to them. The drawing tests
 * render into a frame capture and compare single pixels with the colours expected for each state.
 */
#include "FrameCapture.h"
#include "TallItem.h"
#include "UIFixture.h"

#include <tovel/UI/Book.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Layout.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Page.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Slider.h>

#include <memory>

using namespace tovel::UI;
using namespace test::ui;

namespace {

class BookTest : public UIFixture {
protected:
  // A book at (0, 40), 400 by 200, with count pages "page 0", "page 1", ...
  std::unique_ptr<Book> make(unsigned count) {
    // The caller owns the book. Pages are handed to it as plain pointers, and `pages` only
    // remembers them: it is not updated when a page is deleted, so later entries keep their index.
    auto book = std::make_unique<Book>();
    book->setArea(kesh::Rectangle(0, 40, 400, 200));
    for (unsigned i = 0; i < count; ++i) {
      pages.push_back(new Page(kesh::format("page %u", i)));
      book->addChild(*pages.back());
    }
    // Connected after the pages are added, so the first page becoming active while the book is
    // built is not recorded.
    book->getPageChangedSignal().connectFunction(
        [this](Book& b) { changes.push_back(index(b.getActivePage())); }, this);
    return book;
  }
  // Compares pointers without following them, so entries of deleted pages do no harm. Null or an
  // unknown page gives -1.
  int index(Page* page) const {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == page)
        return int(i);
    return -1;
  }
  // The tabs take the top 2 em of the book, whose upper edge is at y 240, so one em below that
  // edge is the middle of the tab strip.
  float tabY() const { return 40 + 200 - em; }

  std::vector<Page*> pages;
  std::vector<int> changes;
  FrameCapture frame{kWidth, kHeight};
};

TEST_F(BookTest, theFirstPageAddedIsActiveTheOthersHidden) {
  auto book = make(3);
  EXPECT_EQ(book->getActivePage(), pages[0]);
  EXPECT_EQ(book->getPages(), (std::vector<Page*>{pages[0], pages[1], pages[2]}));
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());
  EXPECT_FALSE(pages[2]->isVisible());
  EXPECT_EQ(Widget::getActive(), pages[0]);
  EXPECT_TRUE(changes.empty());
  // A page's area is relative to the book, hence the origin at 0, and its height is the book's
  // less the tab strip. Hidden pages are sized too.
  for (Page* page : pages)
    EXPECT_EQ(page->getArea(), kesh::Rectangle(0, 0, 400, 200 - 2 * em));
  EXPECT_EQ(pages[1]->getTitle(), "page 1");

  // Other children are no pages and are left alone.
  auto* other = new Button("other");
  book->addChild(*other);
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(book->getPages().size(), 3u);
  EXPECT_EQ(book->getActivePage(), pages[0]);
}

TEST_F(BookTest, tabsActivateTheirPages) {
  // Four tabs share a width of 400, so the second covers x 100 to 199. The clicks below hit both
  // of its edge columns and the outermost columns of the strip.
  auto book = make(4);
  clickAt(100, tabY());  // local x 100: the second tab
  EXPECT_EQ(book->getActivePage(), pages[1]);
  EXPECT_TRUE(pages[1]->isVisible());
  EXPECT_FALSE(pages[0]->isVisible());
  EXPECT_EQ(Widget::getActive(), pages[1]);
  clickAt(199, tabY());  // still the second: nothing
  clickAt(399, tabY(), 3);  // any button; the last tab
  clickAt(0, tabY());
  // The click at 199 leaves no entry, because its page was already active.
  EXPECT_EQ(changes, (std::vector<int>{1, 3, 0}));
  clickAt(250, 100);  // on the page: the page takes it
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(BookTest, setActivePageRefusesStrangersAndMayBeQuiet) {
  auto book = make(2);
  // This book's page becomes pages[2]. It belongs to another book, so `book` has to refuse it just
  // as it refuses null.
  auto other = make(1);
  book->setActivePage(other->getActivePage());
  book->setActivePage(nullptr);
  EXPECT_EQ(book->getActivePage(), pages[0]);
  // With false the page changes but the signal stays silent; the same call with true is recorded.
  book->setActivePage(pages[1], false);
  EXPECT_EQ(book->getActivePage(), pages[1]);
  EXPECT_TRUE(changes.empty());
  book->setActivePage(pages[0], true);
  EXPECT_EQ(changes, (std::vector<int>{0}));
}

TEST_F(BookTest, pagesAndTheirExpandingLayoutsFollowTheBook) {
  auto book = make(2);
  auto* layout = new Layout(VERTICAL, true);
  // The layout gets the page's full area at once, though the page is hidden, so nothing needs
  // laying out when its tab is chosen.
  pages[1]->addChild(*layout);  // on a hidden page
  EXPECT_EQ(layout->getArea(), kesh::Rectangle(0, 0, 400, 200 - 2 * em));
  book->setSize(kesh::Vector2(300, 150));
  EXPECT_EQ(pages[0]->getArea(), kesh::Rectangle(0, 0, 300, 150 - 2 * em));
  EXPECT_EQ(pages[1]->getArea(), kesh::Rectangle(0, 0, 300, 150 - 2 * em));
  EXPECT_EQ(layout->getArea(), kesh::Rectangle(0, 0, 300, 150 - 2 * em));
}

TEST_F(BookTest, removingTheActivePageActivatesTheFirstLeft) {
  auto book = make(3);
  book->removeChild(*pages[0]);
  // removeChild gives the page back without deleting it, so the test has to own it from here on.
  std::unique_ptr<Page> removed(pages[0]);
  EXPECT_EQ(book->getActivePage(), pages[1]);
  EXPECT_TRUE(pages[1]->isVisible());
  EXPECT_FALSE(removed->isVisible());
  delete pages[2];  // not the active one: nothing changes
  EXPECT_EQ(book->getActivePage(), pages[1]);
  // A page that becomes active because another was removed is not announced through the signal.
  EXPECT_TRUE(changes.empty());

  auto single = make(1);
  Page* last = single->getActivePage();
  single->removeChild(*last);
  EXPECT_EQ(single->getActivePage(), nullptr);
  delete last;
  EXPECT_TRUE(single->getPages().empty());
}

TEST_F(BookTest, destroyingTheActivePageLeavesAnotherActive) {
  auto book = make(2);
  // The page is deleted while it is still the active child, so the book has to let go of it and
  // move on without a call to removeChild.
  delete pages[0];
  EXPECT_EQ(book->getActivePage(), pages[1]);
  EXPECT_TRUE(pages[1]->isVisible());
}

TEST_F(BookTest, drawsTabsByStateAndTheActivePage) {
  auto book = make(3);
  book->setActivePage(pages[1]);
  frame.draw();
  frame.save("book");
  const int y = int(tabY());
  // A third of 400 is 133 in whole pixels, so the second tab spans about x 133 to 266. Samples are
  // taken 3 pixels below the book's top edge, clear of the title text.
  const int tab = 400 / 3;
  EXPECT_PRED2(near, frame.at(4, y + int(em) - 3), (RGB{179, 179, 179}));        // normal tab
  EXPECT_PRED2(near, frame.at(tab + 4, y + int(em) - 3), (RGB{214, 214, 214}));  // the active one
  EXPECT_GT(frame.count(kBlack, tab + 2, y - int(em) + 2, 2 * tab - 2, y + int(em) - 2), 10);  // title
  EXPECT_PRED2(near, frame.at(200, 60), (RGB{179, 179, 179}));  // the page, never drawn active
  EXPECT_EQ(Widget::getActive(), pages[1]);
  // One pixel below the book's lower edge at y 40: nothing may be drawn outside it.
  EXPECT_EQ(frame.at(200, 39), kBackground);

  book->setEnabled(false);
  frame.draw();
  frame.save("book-disabled");
  // Disabled wins over active: the active tab takes the same dark grey as the page.
  EXPECT_PRED2(near, frame.at(tab + 4, y + int(em) - 3), (RGB{143, 143, 143}));
  EXPECT_PRED2(near, frame.at(200, 60), (RGB{143, 143, 143}));
}

// Every container kind and state on one screen; with
// TOVEL_UI_SCREENSHOT_DIR set it lands in containers.ppm for a person to
// look at.
TEST_F(BookTest, galleryOfContainers) {
  auto book = make(0);
  // These pages are added by hand and so are not in `pages`. The first one, the editor, becomes
  // the active page and is the one drawn.
  book->setArea(kesh::Rectangle(0, 0, kWidth, kHeight));
  auto* editor = new Page("Timeline Editor");
  book->addChild(*editor);
  book->addChild(*new Page("Show Editor"));
  book->addChild(*new Page("About Tovel"));

  auto* column = new Layout(VERTICAL, true);
  editor->addChild(*column);
  auto* top = new Layout(HORIZONTAL, false);
  top->setBorderSize(3);
  auto* bottom = new Layout(HORIZONTAL, false);
  bottom->setBorderSize(3);
  column->addChild(*top);
  column->addChild(*bottom);
  column->setChildSize(*top, 0);
  column->setChildSize(*bottom, 0);

  auto* preview = new Canvas();
  auto* types = new List();
  for (const char* name : {"Clear screen", "Image", "Null effect", "Plasma", "Rings", "Title", "Credits",
                           "Grid", "Gradient"})
    types->addItem(new Item(name));
  auto* disabledList = new List();
  disabledList->addItem(new Item("Disabled list"));
  disabledList->setEnabled(false);
  top->addChild(*preview);
  top->addChild(*types);
  top->addChild(*disabledList);
  // The casts give the braces one element type; a mix of different widget pointers would not
  // compile.
  for (Widget* w : {static_cast<Widget*>(preview), static_cast<Widget*>(types), static_cast<Widget*>(disabledList)})
    top->setChildSize(*w, 0);

  auto* popups = new Layout(VERTICAL, false);
  popups->setBorderSize(2);
  auto* fields = new Layout(VERTICAL, false);
  fields->setBorderSize(2);
  bottom->addChild(*popups);
  bottom->addChild(*fields);
  bottom->setChildSize(*popups, 0);
  bottom->setChildSize(*fields, 0);
  column->update();  // the rows share the page's height
  auto* path = new Popup();
  path->addItem("brindel");
  auto* empty = new Popup();
  auto* disabledPopup = new Popup();
  disabledPopup->addItem("Disabled popup");
  disabledPopup->setEnabled(false);
  for (Widget* w : {static_cast<Widget*>(path), static_cast<Widget*>(empty), static_cast<Widget*>(disabledPopup)})
    popups->addChild(*w);
  for (Widget* w : {static_cast<Widget*>(new Slider()), static_cast<Widget*>(new Label("Effect Name")),
                    static_cast<Widget*>(new Entry("Image 1"))})
    fields->addChild(*w);

  types->setSelection(2);

  // A local object and no child of the book; declared after it, so it is destroyed first.
  Menu menu;
  menu.addItem(new Item("Delete", 7));
  menu.addItem(new SeparatorItem());
  menu.addItem(new Item("Rename", 4));
  menu.addItem(new SeparatorItem());
  menu.addItem(new Item("Move Up", 5));
  menu.addItem(new Item("Move Down", 6));
  menu.addItem(new SeparatorItem());
  menu.addItem(new Item("Enter", 1));
  // The items have to be added before this, as the menu's width is read to keep it 20 pixels from
  // the right edge.
  menu.setPosition(kesh::Vector2(kWidth - menu.getArea().size.x - 20, 20));
  menu.display();
  type(XK_Up);  // highlight "Enter"

  // The editor's frame: the widgets, then the preview rendered into the
  // canvas widget. One frame each with the menu, the list and a popup
  // active.
  auto shoot = [&](const std::string& name) {
    frame.draw();
    preview->getCanvas().begin();
    preview->getCanvas().clearColorBuffer(kesh::ColorRGBA(0.5f, 0.1f, 0.1f, 1));
    preview->getCanvas().end();
    // Reads the pixels again, since the preview was drawn into its canvas after the widgets.
    frame.read();
    frame.save(name);
  };
  shoot("containers-menu");
  const kesh::Rectangle& m = menu.getGlobalArea();
  // The selection counts from 0 and includes separators: Delete is 0, the first separator 1, and
  // Enter, the eighth item, 7. It is not the number 1 given to Enter.
  EXPECT_EQ(menu.getSelection(), 7);  // the last item, at the bottom
  EXPECT_PRED2(near, frame.at(int(m.position.x + m.size.x) - 3, int(m.position.y) + 4), (RGB{77, 77, 77}));
  const kesh::Rectangle& p = preview->getGlobalArea();
  // The preview's clear colour in bytes: 0.5 of 255 rounds to 128 and 0.1 to 26.
  EXPECT_PRED2(near, frame.at(int(p.position.x), int(p.position.y)), (RGB{128, 26, 26}));
  EXPECT_PRED2(near, frame.at(int(p.position.x) - 1, int(p.position.y)), (RGB{179, 179, 179}));  // the border: page
  menu.setVisible(false);
  types->activate();
  shoot("containers-list");
  path->activate();
  shoot("containers-popup");

  // Nothing overlaps: every pair of sibling areas in the layouts is apart.
  for (Layout* layout : {column, top, bottom, popups, fields}) {
    const Widget::List& children = layout->getChildren();
    for (std::size_t i = 0; i < children.size(); ++i)
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        // A copy, because clipBy cuts the rectangle down to the part both share. Siblings that
        // merely touch leave a width or height of 0 and pass.
        kesh::Rectangle a = children[i]->getArea();
        EXPECT_FALSE(a.clipBy(children[j]->getArea()) && a.size.x > 0 && a.size.y > 0)
            << "children " << i << " and " << j << " overlap";
      }
  }
}

}  // namespace
