/*
 * Runs a show against a timer and switches between playing it full screen and showing the editing
 * interface around a preview. create() installs the editor only after init() has succeeded, and
 * run() then repeats step(), which reads the clock once, updates the effect tree for that time and
 * draws it. Key and close handlers only set flags or visibility, which the loop picks up as it
 * goes. Whether the book is shown decides both what draw() does and what the window title says.
 */
#include <tovel/demo/Editor.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Widget.h>
#include <tovel/demo/Effect.h>
#include <tovel/demo/Show.h>
#include <tovel/demo/Timeline.h>

#include <kesh/Format.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>

namespace tovel::demo {

Editor::~Editor() {
  // The widgets refer to the show's effects: they go first.
  book.reset();
  show.reset();
}

bool Editor::create(const std::string& showName) {
  if (get())
    return true;
  // Until init() succeeds the local pointer owns the editor, so a failure destroys it and a later
  // create() can try again.
  kesh::Ptr<Editor> editor(new Editor());
  if (!editor->init(showName))
    return false;
  set(editor.release());
  return true;
}

bool Editor::init(const std::string& showName) {
  show = showName.empty() ? Show::create(std::string()) : kesh::Resource<Show>::load(showName);
  if (!show) {
    // A broken file has said what is wrong with it; a missing one has not.
    kesh::Log::error("Cannot load show %s", showName.c_str());
    return false;
  }

  GL::Context* context = GL::Context::get();
  if (context) {
    context->resizedSignal.connect(this, &Editor::onResized);
    context->keyPressedSignal.connect(this, &Editor::onKeyPressed);
    context->closeRequestSignal.connect(this, &Editor::onCloseRequest);
  }

  if (!buildInterface())
    return false;

  // The book did not exist when the signals were connected, so it is given the current window size
  // by hand.
  if (context)
    onResized(context->getWidth(), context->getHeight());
  onTimelineParent(*timeline);
  updateTitle();

  timer.start();
  timer.setPaused(true);
  setTime(0.0);

  // Must come before the interface is hidden, because activate() ignores a widget that is not
  // shown.
  canvas->activate();
  setInterfaceVisible(false);
  return true;
}

void Editor::run() {
  // init() left the clock paused, so this toggle starts it.
  togglePause();
  while (step()) {
  }
}

bool Editor::step() {
  double duration = show->getDuration();
  time = timer.getTime();
  // Tested before drawing: with a duration of 10, a frame read at 10.01 ends the run without being
  // shown.
  if (quitAtEnd && time >= duration)
    return false;

  timeline->getRuler()->setTime(time);
  updateTimeLabel();

  Effect& root = show->getRoot();
  root.setDuration(duration);
  root.invalidate();
  Show::updateEffect(root, std::max(time, 0.0));
  root.prepare();

  draw();

  // Read only after drawing, so a quit request still lets the current frame finish.
  if (quit)
    return false;
  GL::Context* context = GL::Context::get();
  return context && context->update();
}

void Editor::draw() {
  Effect& root = show->getRoot();
  GL::ScreenCanvas screen;
  if (!isInterfaceVisible()) {
    // The show covers the window; it clears what it wants to.
    screen.begin();
    root.render();
    screen.end();
    return;
  }
  screen.begin();
  screen.clearColorBuffer(kesh::ColorRGBA::BLACK);
  UI::Widget::drawRoots();
  screen.end();
  // The preview begins after the screen has ended, so the two canvases never nest. When it is not
  // shown, the show is not rendered at all.
  if (canvas->isShown()) {
    GL::Canvas& preview = canvas->getCanvas();
    preview.begin();
    root.render();
    preview.end();
  }
}

void Editor::updateTimeLabel() {
  // Cuts off instead of rounding, so no field reaches its limit: 75.5 gives 1:15.50 and 59.999
  // gives 0:59.99, not 0:60.00.
  auto parts = [](double x, unsigned& minutes, unsigned& seconds, unsigned& hundredths) {
    double whole = std::trunc(x);
    minutes = unsigned(whole / 60.0);
    seconds = unsigned(std::fmod(whole, 60.0));
    hundredths = unsigned(std::fmod(std::trunc(x * 100.0), 100.0));
  };
  unsigned tm, ts, th, dm, ds, dh;
  // Converting a negative double to unsigned is undefined, so times before the start count as 0.
  parts(std::max(time, 0.0), tm, ts, th);
  parts(show->getDuration(), dm, ds, dh);
  timeLabel->setText(kesh::format("%u:%02u.%02u / %u:%02u.%02u", tm, ts, th, dm, ds, dh));
}

void Editor::setTime(double newTime) {
  timer.setTime(newTime);
  // Stored before the signal, so slots reading getTime() get the new time without waiting for the
  // next step().
  time = newTime;
  timeChangedSignal.emit();
}

void Editor::togglePause() {
  if (timer.isPaused()) {
    timer.setPaused(false);
    resumedSignal.emit();
  } else {
    timer.setPaused(true);
    pausedSignal.emit();
  }
}

bool Editor::isInterfaceVisible() const {
  return book && book->isShown();
}

void Editor::setInterfaceVisible(bool visible) {
  if (!visible) {
    // The menus are roots of their own, outside the book: left open they
    // would take keys during full-screen playback with nothing on screen.
    timeline->closeMenus();
    pathPopup->getMenu().close();
  }
  book->setVisible(visible);
  // Showing the interface once turns off the stop at the end of the show; hiding it again does not
  // bring it back.
  if (visible)
    quitAtEnd = false;
  updateTitle();
}

void Editor::updateTitle() {
  GL::Context* context = GL::Context::get();
  if (!context)
    return;
  std::string title = show->getTitle();
  if (isInterfaceVisible())
    title += " - Tovel Editor";
  context->setTitle(title);
}

bool Editor::onCloseRequest() {
  // Refuse the close itself: the loop ends after this frame and the
  // program shuts down in order.
  quit = true;
  return false;
}

void Editor::onResized(unsigned width, unsigned height) {
  if (book)
    book->setSize(kesh::Vector2(float(width), float(height)));
}

void Editor::onKeyPressed(GL::Key key, bool pressed) {
  // Releases are dropped, otherwise one tap of Tab would switch the interface twice.
  if (!pressed)
    return;
  if (key == GL::Key::ESCAPE) {
    quit = true;
  } else if (key == GL::Key::TAB) {
    setInterfaceVisible(!isInterfaceVisible());
  }
}

}  // namespace tovel::demo
