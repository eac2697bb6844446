#pragma once

#include <kesh/Trackable.h>
#include <tovel/show/SyncProtocol.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tovel::UI {
class Button;
class Entry;
class Label;
class Layout;
}  // namespace tovel::UI

namespace tovel::show {
class PlayerSync;
}

namespace tovel::editor {

class Editor;
class RemoteSync;

// The show page's sync controls: "Listen for Demos" switches the sync
// server (RemoteSync) on and off ("Stop Listening" while on), the rows
// per beat button steps through 1, 2, 4, 8 and 16, and "Export Tracks"
// writes the remote tracks' `.track` files under the base the entry
// names. The label below says what the server does.
class SyncPanel : public kesh::Trackable {
public:
  SyncPanel(Editor& editor, UI::Layout& column);
  ~SyncPanel() override;

  // Listens on `address` at `port`, first stopping a server already on;
  // false when it cannot (the label and the log say why).
  bool start(const std::string& address, std::uint16_t port);
  void stop();
  // Makes this editor's player follow the sync editor at host:port
  // (show::PlayerSync), in place of listening; false for a host that is no
  // address.
  bool follow(const std::string& host, std::uint16_t port);
  show::PlayerSync* getFollower() const { return follower.get(); }
  // Once per editor frame, after the clock was read.
  void step();

  RemoteSync* getSync() const { return sync.get(); }
  unsigned getRowsPerBeat() const { return rowsPerBeat; }
  void setRowsPerBeat(unsigned rows);

  UI::Button* getListenButton() const { return listenButton; }
  UI::Button* getRowsButton() const { return rowsButton; }
  UI::Button* getExportButton() const { return exportButton; }
  UI::Entry* getBaseEntry() const { return baseEntry; }
  UI::Label* getStateLabel() const { return stateLabel; }

private:
  void onListen(UI::Button& button);
  void onRows(UI::Button& button);
  void onExport(UI::Button& button);
  void showState();

  Editor& editor;
  std::unique_ptr<RemoteSync> sync;
  std::unique_ptr<show::PlayerSync> follower;
  std::string address = "127.0.0.1";
  std::uint16_t port = show::sync::DEFAULT_PORT;
  unsigned rowsPerBeat = 8;
  // Said in place of the state until `noteEnd`: why listening failed
  // (until the next switch), or what an export wrote (a few seconds).
  std::string note;
  std::chrono::steady_clock::time_point noteEnd;
  UI::Button* listenButton = nullptr;
  UI::Button* rowsButton = nullptr;
  UI::Button* exportButton = nullptr;
  UI::Entry* baseEntry = nullptr;
  UI::Label* stateLabel = nullptr;
};

}  // namespace tovel::editor
