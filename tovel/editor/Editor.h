#pragma once

#include <kesh/Ptr.h>
#include <kesh/Signal.h>
#include <kesh/Singleton.h>
#include <tovel/GL/Key.h>

#include <string>

namespace tovel::UI {
class Book;
class Button;
class Canvas;
class Entry;
class Label;
class List;
class Menu;
class Popup;
class Slider;
class Widget;
}  // namespace tovel::UI

namespace tovel::show {
class Player;
class Show;
}  // namespace tovel::show

namespace tovel::editor {

class RenderPanel;
class Timeline;

// The demo system's main loop and authoring tool. Drives a player (the
// show, its clock and its music), draws the show full screen or, once Tab
// shows the interface, the editor around a preview.
class Editor : public kesh::Singleton<Editor>, public kesh::Trackable {
public:
  ~Editor() override;

  // Loads the named show (an empty name makes a new one) and sets up the
  // editor with its clock paused at 0 and its interface hidden. True at
  // once when an editor exists; false when the show cannot be found or no
  // effect type exists.
  [[nodiscard]] static bool create(const std::string& showName);
  // As create(showName), for a show already read (from a path given on the
  // command line); the editor takes it.
  [[nodiscard]] static bool create(kesh::Ptr<show::Show> show);

  // Runs until the user quits, the window closes, or the show ends while
  // the interface has never been shown.
  void run();
  // One frame of the loop; false when the loop ends (quit, the window
  // closed, or the show ended while the interface was never shown).
  bool step();

  // The clock, through the player: see show::Player.
  void setTime(double newTime);
  void togglePause();
  double getTime() const;
  bool isPaused() const;
  show::Show& getShow() const;
  show::Player& getPlayer() const { return *player; }

  // Reads the show file at `path` and puts it in place of the edited show,
  // with its title, music and tracks; the clock goes back to 0. When the
  // file cannot be read, the edited show stays as it is, and the reader's
  // logged error shows in the status line. True when the new show is in
  // place.
  bool loadShow(const std::string& path);

  // The interface is the book and everything in it; hidden, the show
  // plays full screen. Showing it clears quitAtEnd for good; hiding it
  // closes the timeline's menus and the path popup's menu. The window
  // title follows.
  bool isInterfaceVisible() const;
  void setInterfaceVisible(bool visible);
  bool willQuitAtEnd() const { return quitAtEnd; }

  // Writes the show to the path it was read from, or "demo.show" for a
  // show that has none. The file is replaced only when the whole write
  // succeeds.
  [[nodiscard]] bool saveShow();

  UI::Book* getBook() const { return book.get(); }
  UI::Canvas* getPreview() const { return canvas; }
  Timeline* getTimeline() const { return timeline; }
  UI::Entry* getTitleEntry() const { return titleEntry; }
  UI::Entry* getMusicEntry() const { return musicEntry; }
  UI::Entry* getPathEntry() const { return pathEntry; }
  UI::Entry* getNameEntry() const { return nameEntry; }
  UI::Label* getTimeLabel() const { return timeLabel; }
  // The last error or warning the log received, on every page.
  UI::Label* getStatusLine() const { return statusLine; }
  UI::Popup* getPathPopup() const { return pathPopup; }
  UI::List* getTypeList() const { return typeList; }
  // The show page's render controls.
  RenderPanel* getRenderPanel() const { return renderPanel.get(); }

  kesh::Signal0<void> musicChangedSignal;

private:
  class LogWatch;

  Editor();
  [[nodiscard]] bool init(kesh::Ptr<show::Show> show);
  void updateTitle();
  void draw();
  // Puts the show's title, music and path into the show page's entries.
  void showShowFields();
  void updateStatusLine();

  // The interface: built once, hidden at first.
  bool buildInterface();
  void buildTimelinePage(UI::Widget& page);
  void buildShowPage(UI::Widget& page);
  void buildAboutPage(UI::Widget& page);
  void updateTimeLabel();

  void onWidgetKey(UI::Widget& widget, GL::Key key, bool pressed);
  void onCreateEffect(UI::Button& button);
  void onMaali(UI::Button& button);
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
  kesh::Ptr<LogWatch> logWatch;
  bool quitAtEnd = true;
  bool quit = false;
  kesh::Ptr<UI::Book> book;
  UI::Canvas* canvas = nullptr;
  UI::List* typeList = nullptr;
  UI::Popup* pathPopup = nullptr;
  UI::Label* timeLabel = nullptr;
  UI::Label* statusLine = nullptr;
  UI::Entry* titleEntry = nullptr;
  UI::Entry* musicEntry = nullptr;
  UI::Entry* pathEntry = nullptr;
  UI::Entry* nameEntry = nullptr;
  Timeline* timeline = nullptr;
  // Points at widgets of the show page: goes before the book.
  kesh::Ptr<RenderPanel> renderPanel;
};

}  // namespace tovel::editor
