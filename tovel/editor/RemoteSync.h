#pragma once

#include <tovel/show/SyncServer.h>

#include <kesh/Trackable.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovel::show {
class FloatProperty;
class RemoteEffect;
class Show;
}  // namespace tovel::show

namespace tovel::editor {

class Editor;

// The editor as the sync server of a demo of another engine. The tracks
// the demo asks for are the number tracks of the show's "remote" effect
// (show::RemoteEffect, made at the top level when first needed), which
// the timeline, the history, the clipboard and the curve editor treat as
// any effect's; the show file keeps them.
//
// Rows: row = show seconds x bpm / 60 x rows per beat, with the show's
// tempo (120 bpm while it has none). A key goes to the demo on its
// nearest whole row; of keys on one row the last counts, as it does in
// the show at that moment. A step, linear, smooth or ramp key goes as it
// is; a key of any other mode (the eases, a Bezier segment) has no such
// shape on the wire and goes as linear keys on each of its segment's
// rows, at the values the show has there.
//
// Each frame (step) the tracks are compared with what the demo was sent
// and only the difference goes out (SET_KEY, DELETE_KEY), whatever made
// it: an edit, a drag, an undo, a paste, a reload. A seek of the playhead
// (not the clock's own running) sends SET_ROW, a pause or a resume sends
// PAUSE, and the demo's SET_ROW moves the playhead (while playing, only
// when the demo strays more than a quarter second from it, so that the
// music does not stutter).
//
// A Tovel player (show::PlayerSync) asks first for the reserved track
// show::sync::PLAYER_TRACK. Its other tracks are then the float
// properties of the edited show ("EFFECT:PROPERTY"), not remote tracks:
// each goes whole, at its exact key times, modes and tangents, as the
// extension's TRACK_KEYS whenever it changes, and the playhead as
// SET_TIME on a seek, on every move while paused, and once a second while
// playing.
class RemoteSync : public kesh::Trackable, private show::sync::SyncServer::Listener {
public:
  static constexpr unsigned DEFAULT_ROWS_PER_BEAT = 8;
  static constexpr double DEFAULT_BPM = 120.0;
  // The most rows one segment of a mode without a wire shape is baked into.
  static constexpr std::uint32_t MAX_BAKED_ROWS = 1u << 16;

  // Listens on `address` at `port`; null after logging why.
  [[nodiscard]] static std::unique_ptr<RemoteSync> open(Editor& editor, const std::string& address,
                                                        std::uint16_t port);
  ~RemoteSync() override;

  // Once per editor frame, before the show advances; never waits.
  void step();

  unsigned getRowsPerBeat() const { return rowsPerBeat; }
  // 1 to 64.
  void setRowsPerBeat(unsigned rows);
  // Rows per second at the show's tempo.
  double getRowRate() const;
  double getRowTime(std::uint32_t row) const { return double(row) / getRowRate(); }
  // The whole row a show time lies on (times before 0 give row 0).
  std::uint32_t getRow(double time) const;

  // Rows per second of a show at its tempo.
  static double getRowRate(const show::Show& show, unsigned rowsPerBeat);
  // The keys of a track as the demo sees them, by row, at `rowRate` rows
  // per second.
  static std::vector<show::sync::RowKey> getRowKeys(const show::FloatProperty& track, double rowRate);
  std::vector<show::sync::RowKey> getRowKeys(const show::FloatProperty& track) const {
    return getRowKeys(track, getRowRate());
  }
  // The show's remote tracks, made when `create` asks and there is none.
  static show::RemoteEffect* findRemoteEffect(show::Show& show, bool create);
  show::RemoteEffect* findRemoteEffect(bool create) const;

  // Writes `BASE_TRACKNAME.track` for every remote track of the show;
  // BASE may hold folders. The number of files written, or -1 after
  // logging why a file could not be written.
  static long exportTracks(show::Show& show, unsigned rowsPerBeat, const std::string& base);
  // As the above for the edited show, and asks the demo to save its own.
  long exportTracks(const std::string& base);

  show::sync::SyncServer& getServer() const { return *server; }
  std::string describe() const;

private:
  explicit RemoteSync(Editor& editor);

  void demoConnected() override;
  void demoDisconnected() override;
  void trackRequested(std::uint32_t index, const std::string& name) override;
  void rowRequested(std::uint32_t row) override;
  // Sends what differs between what the demo holds of a track and the
  // track's keys now.
  void sendChanges(std::uint32_t index);
  void onTimeChanged();
  // The timeline shows the new tracks when it stands where they appear.
  void showNewTracks();

  Editor& editor;
  std::unique_ptr<show::sync::SyncServer> server;
  unsigned rowsPerBeat = DEFAULT_ROWS_PER_BEAT;
  // What the demo holds, per track it asked for, by row.
  std::vector<std::vector<show::sync::RowKey>> sent;
  // The other end is a Tovel player: what it holds, per track, exactly.
  bool player = false;
  std::vector<std::optional<std::vector<show::sync::ExactKey>>> sentExact;
  double lastTimeSent = -1.0;
  double timeSentAt = 0.0;
  // The edited show's float property a player's track names, or null.
  show::FloatProperty* findPlayerTrack(const std::string& name) const;
  static std::vector<show::sync::ExactKey> getExactKeys(const show::FloatProperty& track);
  void sendPlayerChanges(std::uint32_t index);
  void sendTime();
  std::uint32_t lastRow = 0;
  bool lastPaused = true;
  bool seeked = false;
  bool followingDemo = false;
  bool tracksAdded = false;
};

}  // namespace tovel::editor
