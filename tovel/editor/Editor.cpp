#include <tovel/editor/Editor.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Widget.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/editor/TimeText.h>
#include <tovel/editor/Timeline.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tovel::editor {

// Keeps the last error or warning the log received. Entries may come from
// any thread (the sound layer streams on its own); the editor reads the
// text on the main thread, once a frame.
class Editor::LogWatch : public kesh::Log::Observer {
public:
  LogWatch() { kesh::Log::addObserver(this); }
  ~LogWatch() override { kesh::Log::removeObserver(this); }

  void onEntry(kesh::Log::Level level, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    last = (level == kesh::Log::ERROR ? "Error: " : "Warning: ") + text;
    // Only the first line: the status line is one line high.
    if (std::size_t end = last.find('\n'); end != std::string::npos)
      last.erase(end);
    changed = true;
  }
  // The newest text when it changed since the last call.
  bool take(std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!changed)
      return false;
    text = last;
    changed = false;
    return true;
  }

private:
  std::mutex mutex;
  std::string last;
  bool changed = false;
};

Editor::Editor() : logWatch(new LogWatch()) {}

Editor::~Editor() {
  // The widgets refer to the show's effects: they go first.
  book.reset();
  delete statusLine;
  player.reset();
}

bool Editor::create(const std::string& showName) {
  if (get())
    return true;
  kesh::Ptr<Show> show = showName.empty() ? Show::create(std::string()) : kesh::Ptr<Show>(kesh::Resource<Show>::load(showName));
  if (!show) {
    // A broken file has said what is wrong with it; a missing one has not.
    kesh::Log::error("Cannot load show %s", showName.c_str());
    return false;
  }
  return create(std::move(show));
}

bool Editor::create(kesh::Ptr<Show> show) {
  if (get())
    return true;
  if (!show)
    return false;
  kesh::Ptr<Editor> editor(new Editor());
  if (!editor->init(std::move(show)))
    return false;
  set(editor.release());
  return true;
}

bool Editor::init(kesh::Ptr<Show> show) {
  player = new show::Player(std::move(show));

  GL::Context* context = GL::Context::get();
  if (context) {
    context->resizedSignal.connect(this, &Editor::onResized);
    context->keyPressedSignal.connect(this, &Editor::onKeyPressed);
    context->closeRequestSignal.connect(this, &Editor::onCloseRequest);
  }

  if (!buildInterface())
    return false;

  if (context)
    onResized(context->getWidth(), context->getHeight());
  onTimelineParent(*timeline);
  updateTitle();

  canvas->activate();
  setInterfaceVisible(false);
  return true;
}

void Editor::run() {
  togglePause();
  while (step()) {
  }
}

bool Editor::step() {
  player->readClock();
  if (quitAtEnd && player->hasEnded())
    return false;

  // Hidden, the interface needs nothing: it catches up on the first
  // frame it is shown in.
  if (isInterfaceVisible()) {
    timeline->getRuler()->setTime(player->getTime());
    updateTimeLabel();
    updateStatusLine();
  }

  player->advance();
  draw();

  if (quit)
    return false;
  GL::Context* context = GL::Context::get();
  return context && context->update();
}

void Editor::draw() {
  GL::ScreenCanvas screen;
  if (!isInterfaceVisible()) {
    // The show covers the window; it clears what it wants to.
    screen.begin();
    player->render();
    screen.end();
    return;
  }
  screen.begin();
  screen.clearColorBuffer(kesh::ColorRGBA::BLACK);
  UI::Widget::drawRoots();
  screen.end();
  if (canvas->isShown()) {
    GL::Canvas& preview = canvas->getCanvas();
    preview.begin();
    player->render();
    preview.end();
  }
}

void Editor::updateTimeLabel() {
  // Being typed into: the text is the user's until Enter or leaving.
  if (UI::Widget::getActive() == timeEntry)
    return;
  timeEntry->setText(formatTime(player->getTime()) + " / " + formatTime(player->getDuration()));
}

void Editor::onTimeEntryFocus(UI::Widget&, bool activated) {
  // The current time alone, ready to be changed; leaving without Enter
  // discards what was typed, and the running time shows again.
  if (activated) {
    timeEntry->setText(formatTime(player->getTime()));
    timeEntry->setCaretPosition(unsigned(timeEntry->getText().size()));
  }
}

void Editor::seekToTypedTime() {
  double time = 0.0;
  if (!parseTime(timeEntry->getText(), time)) {
    kesh::Log::error("Cannot seek to \"%s\": type a time as minutes:seconds or seconds, like 1:15.4",
                     timeEntry->getText().c_str());
    return;
  }
  setTime(time);
  // The keyboard goes back to the preview, and the entry follows the
  // clock again.
  canvas->activate();
  updateTimeLabel();
}

void Editor::setTime(double newTime) {
  player->setTime(newTime);
}

void Editor::togglePause() {
  player->togglePause();
}

double Editor::getTime() const {
  return player->getTime();
}

bool Editor::isPaused() const {
  return player->isPaused();
}

Show& Editor::getShow() const {
  return player->getShow();
}

void Editor::updateStatusLine() {
  std::string text;
  if (statusLine && logWatch->take(text))
    statusLine->setText(text);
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
  statusLine->setVisible(visible);
  if (visible)
    quitAtEnd = false;
  updateTitle();
}

void Editor::updateTitle() {
  GL::Context* context = GL::Context::get();
  if (!context)
    return;
  std::string title = getShow().getTitle();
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
  if (!book)
    return;
  // The status line runs along the bottom (y grows upwards), the pages
  // stand above it.
  float line = std::min(statusLine->getArea().size.y, float(height));
  book->setArea(kesh::Rectangle(0.f, line, float(width), float(height) - line));
  statusLine->setArea(kesh::Rectangle(0.f, 0.f, float(width), line));
}

void Editor::onKeyPressed(GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (key == GL::Key::ESCAPE) {
    quit = true;
  } else if (key == GL::Key::TAB) {
    setInterfaceVisible(!isInterfaceVisible());
  }
}

}  // namespace tovel::editor
