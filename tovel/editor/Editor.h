#pragma once

#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Signal.h>
#include <kesh/Vector.h>
#include <tovel/GL/Key.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovel::UI {
class Book;
class Button;
class Canvas;
class Entry;
class Label;
class Layout;
class List;
class Menu;
class NumberField;
class Popup;
class Slider;
class Widget;
}  // namespace tovel::UI

namespace tovel::show {
class History;
class Player;
class PropertyKey;
class Show;
}  // namespace tovel::show

namespace tovel::sound {
class TempoDetector;
}

namespace tovel::editor {

class CurveView;
class KeyHelpPanel;
class RenderPanel;
class SyncPanel;
class Timeline;
enum class KeyCommand : std::uint8_t;

// The demo system's main loop and authoring tool. Drives a player (the
// show, its clock and its music), draws the show full screen or, once Tab
// shows the interface, the editor around a preview.
//
// The production's start-up object owns it (app/Demo), made after the
// session (tovel/Session.h) and destroyed before it; get() is the current
// editor, never owning: set by create(), cleared when it is destroyed.
class Editor : public kesh::Trackable {
public:
  ~Editor() override;

  // Loads the named show (an empty name makes a new one) and sets up the
  // editor, made current, with its clock paused at 0 and its interface
  // hidden. Null when an editor is current already, when the show cannot
  // be found or when no effect type exists.
  [[nodiscard]] static kesh::Ptr<Editor> create(const std::string& showName);
  // As create(showName), for a show already read (from a path given on the
  // command line); the editor takes it.
  [[nodiscard]] static kesh::Ptr<Editor> create(kesh::Ptr<show::Show> show);
  // The current editor, or null.
  static Editor* get() { return current; }

  // Runs until the user quits, the window closes, the show ends while
  // the interface has never been shown, or `stop` (when given) holds a
  // value other than 0: a signal handler sets it, and the loop ends at the
  // next frame, with unsaved edits written as keepUnsavedEdits does.
  void run(const volatile std::sig_atomic_t* stop = nullptr);
  // One frame of the loop; false when the loop ends (quit, the window
  // closed, or the show ended while the interface was never shown). When
  // it ends with unsaved edits they are written to getAutosavePath() and
  // the log says where.
  //
  // Escape closes the key help, else the open menu, else the graph view;
  // in an entry being typed in, it leaves the entry (the preview takes the
  // keyboard);
  // otherwise it quits, as a close request does. A quit with unsaved
  // edits writes the autosave first; when that fails the editor stays,
  // shows the interface, and the status line says why ("Error: Unsaved
  // edits nowhere on disk; Escape again quits without them: <cause>"). A
  // second Escape (or close request) with no edit in between then quits;
  // a save elsewhere puts the edits on disk, and then Escape quits at
  // once.
  bool step();
  // Writes unsaved edits to getAutosavePath(); true when no edit is left
  // that is nowhere on disk (there were none, or they were written now).
  // A failure has logged why. For ends the editor cannot refuse: a
  // termination signal, a lost display connection. Writes nothing to the
  // display, so it may run while its connection is gone.
  bool keepUnsavedEdits();

  // The clock, through the player: see show::Player.
  void setTime(double newTime);
  void togglePause();
  double getTime() const;
  bool isPaused() const;
  show::Show& getShow() const;
  show::Player& getPlayer() const { return *player; }

  // Live reload: the show's own file is watched while the editor runs.
  // When it changes on disk and the show has no unsaved edits, it is read
  // again and put in place of the edited show, at the same playhead time;
  // with unsaved edits the show stays and the status line says "Show file
  // changed on disk; it has unsaved edits, so it was not reloaded". The
  // editor's own saves are no change. The resources the show uses reload
  // themselves (kesh/Reloadable.h); the status line names each file that
  // reloaded ("Reloaded data/plasma.fs") or why it could not.

  // Reads the show file at `path` and puts it in place of the edited show,
  // with its title, music and tracks; the clock goes back to 0, and the
  // status line drops what the old show said (it shows what reading the
  // new one logged, if anything). When the file cannot be read, the edited
  // show stays as it is, and the reader's logged error shows in the status
  // line. Unsaved edits of the edited show are written to its autosave
  // first, and the status line ends on "Warning: Unsaved edits of the
  // previous show written to <autosave>"; when that write fails, nothing
  // is loaded and the status line says why ("Error: Unsaved edits nowhere
  // on disk, PATH not loaded; Load Show again loads it without them:
  // <cause>"): a second load of the same path with no edit in between
  // loads it. Loading the edited show's own autosave with unsaved edits
  // writes nothing over it and asks the same way ("Error: Unsaved edits
  // would replace PATH, not loaded; Load Show again loads it without
  // them").
  // True when the new show is in place.
  bool loadShow(const std::string& path);

  // The interface is the book and everything in it; hidden, the show
  // plays full screen. Showing it clears quitAtEnd for good; hiding it
  // closes the timeline's menus and the path popup's menu. The window
  // title follows.
  bool isInterfaceVisible() const;
  void setInterfaceVisible(bool visible);
  // The key table over the editor (F1, the "?" button): showing it shows
  // the interface too; Escape, F1, "?" or a click on it hides it, as does
  // hiding the interface.
  bool isHelpVisible() const;
  void setHelpVisible(bool visible);
  KeyHelpPanel* getHelpPanel() const { return helpPanel.get(); }
  bool willQuitAtEnd() const { return quitAtEnd; }
  // For a player that follows another clock (a sync editor's): the loop
  // no longer ends with the show.
  void keepRunningAtEnd() { quitAtEnd = false; }

  // Writes the show to getSavePath(). The file is replaced only when the
  // whole write succeeds; the show then counts as saved (no "*" in the
  // window title), its path becomes the one written (Save Show is a "save
  // as" when the path entry names another file), and the status line says
  // "Saved PATH". A failure puts the first error the write logged, the
  // cause, in the status line ("Error: Failed to write file x.show: No
  // space left on device"). A save over the show's own file when that
  // file changed on disk since the editor read or wrote it writes nothing
  // and warns "PATH changed on disk since it was read; save again to
  // overwrite it": the next save with no edit in between writes.
  [[nodiscard]] bool saveShow();
  // Where saveShow writes: the show path entry's text; when that is empty,
  // the path the show was read from, or "demo.show" for a show that has
  // none. A path ending ".autosave" is written as a plain show file.
  kesh::Path getSavePath() const;
  // Where unsaved edits go when the editor quits or loads another show:
  // the show's own path (or "demo.show") with ".autosave" appended
  // ("x/demo.show" gives "x/demo.show.autosave"), written as a plain show
  // file whatever the show's own ending; a show read from an autosave
  // keeps its edits in that same file. Opening a show (start-up, "Load
  // Show") whose autosave is newer than the show puts a warning naming it
  // in the status line.
  kesh::Path getAutosavePath() const;

  // Every edit of the show is a step of this history, which lives as long
  // as the editor and is cleared when a show is loaded. undo() and redo()
  // move along it and show the result: the selection of that moment, the
  // show's title and music in their entries (what was typed there and not
  // entered is replaced). False when there is nothing to undo or redo.
  show::History& getHistory() const { return *history; }
  bool undo();
  bool redo();
  // The show differs from its file.
  bool isModified() const;

  // G: the graph view over the timeline, of the effect of the property
  // track clicked last (that property's curves on top), else of the
  // selected effect, else of the timeline's level; G again closes it.
  // False when it is closed afterwards (the effect has no number
  // property).
  bool toggleGraphView();
  CurveView* getCurveView() const { return curveView.get(); }

  UI::Book* getBook() const { return book.get(); }
  UI::Canvas* getPreview() const { return canvas; }
  Timeline* getTimeline() const { return timeline; }
  UI::Entry* getTitleEntry() const { return titleEntry; }
  UI::Entry* getMusicEntry() const { return musicEntry; }
  // The show path: Load Show (or Enter) reads the file it names, Save Show
  // and Ctrl+S write it (getSavePath).
  UI::Entry* getPathEntry() const { return pathEntry; }
  UI::Entry* getNameEntry() const { return nameEntry; }
  // The value of the one selected key as text (a name, words, "x y z", a
  // colour, a number); Enter makes what was typed the key's value as a
  // step of the history, and the tracks follow (a shader's uniforms
  // appear once its "Program" key names the program). A line feed of a
  // text shows and is typed as "\n" (getKeyEntryText). Disabled unless
  // exactly one key is selected.
  UI::Entry* getKeyEntry() const { return keyEntry; }
  // Below it, what the one selected key may name when it is a shader's
  // input (getInputChoices: the canvas, its previous frame, the show's
  // layers, the images) or a "Blend" (the modes), the key's value
  // selected; choosing one sets the key as Enter in the entry does. Empty
  // and disabled for any other key.
  UI::List* getInputList() const { return inputList; }
  // Shows the running time ("1:15.43 / 3:20.00"); while it has the
  // keyboard it holds the time alone for editing, and Enter seeks to the
  // time typed (see TimeText.h for what is accepted).
  UI::Entry* getTimeEntry() const { return timeEntry; }
  // Numbers typed or stepped with their arrows (Up and Down inside), each
  // change one step of the history: the selected effect's start and
  // duration in seconds of its level's time, the one selected key's time
  // in its effect's time and, for a number key, its value (within the
  // property's range). Disabled while they have nothing to show.
  UI::NumberField* getStartField() const { return startField; }
  UI::NumberField* getDurationField() const { return durationField; }
  UI::NumberField* getKeyTimeField() const { return keyTimeField; }
  UI::NumberField* getKeyValueField() const { return keyValueField; }
  // The playhead's frame at getFrameRate(): Enter seeks to the frame
  // typed, the arrows step a frame.
  UI::NumberField* getFrameField() const { return frameField; }
  // The splitter between the preview's row and the timeline: dragging it
  // gives one of them the room the other loses.
  UI::Widget* getSplitter() const { return splitter; }
  // The last error or warning the log received, on every page.
  UI::Label* getStatusLine() const { return statusLine; }
  UI::Popup* getPathPopup() const { return pathPopup; }
  UI::List* getTypeList() const { return typeList; }
  // The show page's render controls.
  RenderPanel* getRenderPanel() const { return renderPanel.get(); }
  // The show page's sync controls: the editor as the sync server of a
  // demo of another engine (SyncPanel.h, RemoteSync.h).
  SyncPanel* getSyncPanel() const { return syncPanel.get(); }
  // The show page's tempo: beats per minute (empty or 0 for no tempo),
  // beats per bar and the first downbeat in seconds. Enter in any of them
  // sets the tempo the three give, as one step; a text that is no such
  // number logs an error and changes nothing.
  UI::Entry* getBpmEntry() const { return bpmEntry; }
  UI::Entry* getBeatsPerBarEntry() const { return beatsPerBarEntry; }
  UI::Entry* getDownbeatEntry() const { return downbeatEntry; }
  // "Detect" analyses the music for its tempo in the background; the label
  // shows the progress and then the result, which "Apply" sets as a step.
  UI::Label* getDetectLabel() const { return detectLabel; }
  UI::Popup* getGridPopup() const { return gridPopup; }

  // The loop region's start (I) or end (O) at the playhead; the other end
  // stays when it leaves a region, else it goes to the show's end (or
  // its start). One step each; false when no region results.
  bool setLoopPoint(bool start);
  // L: playback wraps at the loop region's end while on.
  void toggleLooping();
  bool isLooping() const;
  // M: a marker "Marker N" at the playhead, selected, its name in the
  // effect name entry.
  void addMarker();
  // [ and ]: seeks to the latest marker before the playhead (direction
  // < 0) or the earliest after it; false when there is none.
  bool jumpToMarker(int direction);
  // Up and Down, Page Up and Page Down on the preview with a tempo: to the
  // next (direction > 0) or previous beat, or bar.
  void stepBeats(int direction, bool bars);
  // Shift+Left and Shift+Right on the preview: to the frame before or
  // after the playhead's, at the render's frame rate (a playhead between
  // two frames goes to the one on that side). Frame k starts at k / rate.
  void stepFrames(int direction);
  // The frames per second a render writes, which frame steps follow.
  static unsigned getFrameRate();

  kesh::Signal0<void> musicChangedSignal;

private:
  class LogWatch;
  class ShowFileWatch;

  Editor();
  [[nodiscard]] bool init(kesh::Ptr<show::Show> show);

  static Editor* current;
  void updateTitle();
  // After an undo or a redo: the timeline, the entries, the music.
  void showHistoryMove(bool moved, const std::string& oldMusic);
  // Writes unsaved edits beside the show (getAutosavePath); the show file
  // itself is never touched. True when written; on failure `cause` is the
  // first error the write logged.
  bool writeAutosave(std::string& cause);
  // Escape or a close request: see step().
  void requestQuit();
  // Closes the menu that has the keyboard; false when none is open.
  bool closeOpenMenu();
  // Where the history stands, to tell whether an edit came between two
  // presses that ask for a confirmation.
  std::uint64_t getEditMark() const;
  // A warning in the status line when the show at `path` has an autosave
  // newer than itself.
  void noticeAutosave(const kesh::Path& path);
  void draw();
  // Puts the show's title, music and path into the show page's entries.
  void showShowFields();
  void updateStatusLine();
  // Watches the show's file (none for a show never read from one).
  void watchShowFile();
  // The show file changed on disk.
  int reloadShowFile(const kesh::Path& path);
  void onReloaded(const kesh::Path& path, bool reloaded);
  // After a save: the show file as it stands is the editor's own write.
  void rememberOwnSave();
  // The show's file is there and someone else changed it since the editor
  // read or wrote it.
  bool isShowFileChanged() const;
  // A text of the editor's own in the status line, as if logged (an empty
  // one clears it).
  void noteStatus(const std::string& text);

  // The interface: built once, hidden at first.
  bool buildInterface();
  void buildTimelinePage(UI::Widget& page);
  void buildShowPage(UI::Widget& page);
  void buildAboutPage(UI::Widget& page);
  void updateTimeLabel();
  // Puts the selected key's value into the key entry, unless it is being
  // typed into.
  void updateKeyEntry();
  void enterKeyValue();
  // The number fields follow the selection and the playhead, unless one is
  // being typed in.
  void updateNumberFields();
  void onEffectTimeField(UI::NumberField& field);
  void onKeyTimeField(UI::NumberField& field);
  void onKeyValueField(UI::NumberField& field);
  void onFrameField(UI::NumberField& field);
  void onSplitterBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onSplitterDragged(UI::Widget& widget, const kesh::Vector2& position);
  void onPreviewRowArea(UI::Widget& widget);
  void onTimelineZoom(Timeline& timeline);
  void setKeyValue(show::PropertyKey& key, const std::string& text);
  void onInputChosen(UI::List& list);
  void onTimeEntryFocus(UI::Widget& widget, bool activated);
  // Seeks to the time in the time entry; a text that is no time logs an
  // error (the status line shows it) and changes nothing.
  void seekToTypedTime();

  // The preview's keys, and Enter in the entries (entryActions).
  void onWidgetKey(UI::Widget& widget, GL::Key key, bool pressed);
  // What a chord of the key table does in the editor; the timeline runs
  // those of its own tracks.
  void runKeyCommand(KeyCommand command);
  // Escape: see step().
  void escape();
  // The keyboard to the preview, or on another page to the page.
  void returnKeyboard();
  // Enter in the show page's and the timeline page's entries.
  void enterTitle();
  void enterMusic();
  void enterPath();
  void enterName();
  void showTempoFields();
  void setTypedTempo();
  void onDetect(UI::Button& button);
  void onApplyDetected(UI::Button& button);
  void onGridStep(UI::Popup& popup, unsigned index);
  // Once a frame: the detector's progress or its result in the label.
  void updateDetection();
  void onCreateEffect(UI::Button& button);
  void onHideInterface(UI::Button& button);
  void onHelp(UI::Button& button);
  void onHelpClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onPause(UI::Button& button);
  void onRewind(UI::Button& button);
  void onSave(UI::Button& button);
  void onLoad(UI::Button& button);
  void onZoom(UI::Slider& slider);
  void onPathSelected(UI::Popup& popup, unsigned index);
  void onTimelineTime(Timeline& timeline);
  void onTimelineParent(Timeline& timeline);
  void onTimelineSelection(Timeline& timeline);
  void onEffectMenu(UI::Menu& menu, unsigned index);

  bool onCloseRequest();
  void onResized(unsigned width, unsigned height);
  void onKeyPressed(GL::Key key, bool pressed);

  kesh::Ptr<show::Player> player;
  kesh::Ptr<show::History> history;
  kesh::Ptr<LogWatch> logWatch;
  kesh::Ptr<ShowFileWatch> showWatch;
  std::string shownTitle;
  bool autosaveNoticePending = false;
  // The confirmations a second press gives, each valid while the history
  // stands at the mark it was asked at.
  struct Offer {
    bool given = false;
    std::uint64_t mark = 0;
    std::string path;
  };
  bool isOffered(const Offer& offer, const std::string& path = std::string()) const;
  Offer quitOffer;
  Offer discardOffer;
  Offer overwriteOffer;
  bool quitAtEnd = true;
  bool quit = false;
  kesh::Ptr<UI::Book> book;
  kesh::Ptr<KeyHelpPanel> helpPanel;
  // What Enter does in each entry; the entries are the book's.
  struct EntryAction {
    UI::Entry* entry;
    void (Editor::*enter)();
  };
  std::vector<EntryAction> entryActions;
  UI::Canvas* canvas = nullptr;
  UI::List* typeList = nullptr;
  UI::Popup* pathPopup = nullptr;
  UI::Entry* timeEntry = nullptr;
  UI::Label* statusLine = nullptr;
  UI::Entry* titleEntry = nullptr;
  UI::Entry* musicEntry = nullptr;
  UI::Entry* pathEntry = nullptr;
  UI::Entry* nameEntry = nullptr;
  UI::Entry* bpmEntry = nullptr;
  UI::Entry* beatsPerBarEntry = nullptr;
  UI::Entry* downbeatEntry = nullptr;
  UI::Label* detectLabel = nullptr;
  UI::Button* applyButton = nullptr;
  UI::Popup* gridPopup = nullptr;
  // The running or finished analysis; its result waits for "Apply".
  std::unique_ptr<sound::TempoDetector> detector;
  bool detectionShown = false;
  UI::Entry* keyEntry = nullptr;
  UI::NumberField* startField = nullptr;
  UI::NumberField* durationField = nullptr;
  UI::NumberField* keyTimeField = nullptr;
  UI::NumberField* keyValueField = nullptr;
  UI::NumberField* frameField = nullptr;
  UI::Slider* zoomSlider = nullptr;
  UI::Widget* splitter = nullptr;
  UI::Layout* pageRows = nullptr;
  UI::Layout* previewRow = nullptr;
  UI::Layout* creationColumn = nullptr;
  // The preview row's share of the page's height, set by the splitter and
  // kept as the window's size changes; 0 until it is dragged (the rows
  // share the page equally).
  float previewShare = 0.f;
  // The distance from the pointer to the preview row's bottom while the
  // splitter is dragged.
  float splitterGrab = 0.f;
  UI::List* inputList = nullptr;
  // Set while the list is filled: its selection then changes no key.
  bool fillingInputList = false;
  // The key and the text the key entry shows; compared, never followed.
  const void* shownKey = nullptr;
  std::string shownKeyText;
  Timeline* timeline = nullptr;
  // Stands over the timeline: goes before the book.
  kesh::Ptr<CurveView> curveView;
  // Points at widgets of the show page: goes before the book.
  kesh::Ptr<RenderPanel> renderPanel;
  // Points at widgets of the show page and at the timeline: goes before
  // the book.
  kesh::Ptr<SyncPanel> syncPanel;
};

}  // namespace tovel::editor
