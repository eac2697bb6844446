#pragma once

#include <tovel/show/SyncClient.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovel::show {

class Effect;
class FloatProperty;
class Player;

// A player that follows a sync editor (`--sync HOST[:PORT]`): its show's
// time, and the keys of every float property of its show, come from the
// editor. The tracks it asks for are named "EFFECT:PROPERTY", so that an
// editor groups them by effect.
//
// A Tovel editor, told by the reserved first track PLAYER_TRACK, sends
// each property's keys whole and exactly (times, modes, tangents) and its
// playhead to the microsecond (SyncProtocol.h). A stock editor drives the
// same properties by rows: row = show seconds x bpm / 60 x rows per beat,
// at the show's tempo (120 bpm without one), its keys the four shapes it
// has; this player then reports its row as it plays.
//
// Never waits: a lost or refused connection is tried again every second,
// and the keys received last stay meanwhile. The properties' keys change
// outside any history (what is followed is not an edit).
class PlayerSync : private sync::SyncClient::Listener {
public:
  PlayerSync(Player& player, const std::string& host, std::uint16_t port, unsigned rowsPerBeat = 8);
  ~PlayerSync() override;

  // Once per frame, after the clock was read and before the show
  // advances.
  void step();
  bool isConnected() const { return client && client->isGreeted() && !client->isClosed(); }
  // The editor speaks the extension: it is a Tovel editor.
  bool isFollowingTovel() const { return tovelEditor; }

  // The track names a show's float properties go by, in tree order.
  static std::vector<std::string> getTrackNames(Effect& root);

private:
  void editorGreeted() override;
  void keySet(std::uint32_t track, const sync::RowKey& key) override;
  void keyDeleted(std::uint32_t track, std::uint32_t row) override;
  void rowSet(std::uint32_t row) override;
  void pauseSet(bool paused) override;
  void trackKeysSet(std::uint32_t track, const std::vector<sync::ExactKey>& keys) override;
  void timeSet(double seconds) override;

  FloatProperty* findTrack(std::uint32_t index) const;
  // Puts a stock editor's rows of a track into its property.
  void applyRows(std::uint32_t index);
  double getRowRate() const;
  void follow(double time, double tolerance);

  Player& player;
  std::string host;
  std::uint16_t port;
  unsigned rowsPerBeat;
  std::unique_ptr<sync::SyncClient> client;
  std::chrono::steady_clock::time_point retryAt{};
  // By track index; entry 0 is PLAYER_TRACK.
  std::vector<std::string> names;
  std::vector<std::vector<sync::RowKey>> rows;
  bool tovelEditor = false;
  std::uint32_t lastRow = 0;
};

}  // namespace tovel::show
