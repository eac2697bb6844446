#pragma once

#include <tovel/show/SyncProtocol.h>

#include <kesh/TcpSocket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovel::show::sync {

// A demo's end of the sync protocol, as a Tovel player speaks it: connects
// without waiting, greets, asks for tracks and reads the editor's
// commands, the extension's among them (SyncProtocol.h). Like any client
// it closes the connection on a command it does not know, and it drops
// an editor that breaks the protocol, with a warning; a closed client
// stays closed (a new one connects again).
class SyncClient {
public:
  // What the editor sent, handled within poll().
  class Listener {
  public:
    virtual ~Listener() = default;
    // The editor answered the greeting.
    virtual void editorGreeted() {}
    virtual void keySet(std::uint32_t track, const RowKey& key) = 0;
    virtual void keyDeleted(std::uint32_t track, std::uint32_t row) = 0;
    virtual void rowSet(std::uint32_t row) = 0;
    virtual void pauseSet(bool paused) = 0;
    virtual void saveAsked() {}
    virtual void trackKeysSet(std::uint32_t track, const std::vector<ExactKey>& keys) = 0;
    virtual void timeSet(double seconds) = 0;
  };

  // Starts connecting; null after logging why (no such address).
  [[nodiscard]] static std::unique_ptr<SyncClient> connect(const std::string& host, std::uint16_t port,
                                                          Listener& listener);
  ~SyncClient();

  // Sends what is queued, reads and handles what arrived; never waits.
  void poll();
  bool isGreeted() const { return greeted; }
  // The connection failed, closed, or was dropped.
  bool isClosed() const { return closed; }

  // Queued, and sent once the connection is open; tracks are numbered in
  // the order asked for, from 0.
  void askTrack(const std::string& name);
  void setRow(std::uint32_t row);

private:
  SyncClient(std::unique_ptr<kesh::TcpSocket> socket, Listener& listener);
  void drop(const char* why);
  bool handleInput();

  std::unique_ptr<kesh::TcpSocket> socket;
  Listener& listener;
  bool greeted = false;
  bool closed = false;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
};

}  // namespace tovel::show::sync
