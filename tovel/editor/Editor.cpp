#include <tovel/editor/Editor.h>

#include <tovel/editor/RenderPanel.h>
#include <tovel/editor/SyncPanel.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Page.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Widget.h>
#include <tovel/show/Effect.h>
#include <tovel/show/History.h>
#include <tovel/show/Player.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/sound/TempoDetector.h>
#include <tovel/editor/BeatGrid.h>
#include <tovel/editor/CurveView.h>
#include <tovel/editor/KeyChords.h>
#include <tovel/editor/KeyHelpPanel.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TimeText.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineRuler.h>

#include <kesh/Log.h>
#include <kesh/Reloadable.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>
#include <sys/stat.h>

namespace tovel::editor {

// Keeps what the status line shows of the log: of the entries logged
// since the editor last took the text (one frame), the first error, else
// the first warning. The first of a burst is its cause; what follows,
// such as "parsing aborted" or "Running without sound", is its
// consequence. A later error that quotes the pending one whole ("Cannot
// reload X: " and the cause) says more and takes its place. Entries may
// come from any thread (the sound layer streams on its own); the editor
// reads the text on the main thread, once a frame.
class Editor::LogWatch : public kesh::Log::Observer {
public:
  LogWatch() { kesh::Log::addObserver(this); }
  ~LogWatch() override { kesh::Log::removeObserver(this); }

  void onEntry(kesh::Log::Level level, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    const bool error = level == kesh::Log::ERROR;
    // Something is pending: a warning gives way to an error, an error only
    // to an error that quotes it. A cleared line (an empty note) gives way
    // to anything.
    if (changed && !last.empty() &&
        !(error && (!pendingError || text.find(last.substr(std::strlen("Error: "))) != std::string::npos)))
      return;
    last = (level == kesh::Log::ERROR ? "Error: " : "Warning: ") + text;
    // Only the first line: the status line is one line high.
    if (std::size_t end = last.find('\n'); end != std::string::npos)
      last.erase(end);
    changed = true;
    pendingError = error;
  }
  // What reading the show said before the editor was there to see it.
  void noteRead(const show::Show& show) {
    if (!show.getReadProblem().empty())
      onEntry(show.getReadProblemLevel(), show.getReadProblem());
  }
  // Puts a text of the editor's own in the status line as if logged.
  void note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    last = text;
    changed = true;
    pendingError = false;
  }
  // The newest text when it changed since the last call.
  bool take(std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!changed)
      return false;
    text = last;
    changed = false;
    pendingError = false;
    return true;
  }

private:
  std::mutex mutex;
  std::string last;
  bool changed = false;
  bool pendingError = false;  // last is an error not yet taken
};

// The show's file, for live reload. Remembers the file as the editor last
// read or wrote it, so that its own save is not taken for a change on
// disk, and a save can tell that someone else changed the file.
class Editor::ShowFileWatch : public kesh::Reloadable {
public:
  explicit ShowFileWatch(Editor& editor) : editor(editor) {}

  Result reload(const kesh::Path& path) override {
    if (isOwnWrite(path))
      return SKIPPED;
    return Result(editor.reloadShowFile(path));
  }

  // After a read or a save: the file as it stands now is the editor's.
  void rememberOwnWrite(const kesh::Path& path) { written = stampOf(path); }
  // The file is there and is not as the editor last read or wrote it.
  bool isChangedOnDisk(const kesh::Path& path) const {
    const Stamp now = stampOf(path);
    return now.size >= 0 && written.size >= 0 && now != written;
  }

private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const kesh::Path& path) {
    Stamp stamp;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
      stamp.device = status.st_dev;
      stamp.inode = status.st_ino;
      stamp.size = status.st_size;
      stamp.seconds = long(status.st_mtim.tv_sec);
      stamp.nanoseconds = long(status.st_mtim.tv_nsec);
    }
    return stamp;
  }
  bool isOwnWrite(const kesh::Path& path) const { return written.size >= 0 && stampOf(path) == written; }

  Editor& editor;
  Stamp written;
};

Editor::Editor() : history(new show::History()), logWatch(new LogWatch()), showWatch(new ShowFileWatch(*this)) {}

Editor* Editor::current = nullptr;

Editor::~Editor() {
  if (current == this)
    current = nullptr;
  // The render panel points at widgets and moves the player: it goes
  // first. The widgets refer to the show's effects: they go next, then the
  // steps that hold effects taken out of the show, then the show.
  showWatch.reset();
  syncPanel.reset();
  renderPanel.reset();
  helpPanel.reset();
  curveView.reset();
  book.reset();
  delete statusLine;
  history->clear();
  player.reset();
}

kesh::Ptr<Editor> Editor::create(const std::string& showName) {
  if (get())
    return nullptr;
  kesh::Ptr<Show> show = showName.empty() ? Show::create(std::string()) : kesh::Ptr<Show>(kesh::Resource<Show>::load(showName));
  if (!show) {
    // A broken file has said what is wrong with it; a missing one has not.
    kesh::Log::error("Cannot load show %s", showName.c_str());
    return nullptr;
  }
  return create(std::move(show));
}

kesh::Ptr<Editor> Editor::create(kesh::Ptr<Show> show) {
  if (get() || !show)
    return nullptr;
  kesh::Ptr<Editor> editor(new Editor());
  if (!editor->init(std::move(show)))
    return nullptr;
  current = editor.get();
  return editor;
}

bool Editor::init(kesh::Ptr<Show> show) {
  player = new show::Player(std::move(show));
  logWatch->noteRead(getShow());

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
  watchShowFile();
  if (kesh::Reloader* reloader = kesh::Reloader::getCurrent())
    reloader->reloadedSignal.connect(this, &Editor::onReloaded);
  // On the first frame, after what start-up logs next (a missing sound
  // device), so that the status line ends on the notice.
  autosaveNoticePending = true;
  return true;
}

void Editor::run(const volatile std::sig_atomic_t* stop) {
  togglePause();
  while (step()) {
    if (stop && *stop) {
      // A failure has logged why; the end cannot be refused.
      (void)keepUnsavedEdits();
      return;
    }
  }
}

bool Editor::step() {
  if (autosaveNoticePending) {
    autosaveNoticePending = false;
    noticeAutosave(getShow().getPath());
  }
  // Files changed on disk come in between frames, the show's own first:
  // nothing holds on to what a reload replaces.
  if (kesh::Reloader* reloader = kesh::Reloader::getCurrent())
    reloader->update();
  // A running render moves the clock a slice of frames at a time; the
  // preview then shows where it stands.
  renderPanel->step();
  player->readClock();
  // The demo's requests come in before the frame uses the clock.
  syncPanel->step();
  if (quitAtEnd && player->hasEnded()) {
    (void)keepUnsavedEdits();
    return false;
  }

  // Hidden, the interface needs nothing: it catches up on the first
  // frame it is shown in.
  if (isInterfaceVisible()) {
    timeline->getRuler()->setTime(player->getTime());
    updateTimeLabel();
    updateDetection();
    updateKeyEntry();
    updateNumberFields();
    updateStatusLine();
  }

  player->advance();
  draw();
  updateTitle();

  GL::Context* context = GL::Context::get();
  if (!context || !context->update()) {
    (void)keepUnsavedEdits();
    return false;
  }
  // A quit (a key or a close request of this update) has kept the edits,
  // or the user chose to leave them.
  return !quit;
}

namespace {

// Where the cursor stands over `area` (widget coordinates), from 0 to 1
// each way, becomes the show's pointer while it is inside; outside, the
// pointer stays where it left.
void followPointer(show::Show& show, const kesh::Rectangle& area) {
  GL::Context* context = GL::Context::get();
  if (!context || area.size.x <= 0.f || area.size.y <= 0.f)
    return;
  const kesh::Vector2& cursor = context->getCursorPosition();
  const float x = (cursor.x - area.position.x) / area.size.x;
  const float y = (float(context->getHeight()) - cursor.y - area.position.y) / area.size.y;
  if (x < 0.f || x > 1.f || y < 0.f || y > 1.f)
    return;
  show::Show::Pointer pointer = show.getPointer();
  pointer.x = x;
  pointer.y = y;
  show.setPointer(pointer);
}

}  // namespace

void Editor::draw() {
  GL::ScreenCanvas screen;
  if (GL::Context* context = GL::Context::get())
    followPointer(getShow(), isInterfaceVisible() ? canvas->getGlobalArea()
                                                  : kesh::Rectangle(0.f, 0.f, float(context->getWidth()),
                                                                    float(context->getHeight())));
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
  if (!canvas->isShown())
    return;
  GL::Canvas& preview = canvas->getCanvas();
  preview.begin();
  player->render();
  preview.end();
  // The preview is copied in after the widgets: what stands over it (an
  // open menu or popup, the help) is drawn again on top.
  const kesh::Rectangle& previewArea = canvas->getGlobalArea();
  std::vector<UI::Widget*> over;
  for (UI::Widget* root : UI::Widget::getRoots()) {
    kesh::Rectangle area = root->getGlobalArea();
    if (root != book.get() && root->isVisible() && area.clipBy(previewArea))
      over.push_back(root);
  }
  if (over.empty())
    return;
  screen.begin();
  for (UI::Widget* root : over)
    UI::Widget::drawRoot(*root);
  screen.end();
}

void Editor::updateTimeLabel() {
  // Being typed into: the text is the user's until Enter or leaving.
  if (UI::Widget::getActive() == timeEntry)
    return;
  std::string text = formatTime(player->getTime()) + " / " + formatTime(player->getDuration());
  // With a tempo, the bar and beat too.
  if (const show::Tempo& tempo = getShow().getTempo(); tempo.isSet())
    text += "  " + formatBarBeat(tempo, player->getTime());
  timeEntry->setText(text);
}

void Editor::onTimeEntryFocus(UI::Widget&, bool activated) {
  // The current time alone, selected, ready to be changed; leaving without Enter
  // discards what was typed, and the running time shows again.
  if (activated) {
    timeEntry->setText(formatTime(player->getTime()));
    timeEntry->setCaretPosition(unsigned(timeEntry->getText().size()));
    // Typing replaces it, as a person expects of a time to change.
    timeEntry->selectAll();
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

unsigned Editor::getFrameRate() {
  return RenderPanel::FRAME_RATE;
}

void Editor::stepFrames(int direction) {
  const double rate = double(getFrameRate());
  // A playhead within a millionth of a frame of a frame's start counts as
  // on it, so that k / rate read back as a double steps to k +- 1.
  const double at = getTime() * rate;
  double frame = direction > 0 ? std::floor(at + 1e-6) + 1.0 : std::ceil(at - 1e-6) - 1.0;
  frame = std::max(frame, 0.0);
  setTime(frame / rate);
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

void Editor::watchShowFile() {
  showWatch->unwatchFiles();
  const kesh::Path& path = getShow().getPath();
  if (path.isEmpty())
    return;
  showWatch->watchFile(path);
  showWatch->rememberOwnWrite(path);
}

int Editor::reloadShowFile(const kesh::Path& path) {
  if (isModified()) {
    kesh::Log::warning("Show file changed on disk; it has unsaved edits, so it was not reloaded");
    return kesh::Reloadable::SKIPPED;
  }
  kesh::Ptr<Show> next(Show::read(path));
  if (!next)
    return kesh::Reloadable::FAILED;
  const double time = player->getTime();
  // As loadShow: the widgets, then the steps, let go of the old show's
  // effects before it goes.
  timeline->setShow(*next);
  history->clear();
  player->setShow(std::move(next));
  player->setTime(time);
  showShowFields();
  updateTitle();
  watchShowFile();
  return kesh::Reloadable::RELOADED;
}

void Editor::rememberOwnSave() {
  showWatch->rememberOwnWrite(getShow().getPath());
}

bool Editor::isShowFileChanged() const {
  return showWatch->isChangedOnDisk(getShow().getPath());
}

void Editor::noteStatus(const std::string& text) {
  logWatch->note(text);
}

void Editor::onReloaded(const kesh::Path& path, bool reloaded) {
  // A failure has logged why, which the status line shows.
  if (reloaded)
    logWatch->note("Reloaded " + path.asString());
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
  if (!visible) {
    helpPanel->setVisible(false);
    curveView->close();
  }
  if (visible)
    quitAtEnd = false;
  updateTitle();
}

void Editor::updateTitle() {
  GL::Context* context = GL::Context::get();
  if (!context)
    return;
  std::string title = getShow().getTitle();
  if (isModified())
    title += "*";
  if (isInterfaceVisible())
    title += " - Tovel Editor";
  // Runs every frame: the window hears only of changes.
  if (title == shownTitle)
    return;
  shownTitle = title;
  context->setTitle(title);
}

bool Editor::isModified() const {
  return history->isModified();
}

bool Editor::undo() {
  const std::string music = getShow().getMusicPath().asString();
  bool moved = history->undo();
  showHistoryMove(moved, music);
  return moved;
}

bool Editor::redo() {
  const std::string music = getShow().getMusicPath().asString();
  bool moved = history->redo();
  showHistoryMove(moved, music);
  return moved;
}

void Editor::showHistoryMove(bool moved, const std::string& oldMusic) {
  if (!moved)
    return;
  timeline->refresh(history->getRestored());
  showShowFields();
  showTempoFields();
  if (getShow().getMusicPath().asString() != oldMusic)
    musicChangedSignal.emit();
  updateTitle();
}

bool Editor::onCloseRequest() {
  // Refuse the close itself: the loop ends after this frame and the
  // program shuts down in order.
  requestQuit();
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
  helpPanel->fitTo(float(width), float(height));
}

void Editor::onKeyPressed(GL::Key key, bool pressed) {
  if (!pressed)
    return;
  // The chords of the preview and the timeline come through their
  // widgets; these are the rest. An entry types the keys these chords
  // would take, so only Ctrl+Z, Ctrl+Y and Ctrl+S of the editor's work
  // while one is typed in (cutting an effect there would surprise); the
  // transport keys of musical time leave an open menu its letters.
  KeyPlace places[4] = {KeyPlace::EVERYWHERE};
  std::size_t count = 1;
  if (isInterfaceVisible()) {
    places[count++] = KeyPlace::EDITOR;
    UI::Widget* active = UI::Widget::getActive();
    if (!dynamic_cast<UI::Entry*>(active)) {
      places[count++] = KeyPlace::NOT_IN_ENTRY;
      if (!dynamic_cast<UI::Menu*>(active))
        places[count++] = KeyPlace::NOT_IN_ENTRY_OR_MENU;
    }
  }
  if (const KeyChord* chord = findKeyChord(key, getHeldModifiers(), std::span(places, count)))
    runKeyCommand(chord->command);
}

void Editor::runKeyCommand(KeyCommand command) {
  // A failure has logged why (the status line shows it), or there was
  // nothing to act on.
  switch (command) {
    case KeyCommand::TOGGLE_INTERFACE:
      setInterfaceVisible(!isInterfaceVisible());
      break;
    case KeyCommand::ESCAPE:
      escape();
      break;
    case KeyCommand::HELP:
      setHelpVisible(!isHelpVisible());
      break;
    case KeyCommand::UNDO:
      (void)undo();
      break;
    case KeyCommand::REDO:
      (void)redo();
      break;
    case KeyCommand::SAVE:
      (void)saveShow();
      break;
    case KeyCommand::COPY:
      (void)timeline->copySelection();
      break;
    case KeyCommand::CUT:
      (void)timeline->cutSelection();
      break;
    case KeyCommand::PASTE:
      (void)timeline->paste();
      break;
    case KeyCommand::DUPLICATE:
      (void)timeline->duplicateSelection();
      break;
    case KeyCommand::DELETE_SELECTION:
      (void)timeline->deleteSelection();
      break;
    case KeyCommand::PAUSE:
      togglePause();
      break;
    case KeyCommand::SECOND_BACK:
      setTime(getTime() - 1.0);
      break;
    case KeyCommand::SECOND_ON:
      setTime(getTime() + 1.0);
      break;
    case KeyCommand::FRAME_BACK:
      stepFrames(-1);
      break;
    case KeyCommand::FRAME_ON:
      stepFrames(1);
      break;
    // Without a tempo these four do nothing.
    case KeyCommand::BEAT_ON:
      stepBeats(1, false);
      break;
    case KeyCommand::BEAT_BACK:
      stepBeats(-1, false);
      break;
    case KeyCommand::BAR_ON:
      stepBeats(1, true);
      break;
    case KeyCommand::BAR_BACK:
      stepBeats(-1, true);
      break;
    case KeyCommand::TO_START:
      setTime(0.0);
      break;
    case KeyCommand::TO_END:
      setTime(getShow().getDuration() - 0.01);
      break;
    case KeyCommand::PREVIOUS_KEY:
      (void)timeline->jumpToKey(-1);
      break;
    case KeyCommand::NEXT_KEY:
      (void)timeline->jumpToKey(1);
      break;
    case KeyCommand::LOOP_START:
      (void)setLoopPoint(true);
      break;
    case KeyCommand::LOOP_END:
      (void)setLoopPoint(false);
      break;
    case KeyCommand::LOOPING:
      toggleLooping();
      break;
    case KeyCommand::ADD_MARKER:
      addMarker();
      break;
    case KeyCommand::PREVIOUS_MARKER:
      (void)jumpToMarker(-1);
      break;
    case KeyCommand::NEXT_MARKER:
      (void)jumpToMarker(1);
      break;
    case KeyCommand::GRAPH_VIEW:
      (void)toggleGraphView();
      break;
    // The timeline's own, on its tracks.
    case KeyCommand::CYCLE_INTERPOLATION:
      break;
  }
}

void Editor::escape() {
  // The innermost thing open goes first; the program only from the
  // preview, or with nothing else to close.
  if (isHelpVisible()) {
    setHelpVisible(false);
    return;
  }
  if (isInterfaceVisible() && closeOpenMenu())
    return;
  if (isInterfaceVisible() && curveView->isOpen()) {
    curveView->close();
    return;
  }
  if (isInterfaceVisible() && dynamic_cast<UI::Entry*>(UI::Widget::getActive())) {
    returnKeyboard();
    return;
  }
  requestQuit();
}

void Editor::returnKeyboard() {
  canvas->activate();
  if (UI::Widget::getActive() != canvas)
    if (UI::Page* page = book->getActivePage())
      page->activate();
}

bool Editor::isHelpVisible() const {
  return helpPanel && helpPanel->isVisible();
}

void Editor::setHelpVisible(bool visible) {
  if (visible && !isInterfaceVisible())
    setInterfaceVisible(true);
  if (visible) {
    if (GL::Context* context = GL::Context::get())
      helpPanel->fitTo(float(context->getWidth()), float(context->getHeight()));
    helpPanel->bringToFront();
  }
  helpPanel->setVisible(visible);
}

bool Editor::toggleGraphView() {
  if (curveView->isOpen()) {
    curveView->close();
    return false;
  }
  PropertyTrack* track = timeline->getKeyTrack();
  Property* property = track ? &track->getProperty() : nullptr;
  Effect* effect = property ? &property->getEffect() : timeline->getSelectedEffect();
  if (!effect)
    effect = timeline->getParent();
  return effect && curveView->open(*effect, property);
}

}  // namespace tovel::editor
