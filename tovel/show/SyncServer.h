#pragma once

#include <tovel/show/SyncProtocol.h>

#include <kesh/TcpSocket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovel::show::sync {

// The editor's end of the sync protocol: listens for a demo, greets it,
// reads its requests and queues the editor's commands, all without
// waiting. One demo at a time: a new connection replaces the one before
// (a restarted demo often connects before its old stream is seen to
// close). A demo that breaks the protocol (a wrong greeting, an unknown
// command, a name longer than MAX_NAME_LENGTH, more than MAX_TRACKS
// tracks) is disconnected with a warning; nothing it sent changes the
// editor's tracks beyond asking for them.
class SyncServer {
public:
  static constexpr std::size_t MAX_NAME_LENGTH = 1024;
  static constexpr std::size_t MAX_TRACKS = 4096;
  // What one poll reads at most, so that a flood costs a frame little.
  static constexpr std::size_t READ_LIMIT = 1 << 20;
  // Commands the demo has not read yet, at most; past that it is dropped.
  static constexpr std::size_t MAX_PENDING = 64u << 20;

  // What the demo asked for, handled within poll().
  class Listener {
  public:
    virtual ~Listener() = default;
    // A greeted demo; it asks for its tracks again.
    virtual void demoConnected() {}
    virtual void demoDisconnected() {}
    // The demo asked for track `index` (numbered from 0 in the order of
    // the demo's first request) named `name`. The listener answers with
    // setKey() for every key the track has.
    virtual void trackRequested(std::uint32_t index, const std::string& name) = 0;
    // The demo's row changed while it plays or is scrubbed.
    virtual void rowRequested(std::uint32_t row) = 0;
  };

  // Listens on `address` (loopback unless asked otherwise) at `port`
  // (0: the system chooses); null after logging why.
  [[nodiscard]] static std::unique_ptr<SyncServer> open(const std::string& address, std::uint16_t port,
                                                       Listener& listener);
  ~SyncServer();

  // Accepts, reads and handles what arrived, and sends what is queued.
  // Once per frame; never waits.
  void poll();
  // A greeted demo is there.
  bool isConnected() const { return client && greeted; }
  std::uint16_t getPort() const;
  // The tracks the connected demo asked for, by index.
  const std::vector<std::string>& getTrackNames() const { return names; }
  // The index of the track of that name the demo asked for, or -1.
  long findTrack(const std::string& name) const;

  // Queued for the connected, greeted demo and sent by poll(); nothing
  // without one.
  void setKey(std::uint32_t track, const RowKey& key);
  void deleteKey(std::uint32_t track, std::uint32_t row);
  void setRow(std::uint32_t row);
  void setPaused(bool paused);
  void saveTracks();
  // The extension's commands (SyncProtocol.h), for a Tovel player only.
  void setTrackKeys(std::uint32_t track, const std::vector<ExactKey>& keys);
  void setTime(double seconds);

private:
  SyncServer(std::unique_ptr<kesh::TcpListener> listener, Listener& handler);
  void drop(const char* why);
  // Handles the whole commands at the front of `input`; false when the
  // demo broke the protocol (it was dropped).
  bool handleInput();
  void flush();

  std::unique_ptr<kesh::TcpListener> listener;
  Listener& handler;
  std::unique_ptr<kesh::TcpSocket> client;
  bool greeted = false;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::vector<std::string> names;
};

}  // namespace tovel::show::sync
