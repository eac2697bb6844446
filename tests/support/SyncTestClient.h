#pragma once

// A demo's end of the sync protocol as a test drives it, written from the
// protocol's description alone: raw bytes over a loopback TCP socket,
// integers unsigned 32-bit big-endian, floats as their IEEE-754 bits.
// Reads never wait, so a test runs the editor's frames while it waits on
// what arrived.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// Encoders of the protocol's commands, for sending and for expectations.
Bytes u32be(std::uint32_t value);
Bytes greetingBytes();  // "hello, synctracker!"
Bytes answerBytes();    // "hello, demo!"
Bytes getTrackBytes(const std::string& name);
Bytes setRowBytes(std::uint32_t row);
Bytes setKeyBytes(std::uint32_t track, std::uint32_t row, float value, std::uint8_t interpolation);
Bytes deleteKeyBytes(std::uint32_t track, std::uint32_t row);
Bytes pauseBytes(bool paused);
Bytes operator+(Bytes a, const Bytes& b);
// One command from the editor, read back: SET_KEY (0) fills track, row,
// value and interpolation; DELETE_KEY (1) track and row; SET_ROW (3) row;
// PAUSE (4) paused; SAVE_TRACKS (5) nothing.
struct EditorCommand {
  std::uint8_t command = 0;
  std::uint32_t track = 0, row = 0;
  float value = 0.f;
  std::uint8_t interpolation = 0;
  bool paused = false;
};
// The whole commands in `bytes`; a command the protocol does not have, or
// one cut short, ends the list.
std::vector<EditorCommand> readCommands(const Bytes& bytes);
// "00 01 ff" for diagnostics.
std::string hex(const Bytes& bytes);

class SyncTestClient {
public:
  SyncTestClient() = default;
  ~SyncTestClient();
  SyncTestClient(const SyncTestClient&) = delete;
  SyncTestClient& operator=(const SyncTestClient&) = delete;

  // Connects to 127.0.0.1:port; false when nothing listens there.
  bool connect(std::uint16_t port);
  void send(const Bytes& bytes);
  // Reads whatever arrived into received(); notes the editor closing.
  void read();
  // Everything received since connecting.
  const Bytes& received() const { return data; }
  // The bytes after the first `from`.
  Bytes receivedFrom(std::size_t from) const;
  bool isClosedByPeer() const { return peerClosed; }
  void close();

private:
  int fd = -1;
  Bytes data;
  bool peerClosed = false;
};

}  // namespace test
