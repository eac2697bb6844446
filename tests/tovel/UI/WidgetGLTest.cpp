/*
 * Checks how widgets form a tree, take input and get drawn, with tree hooks and input events
 * logged as strings and compared in order. A new widget starts as a root and leaves the root list
 * once a parent adds it, which also hands over its ownership. The root list and the active,
 * hovered and dragged widgets are state shared by all widgets and tied to the current session, so
 * a session has to exist before a widget is made. Input tests record the widgets first, then move,
 * press or type, and often clear the log in between to drop the events of their own preparation.
 */
#include "UIFixture.h"

#include <tovel/GL/ScreenCanvas.h>

#include <kesh/Exception.h>

#include "LogCapture.h"

#include <GL/gl.h>

#include <memory>

using tovel::UI::Widget;
using test::ui::UIFixture;
using Strings = std::vector<std::string>;

namespace {

// A plain widget placed at once.
std::unique_ptr<Widget> make(float x, float y, float w, float h, Widget* parent = nullptr) {
  auto widget = std::make_unique<Widget>();
  widget->setArea(kesh::Rectangle(x, y, w, h));
  // The parent owns the child from here on, so a caller that passes a parent has to release the
  // returned pointer, as makeChild does. Otherwise the child would die with that pointer, or be
  // deleted twice if the parent went first.
  if (parent)
    parent->addChild(*widget);
  return widget;
}

// Children are owned by their parent: only the pointer is kept.
Widget* makeChild(Widget& parent, float x, float y, float w, float h) {
  return make(x, y, w, h, &parent).release();
}

class WidgetTest : public UIFixture {};

TEST_F(WidgetTest, defaultAreaIsOneEmAndRootsKeepCreationOrder) {
  auto a = std::make_unique<Widget>();
  auto b = std::make_unique<Widget>();
  EXPECT_EQ(a->getArea(), kesh::Rectangle(0, 0, em, em));
  EXPECT_EQ(Widget::getRoots(), (Widget::List{a.get(), b.get()}));
  // The end of the list is the front: {a, b} becomes {b, a}.
  a->bringToFront();
  EXPECT_EQ(Widget::getRoots(), (Widget::List{b.get(), a.get()}));
  Widget* child = makeChild(*a, 1, 2, 3, 4);
  // makeChild builds its widget without a parent, so it is a root for a moment; addChild has to
  // take it out of the list again.
  EXPECT_EQ(Widget::getRoots(), (Widget::List{b.get(), a.get()}));
  // This deletes the child too, so its pointer must not be used below.
  a.reset();
  EXPECT_EQ(Widget::getRoots(), (Widget::List{b.get()}));
  (void)child;
}

TEST_F(WidgetTest, globalAreaAddsTheAncestorsPositions) {
  auto root = make(10, 20, 200, 200);
  Widget* mid = makeChild(*root, 5, 6, 100, 100);
  Widget* leaf = makeChild(*mid, 1, 2, 30, 40);
  // Only positions add up: 10 + 5 + 1 = 16 and 20 + 6 + 2 = 28. The size stays the leaf's own.
  EXPECT_EQ(leaf->getGlobalArea(), kesh::Rectangle(16, 28, 30, 40));
  // The leaf itself is not touched, so its global area has to follow a move made two levels above
  // it.
  root->setPosition(kesh::Vector2(0, 0));
  EXPECT_EQ(leaf->getGlobalArea(), kesh::Rectangle(6, 8, 30, 40));
}

TEST_F(WidgetTest, areaSettersAlwaysNotify) {
  auto w = make(0, 0, 10, 10);
  int changes = 0;
  // Connected after make, whose own setArea would otherwise be counted.
  w->getAreaChangedSignal().connectFunction([&](Widget&) { ++changes; });
  w->setSize(kesh::Vector2(10, 10));
  w->setPosition(kesh::Vector2(0, 0));
  w->setArea(w->getArea());
  // Each call sets the values already held and still notifies. setArea counts once, not once for
  // the position and once for the size.
  EXPECT_EQ(changes, 3);
}

// Records the hooks of the tree operations.
class HookWidget : public Widget {
public:
  explicit HookWidget(std::string name, Strings& log) : name(std::move(name)), log(log) {}
  ~HookWidget() override { log.push_back(name + " destroyed"); }

protected:
  void addedChild(Widget& child) override { log.push_back(name + " addedChild " + nameOf(child)); }
  void removedChild(Widget& child) override { log.push_back(name + " removedChild " + nameOf(child)); }
  void addedToParent(Widget& parent) override { log.push_back(name + " addedToParent " + nameOf(parent)); }
  void removedFromParent(Widget& parent) override {
    log.push_back(name + " removedFromParent " + nameOf(parent));
  }

private:
  static std::string nameOf(Widget& w) { return static_cast<HookWidget&>(w).name; }
  std::string name;
  // Only a reference: the log has to outlive the widgets, whose destructors write to it. The tests
  // therefore declare it before them.
  Strings& log;
};

TEST_F(WidgetTest, treeOperationsRunTheirHooksInOrder) {
  Strings log;
  auto a = std::make_unique<HookWidget>("a", log);
  auto b = std::make_unique<HookWidget>("b", log);
  auto* c = new HookWidget("c", log);
  a->addChild(*c);
  b->addChild(*c);  // moves: a's removeChild with its hooks first
  EXPECT_EQ(c->getParent(), b.get());
  EXPECT_TRUE(a->getChildren().empty());
  EXPECT_EQ(Widget::getRoots(), (Widget::List{a.get(), b.get()}));
  b->removeChild(*c);
  // Removing does not delete: c becomes a root again and goes to the end of the list, behind a and
  // b.
  EXPECT_EQ(Widget::getRoots(), (Widget::List{a.get(), b.get(), c}));
  a->addChild(*c);
  // In each pair the parent's hook runs before the child's. The second addChild accounts for four
  // entries, the two of leaving a and the two of joining b.
  EXPECT_EQ(log, (Strings{"a addedChild c", "c addedToParent a", "a removedChild c", "c removedFromParent a",
                          "b addedChild c", "c addedToParent b", "b removedChild c", "c removedFromParent b",
                          "a addedChild c", "c addedToParent a"}));
  log.clear();

  // A parent onto its own child, a widget onto itself, a stranger removed:
  // all ignored.
  c->addChild(*a);
  a->addChild(*a);
  a->removeChild(*b);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(c->getParent(), a.get());
  EXPECT_EQ(a->getParent(), nullptr);

  // Destruction tells the parent, not the child.
  delete c;
  EXPECT_EQ(log, (Strings{"c destroyed", "a removedChild c"}));
}

TEST_F(WidgetTest, destroyChildrenDeletesFirstChildFirst) {
  Strings log;
  auto p = std::make_unique<HookWidget>("p", log);
  p->addChild(*new HookWidget("x", log));
  p->addChild(*new HookWidget("y", log));
  log.clear();
  p->destroyChildren();
  // The parent hears of each child before the next one is destroyed, so its hook runs between the
  // two deletions.
  EXPECT_EQ(log, (Strings{"x destroyed", "p removedChild x", "y destroyed", "p removedChild y"}));
}

TEST_F(WidgetTest, findByPointTriesChildrenInListOrderAndSkipsHiddenOnes) {
  auto root = make(100, 100, 100, 100);
  Widget* first = makeChild(*root, 10, 10, 50, 50);
  Widget* second = makeChild(*root, 30, 30, 50, 50);  // overlaps first, drawn on top
  // The point is in window coordinates. Here first covers 110 to 160 and second 130 to 180 on both
  // axes, so 140 lies in both and the earlier child wins, although the later one is drawn over it.
  EXPECT_EQ(root->findByPoint(kesh::Vector2(140, 140)), first);
  EXPECT_EQ(root->findByPoint(kesh::Vector2(170, 170)), second);
  EXPECT_EQ(root->findByPoint(kesh::Vector2(105, 105)), root.get());
  // 100 + 100 = 200 is still inside, while 201 on one axis alone is enough to miss.
  EXPECT_EQ(root->findByPoint(kesh::Vector2(200, 200)), root.get());  // edges belong
  EXPECT_EQ(root->findByPoint(kesh::Vector2(201, 200)), nullptr);
  first->setVisible(false);
  EXPECT_EQ(root->findByPoint(kesh::Vector2(140, 140)), second);
  // A negative size counts as the mirrored rectangle.
  auto mirrored = make(50, 50, -20, -20);
  // From 50 with size -20 the rectangle spans 30 to 50, which holds 40.
  EXPECT_EQ(mirrored->findByPoint(kesh::Vector2(40, 40)), mirrored.get());
}

TEST_F(WidgetTest, stateFollowsUsabilityAndFocus) {
  auto parent = make(0, 0, 100, 100);
  Widget* child = makeChild(*parent, 0, 0, 10, 10);
  EXPECT_EQ(child->getState(), tovel::UI::STATE_NORMAL);
  child->activate();
  EXPECT_EQ(child->getState(), tovel::UI::STATE_ACTIVE);
  parent->setEnabled(false);
  // The child's own flag is unchanged; a disabled ancestor is enough. This state also takes
  // precedence over being active.
  EXPECT_EQ(child->getState(), tovel::UI::STATE_DISABLED);
  EXPECT_EQ(Widget::getActive(), child);  // disabling changes no interaction state
  parent->setEnabled(true);
  parent->setVisible(false);
  parent->activate();  // not shown: refused
  EXPECT_EQ(Widget::getActive(), child);
}

TEST_F(WidgetTest, pressOnEmptyWindowChangesNothing) {
  auto a = make(10, 10, 50, 50);
  record(*a, "a");
  a->activate();
  events.clear();
  clickAt(300, 200);
  type(XK_k);
  // The key code is that of the capital letter, 75 for K, while the character is the typed k, 107.
  // The release brings a key event but no second character.
  EXPECT_EQ(without("move"), (Strings{"a key 75 1", "a char 107", "a key 75 0"}));
  EXPECT_EQ(Widget::getActive(), a.get());
}

TEST_F(WidgetTest, pressFocusesAndReleaseInsideReachesTheActiveWidget) {
  auto a = make(10, 10, 50, 50);
  auto b = make(100, 10, 50, 50);
  record(*a, "a");
  record(*b, "b");
  a->activate();
  events.clear();
  clickAt(120, 30, 3);
  // Button 3 arrives as 1. The old widget loses the focus before the new one gains it, and both
  // happen before the press is delivered.
  EXPECT_EQ(without("move"), (Strings{"b enter", "a unfocus", "b focus", "b press 1 120,30", "b release 1 120,30"}));
  EXPECT_EQ(Widget::getActive(), b.get());
}

TEST_F(WidgetTest, pressOnDisabledWidgetGoesToNearestUsableAncestor) {
  auto top = make(0, 0, 300, 300);
  Widget* mid = makeChild(*top, 10, 10, 200, 200);
  // In the window the leaf covers 20 to 70, so the press at 30,30 is over it and has to climb to
  // mid.
  Widget* leaf = makeChild(*mid, 10, 10, 50, 50);
  record(*top, "top");
  record(*mid, "mid");
  record(*leaf, "leaf");
  leaf->setEnabled(false);
  // Moving before the log is cleared keeps the enter and move events out, so the whole log can be
  // compared below.
  moveTo(30, 30);
  events.clear();
  button(1, true);
  EXPECT_EQ(events, (Strings{"mid focus", "mid press 0 30,30"}));
  // With every widget on the way disabled, the press is dropped.
  top->setEnabled(false);
  button(1, false);
  events.clear();
  button(1, true);
  button(1, false);
  // The release still reaches the active widget: only presses pick.
  EXPECT_EQ(events, (Strings{"mid release 0 30,30"}));
  EXPECT_EQ(Widget::getActive(), mid);
}

TEST_F(WidgetTest, lastRootIsHitFirstUntilAnotherIsBroughtToFront) {
  auto a = make(10, 10, 100, 100);
  // The two overlap from 50 to 110 on both axes, and the three clicks all land there, so only the
  // order and visibility of the roots decide who is hit.
  auto b = make(50, 50, 100, 100);
  record(*a, "a");
  record(*b, "b");
  clickAt(80, 80);
  EXPECT_EQ(Widget::getActive(), b.get());
  a->bringToFront();
  clickAt(81, 81);
  EXPECT_EQ(Widget::getActive(), a.get());
  // Hidden roots are skipped.
  a->setVisible(false);
  clickAt(82, 82);
  EXPECT_EQ(Widget::getActive(), b.get());
}

TEST_F(WidgetTest, movingOntoAChildLeavesTheParentFirst) {
  auto a = make(10, 10, 200, 200);
  Widget* b = makeChild(*a, 100, 100, 50, 50);
  record(*a, "a");
  record(*b, "b");
  moveTo(50, 50);
  events.clear();
  moveTo(130, 140);
  // b covers 110 to 160 in the window. Its move event carries window coordinates, not ones
  // relative to b.
  EXPECT_EQ(events, (Strings{"a leave", "b enter", "b move 130,140"}));
  events.clear();
  wheel(2);
  wheel(-1);
  // A turn of two steps comes as two events of 1, not as one event of 2.
  EXPECT_EQ(events, (Strings{"b wheel 1", "b wheel 1", "b wheel -1"}));
}

TEST_F(WidgetTest, dragBeginsWithTheFirstMotionAndEndsOnRelease) {
  auto d = make(10, 10, 200, 200);
  d->setDraggable(true);
  record(*d, "d");
  moveTo(50, 50);
  // A press and release without motion: no drag at all.
  button(1, true);
  button(1, false);
  EXPECT_EQ(without("move"), (Strings{"d enter", "d focus", "d press 0 50,50", "d release 0 50,50"}));
  events.clear();

  button(1, true);
  // The widget counts as dragged from the press on, before dragBegin has been sent.
  EXPECT_EQ(Widget::getDragged(), d.get());
  moveTo(60, 70);
  moveTo(80, 90);
  button(1, false);
  // dragBegin carries the position of the first motion, 60,70, not that of the press at 50,50.
  // Only the second motion is a dragMove, and dragEnd comes before the release.
  EXPECT_EQ(without("move"), (Strings{"d press 0 50,50", "d dragBegin 60,70", "d dragMove 80,90",
                                      "d dragEnd 80,90", "d release 0 80,90"}));
  EXPECT_EQ(Widget::getDragged(), nullptr);
  events.clear();

  // The right button starts no drag.
  button(3, true);
  moveTo(100, 100);
  button(3, false);
  EXPECT_EQ(without("move"), (Strings{"d press 1 80,90", "d release 1 100,100"}));
}

TEST_F(WidgetTest, releaseOutsideTheActiveWidgetReachesNobodyButEndsTheDrag) {
  auto d = make(10, 10, 100, 100);
  auto other = make(200, 10, 100, 100);
  d->setDraggable(true);
  record(*d, "d");
  record(*other, "other");
  moveTo(50, 50);
  button(1, true);
  moveTo(250, 50);
  button(1, false);
  // The one motion to 250,50 first changes the hovered widget and then begins the drag. The
  // release is over other, so d, though still active, gets dragEnd but no release, and other gets
  // nothing.
  EXPECT_EQ(without("move"), (Strings{"d enter", "d focus", "d press 0 50,50", "d leave", "other enter",
                                      "d dragBegin 250,50", "d dragEnd 250,50"}));
  // Pressing elsewhere and releasing over a widget that is not active
  // does not reach it either.
  events.clear();
  // Outside both widgets, so the press leaves d active and the release over other has no receiver.
  moveTo(390, 290);
  button(1, true);
  moveTo(250, 60);
  button(1, false);
  EXPECT_EQ(without("move"), (Strings{"other leave", "other enter"}));
}

TEST_F(WidgetTest, cancelledDragEndsOnceAtTheCursor) {
  auto d = make(10, 10, 200, 200);
  d->setDraggable(true);
  record(*d, "d");
  moveTo(40, 40);
  button(1, true);
  moveTo(45, 45);
  // Cancelling ends the drag at once, at the last cursor position 45,45. The later motion brings
  // no dragMove and the release no second dragEnd, yet d is still active and under the cursor, so
  // it gets the release.
  d->setDraggable(false);
  EXPECT_EQ(Widget::getDragged(), nullptr);
  moveTo(50, 50);
  button(1, false);
  EXPECT_EQ(without("move"), (Strings{"d enter", "d focus", "d press 0 40,40", "d dragBegin 45,45",
                                      "d dragEnd 45,45", "d release 0 50,50"}));
}

TEST_F(WidgetTest, hidingADraggedWidgetEndsItsDragAndDeliversNoMoreMotion) {
  auto parent = make(10, 10, 300, 300);
  Widget* d = makeChild(*parent, 0, 0, 200, 200);
  d->setDraggable(true);
  record(*d, "d");
  moveTo(40, 40);
  button(1, true);
  moveTo(45, 45);
  parent->setVisible(false);
  // Unlike setDraggable(false), hiding takes effect with the next motion: that one makes d leave
  // and ends the drag at 60,60. The motion to 70,70 then brings nothing.
  moveTo(60, 60);
  moveTo(70, 70);
  EXPECT_EQ(Widget::getDragged(), nullptr);
  button(1, false);
  EXPECT_EQ(without("move"), (Strings{"d enter", "d focus", "d press 0 40,40", "d dragBegin 45,45",
                                      "d leave", "d dragEnd 60,60"}));

  // Hidden after the press but before any motion: no drag begins.
  parent->setVisible(true);
  moveTo(40, 40);
  events.clear();
  button(1, true);
  parent->setVisible(false);
  moveTo(50, 50);
  button(1, false);
  // There is no focus event because d stayed active while its parent was hidden.
  EXPECT_EQ(without("move"), (Strings{"d press 0 40,40", "d leave"}));
}

TEST_F(WidgetTest, destroyingTheActiveWidgetUnfocusesItAndDropsKeys) {
  auto keeper = make(200, 200, 10, 10);
  record(*keeper, "keeper");
  auto a = make(10, 10, 50, 50);
  a->setDraggable(true);
  record(*a, "a");
  moveTo(20, 20);
  button(1, true);
  moveTo(25, 25);
  events.clear();
  a.reset();
  // Destruction reports only the lost focus: neither a leave nor a dragEnd is sent, although the
  // widget was hovered and dragged. The focus does not pass on to keeper either.
  EXPECT_EQ(events, (Strings{"a unfocus"}));
  EXPECT_EQ(Widget::getActive(), nullptr);
  EXPECT_EQ(Widget::getHovered(), nullptr);
  EXPECT_EQ(Widget::getDragged(), nullptr);
  button(1, false);
  type(XK_a);
  EXPECT_EQ(events, (Strings{"a unfocus"}));
}

// The old active widget's slot may destroy the widget being pressed.
TEST_F(WidgetTest, unfocusSlotMayDestroyThePressedWidget) {
  auto a = make(200, 200, 50, 50);
  auto b = make(10, 10, 50, 50);
  b->setDraggable(true);
  a->activate();
  // The slot holds b by reference and resets it in the middle of the press on b, after b was
  // picked but before it has the focus. The press must not go on to make b active or dragged.
  a->getFocusChangedSignal().connectFunction([&](Widget&, bool on) {
    if (!on)
      b.reset();
  });
  clickAt(20, 20);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Widget::getDragged(), nullptr);
  // a has already given up the focus and b is gone, so nobody holds it.
  EXPECT_EQ(Widget::getActive(), nullptr);
}

TEST_F(WidgetTest, drawRootsRefusesWithoutItsPrerequisites) {
  test::LogCapture log;
  // The session of the fixture is in place here, and only a begun canvas is lacking.
  Widget::drawRoots();
  EXPECT_EQ(log.texts(), (Strings{"Cannot draw widgets without a current canvas"}));
  log.clear();
  // A window without the widget renderer.
  session.reset();
  session = tovel::Session::create(settings, tovel::Session::RENDERER);
  ASSERT_TRUE(session);
  tovel::GL::ScreenCanvas canvas;
  canvas.begin();
  Widget::drawRoots();
  EXPECT_EQ(log.texts(), (Strings{"Cannot draw widgets without a widget renderer"}));
  canvas.end();
  // A widget renderer made by hand on a window without the immediate one,
  // which no session makes.
  log.clear();
  session.reset();
  session = tovel::Session::create(settings, tovel::Session::CONTEXT);
  ASSERT_TRUE(session);
  // Kept in a local so that the widget renderer is alive during drawRoots and only the immediate
  // one is absent.
  kesh::Ptr<tovel::UI::Renderer> widgets = tovel::UI::Renderer::create();
  ASSERT_TRUE(widgets);
  canvas.begin();
  Widget::drawRoots();
  EXPECT_EQ(log.texts(), (Strings{"Cannot draw widgets without a renderer"}));
  canvas.end();
}

TEST_F(WidgetTest, drawRootsKeepsTheMatrixModeAndLeavesNoError) {
  auto w = make(10, 10, 50, 50);
  tovel::GL::ScreenCanvas canvas;
  canvas.begin();
  // Deliberately not the usual modelview mode: a drawRoots that simply left modelview behind would
  // go unnoticed otherwise.
  glMatrixMode(GL_TEXTURE);
  Widget::drawRoots();
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_TEXTURE);
  glMatrixMode(GL_MODELVIEW);
  canvas.end();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Widgets made for a new context take its input: the dispatcher follows
// the context, not the first one it met.
TEST_F(WidgetTest, inputFollowsAReplacedContext) {
  session.reset();
  EXPECT_THROW(Widget(), kesh::Exception);
  SetUp();
  auto a = make(10, 10, 50, 50);
  record(*a, "a");
  clickAt(20, 20);
  EXPECT_EQ(Widget::getActive(), a.get());
}

// The widget renderer owns the roots and the interaction state: the next
// session's starts clean, and widgets of the old one are left out of it and
// may still be destroyed safely.
TEST_F(WidgetTest, inputStateGoesWithTheWidgetRenderer) {
  auto kept = make(10, 10, 50, 50);
  kept->setDraggable(true);
  moveTo(20, 20);
  button(1, true);
  moveTo(30, 30);
  ASSERT_EQ(Widget::getActive(), kept.get());
  ASSERT_EQ(Widget::getDragged(), kept.get());
  auto orphan = make(100, 100, 50, 50);
  // The release ends the drag, but kept stays active, so the focus is still there for the end of
  // the session to clear.
  button(1, false);
  session.reset();
  EXPECT_EQ(Widget::getActive(), nullptr);
  EXPECT_EQ(Widget::getDragged(), nullptr);
  EXPECT_TRUE(Widget::getRoots().empty());
  EXPECT_THROW(Widget(), kesh::Exception);
  // A failed ASSERT inside SetUp returns only from SetUp; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(SetUp());
  EXPECT_TRUE(Widget::getRoots().empty());
  EXPECT_EQ(Widget::getActive(), nullptr);
  EXPECT_EQ(Widget::getHovered(), nullptr);
  events.clear();
  // Same place as kept, so the click at 20,20 would show it if the old widget were still hit.
  auto fresh = make(10, 10, 50, 50);
  record(*fresh, "fresh");
  // Destroyed while the new session has a root of its own, to show that this leaves the new list
  // and state alone.
  kept.reset();
  orphan.reset();
  clickAt(20, 20);
  EXPECT_EQ(Widget::getActive(), fresh.get());
  EXPECT_EQ(Widget::getRoots(), (Widget::List{fresh.get()}));
  EXPECT_EQ(without("move"), (Strings{"fresh enter", "fresh focus", "fresh press 0 20,20", "fresh release 0 20,20"}));
}

TEST_F(WidgetTest, widgetWithoutContextThrowsTheFixedText) {
  TearDown();
  try {
    Widget w;
    FAIL() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create UI widgets without an OpenGL context");
  }
  // A constructor that throws gets no destructor call, so an entry made before the throw would
  // stay behind as a dangling pointer.
  EXPECT_TRUE(Widget::getRoots().empty());
  // The test framework calls TearDown again after the body, so the session is put back for it.
  SetUp();
}

}  // namespace
