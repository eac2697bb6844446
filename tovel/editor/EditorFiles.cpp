// The editor's files: saving (to the path the show page names), loading
// another show, the autosave that keeps unsaved edits, and quitting, which
// never leaves edits nowhere on disk without saying so.
#include <tovel/editor/Editor.h>

#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Menu.h>
#include <tovel/show/History.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/sound/TempoDetector.h>
#include <tovel/editor/Timeline.h>

#include <kesh/Log.h>
#include <kesh/Resource.h>

#include <filesystem>
#include <system_error>
#include <thread>

namespace tovel::editor {

namespace {

// The first error this thread logs while it lives, and whether anything
// was logged: a failed write logs its cause first and a summary after it
// ("Unable to write resource with any known codec"); the status line
// shows the cause. Entries of other threads (the music streams on its
// own) are no part of it.
class FirstError : public kesh::Log::Observer {
public:
  FirstError() : thread(std::this_thread::get_id()) { kesh::Log::addObserver(this); }
  ~FirstError() override { kesh::Log::removeObserver(this); }
  FirstError(const FirstError&) = delete;
  FirstError& operator=(const FirstError&) = delete;

  void onEntry(kesh::Log::Level level, const std::string& entry) override {
    if (std::this_thread::get_id() != thread)
      return;
    logged = true;
    if (level == kesh::Log::ERROR && text.empty())
      text = entry.substr(0, entry.find('\n'));
  }

  std::string text;
  bool logged = false;

private:
  std::thread::id thread;
};

const std::string kAutosaveEnding = ".autosave";

bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool isSameFile(const kesh::Path& a, const kesh::Path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a.asString(), b.asString(), error) && !error;
}

// An autosave is a plain show file whatever the ending before ".autosave":
// it goes through the show codec directly.
bool writeShowFile(const kesh::Path& path, const Show& show) {
  if (!endsWith(path.asString(), kAutosaveEnding))
    return kesh::Resource<Show>::save(path, show);
  show::ShowCodec codec;
  return kesh::writeFileAtomically(path, [&](kesh::Stream& stream) { return codec.write(stream, show); });
}

}  // namespace

std::uint64_t Editor::getEditMark() const {
  return history->getMark();
}

bool Editor::isOffered(const Offer& offer, const std::string& path) const {
  return offer.given && offer.mark == getEditMark() && offer.path == path;
}

kesh::Path Editor::getSavePath() const {
  if (pathEntry && !pathEntry->getText().empty())
    return kesh::Path(pathEntry->getText());
  kesh::Path path = getShow().getPath();
  return path.isEmpty() ? kesh::Path("demo.show") : path;
}

kesh::Path Editor::getAutosavePath() const {
  kesh::Path path = getShow().getPath();
  if (path.isEmpty())
    path = kesh::Path("demo.show");
  if (endsWith(path.asString(), kAutosaveEnding))
    return path;
  return kesh::Path(path.asString() + kAutosaveEnding);
}

bool Editor::saveShow() {
  const kesh::Path path = getSavePath();
  const bool ownFile = path.asString() == getShow().getPath().asString();
  if (ownFile && isShowFileChanged() && !isOffered(overwriteOffer, path.asString())) {
    overwriteOffer = Offer{true, getEditMark(), path.asString()};
    kesh::Log::warning("%s changed on disk since it was read; save again to overwrite it", path.c_str());
    return false;
  }
  FirstError error;
  if (!writeShowFile(path, getShow())) {
    if (!error.text.empty())
      noteStatus("Error: " + error.text);
    return false;
  }
  overwriteOffer = Offer();
  history->markSaved();
  if (!ownFile) {
    // Saved as another file: that is the show's file from now on, and the
    // entry names it (a new show's entry was empty).
    getShow().setPath(path);
    pathEntry->setText(path.asString());
    watchShowFile();
  }
  rememberOwnSave();
  updateTitle();
  noteStatus("Saved " + path.asString());
  return true;
}

void Editor::onLoad(UI::Button&) {
  // A failure shows in the status line; the edited show stays.
  (void)loadShow(pathEntry->getText());
}

bool Editor::loadShow(const std::string& path) {
  std::string keptIn;
  if (isModified() && !isOffered(discardOffer, path) && isSameFile(kesh::Path(path), getAutosavePath())) {
    // Loading the autosave itself (to recover older edits): writing this
    // show's edits there first would replace what is to be recovered.
    discardOffer = Offer{true, getEditMark(), path};
    kesh::Log::error("Unsaved edits would replace %s, not loaded; Load Show again loads it without them", path.c_str());
    return false;
  }
  if (isModified() && !isOffered(discardOffer, path)) {
    std::string cause;
    if (!writeAutosave(cause)) {
      discardOffer = Offer{true, getEditMark(), path};
      // What to do first: a long path in the cause may run past the
      // status line's end.
      kesh::Log::error("Unsaved edits nowhere on disk, %s not loaded; Load Show again loads it without them: %s",
                       path.c_str(), cause.c_str());
      return false;
    }
    keptIn = getAutosavePath().asString();
  }
  // A file that cannot be read has logged why; that shows in the status line.
  FirstError logged;
  kesh::Ptr<Show> next(Show::read(kesh::Path(path)));
  if (!next)
    return false;
  // The widgets, then the steps, let go of the old show's effects before
  // it goes.
  timeline->setShow(*next);
  history->clear();
  player->setShow(std::move(next));
  discardOffer = overwriteOffer = quitOffer = Offer();
  // An analysis of the old show's music has nothing to say about this one.
  detector.reset();
  detectLabel->setText(std::string());
  applyButton->setEnabled(false);
  showShowFields();
  showTempoFields();
  updateTitle();
  watchShowFile();
  // What the old show said is no news about this one.
  if (!logged.logged)
    noteStatus(std::string());
  autosaveNoticePending = false;
  noticeAutosave(getShow().getPath());
  if (!keptIn.empty())
    noteStatus("Warning: Unsaved edits of the previous show written to " + keptIn);
  return true;
}

bool Editor::writeAutosave(std::string& cause) {
  const kesh::Path path = getAutosavePath();
  // A failed write has logged why and left any older autosave as it was.
  FirstError error;
  show::ShowCodec codec;
  if (!kesh::writeFileAtomically(path, [&](kesh::Stream& stream) { return codec.write(stream, getShow()); })) {
    cause = error.text.empty() ? "Failed to write file " + path.asString() : error.text;
    return false;
  }
  kesh::Log::warning("Unsaved edits written to %s", path.c_str());
  return true;
}

bool Editor::keepUnsavedEdits() {
  if (!isModified())
    return true;
  std::string cause;
  return writeAutosave(cause);
}

void Editor::requestQuit() {
  if (isOffered(quitOffer)) {
    quit = true;
    return;
  }
  std::string cause;
  if (!isModified() || writeAutosave(cause)) {
    quit = true;
    return;
  }
  quitOffer = Offer{true, getEditMark(), std::string()};
  // Full screen, the status line would say it to nobody.
  setInterfaceVisible(true);
  // What to do first: a long path in the cause may run past the status
  // line's end.
  kesh::Log::error("Unsaved edits nowhere on disk; Escape again quits without them: %s", cause.c_str());
}

bool Editor::closeOpenMenu() {
  // An open menu has the keyboard until it closes.
  auto* menu = dynamic_cast<UI::Menu*>(UI::Widget::getActive());
  if (!menu || !menu->isShown())
    return false;
  menu->close();
  return true;
}

void Editor::noticeAutosave(const kesh::Path& path) {
  if (path.isEmpty() || endsWith(path.asString(), kAutosaveEnding))
    return;
  const kesh::Path autosave(path.asString() + kAutosaveEnding);
  std::error_code error;
  if (!std::filesystem::is_regular_file(autosave.asString(), error))
    return;
  const auto autosaveTime = std::filesystem::last_write_time(autosave.asString(), error);
  if (error)
    return;
  const auto showTime = std::filesystem::last_write_time(path.asString(), error);
  if (error || autosaveTime > showTime)
    kesh::Log::warning("Autosave %s is newer than the show", autosave.c_str());
}

}  // namespace tovel::editor
