/*
 * Encodes the demo's side of the protocol, decodes the editor's commands and carries both over a
 * loopback socket. The encoders build on u32be and operator+, so a whole message is one
 * expression. The client connects first, then sends; read() appends what has arrived to a buffer
 * that stays until the next successful connect. A descriptor of -1 means not connected, and
 * sending and reading then do nothing.
 */
#include "SyncTestClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace test {

// Shifts rather than copies memory, so the host's byte order does not matter: 0x01020304 gives 01
// 02 03 04.
Bytes u32be(std::uint32_t value) {
  return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace {
Bytes text(const char* s) {
  return Bytes(s, s + std::strlen(s));
}
}  // namespace

Bytes greetingBytes() {
  return text("hello, synctracker!");
}
Bytes answerBytes() {
  return text("hello, demo!");
}
Bytes getTrackBytes(const std::string& name) {
  // The length goes before the name and no terminator follows: "ab" becomes 02 00 00 00 02 61 62.
  return Bytes{2} + u32be(std::uint32_t(name.size())) + Bytes(name.begin(), name.end());
}
Bytes setRowBytes(std::uint32_t row) {
  return Bytes{3} + u32be(row);
}
Bytes setKeyBytes(std::uint32_t track, std::uint32_t row, float value, std::uint8_t interpolation) {
  std::uint32_t bits;
  // Copies the bit pattern instead of converting the number: 1.0f is sent as 3f 80 00 00.
  std::memcpy(&bits, &value, 4);
  return Bytes{0} + u32be(track) + u32be(row) + u32be(bits) + Bytes{interpolation};
}
Bytes deleteKeyBytes(std::uint32_t track, std::uint32_t row) {
  return Bytes{1} + u32be(track) + u32be(row);
}
Bytes pauseBytes(bool paused) {
  return Bytes{4, std::uint8_t(paused ? 1 : 0)};
}

std::vector<EditorCommand> readCommands(const Bytes& bytes) {
  std::vector<EditorCommand> commands;
  std::size_t at = 0;
  auto u32 = [&](std::size_t from) {
    return std::uint32_t(bytes[from]) << 24 | std::uint32_t(bytes[from + 1]) << 16 |
           std::uint32_t(bytes[from + 2]) << 8 | std::uint32_t(bytes[from + 3]);
  };
  // Whole sizes by command number, the command byte included: 14 is 1 + 4 + 4 + 4 + 1 for SET_KEY.
  // Number 2 is not read here, so its 0 is a filler.
  const std::size_t sizes[] = {14, 9, 0, 5, 2, 1};
  while (at < bytes.size()) {
    const std::uint8_t op = bytes[at];
    // The range test must come before the table lookup. Refusing 2 also keeps the loop from
    // advancing by 0 for ever, and the length test lets the reads below go without checks.
    if (op > 5 || op == 2 || bytes.size() - at < sizes[op])
      break;
    EditorCommand c;
    c.command = op;
    if (op == 0 || op == 1) {
      c.track = u32(at + 1);
      c.row = u32(at + 5);
    }
    if (op == 0) {
      const std::uint32_t bits = u32(at + 9);
      std::memcpy(&c.value, &bits, 4);
      c.interpolation = bytes[at + 13];
    }
    if (op == 3)
      c.row = u32(at + 1);
    if (op == 4)
      c.paused = bytes[at + 1] != 0;
    commands.push_back(c);
    at += sizes[op];
  }
  return commands;
}

std::string hex(const Bytes& bytes) {
  std::string out;
  // Two digits, a space and the terminator fill this exactly.
  char two[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x ", unsigned(b));
    out += two;
  }
  return out;
}

SyncTestClient::~SyncTestClient() {
  close();
}

bool SyncTestClient::connect(std::uint16_t port) {
  // Lets one client be connected again without leaking its old descriptor.
  close();
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A listening socket completes the handshake itself: this returns at
  // once, before the editor's frame accepts it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close();
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  data.clear();
  peerClosed = false;
  return true;
}

void SyncTestClient::send(const Bytes& bytes) {
  std::size_t sent = 0;
  // One call may take only part of the bytes, so it goes on from where that ended. A full socket
  // buffer is retried at once, which spins until the peer reads; other errors drop the rest.
  while (fd >= 0 && sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the test
    // program.
    const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put > 0)
      sent += std::size_t(put);
    else if (put < 0 && errno != EAGAIN && errno != EINTR)
      return;
  }
}

void SyncTestClient::read() {
  std::uint8_t chunk[4096];
  while (fd >= 0) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      data.insert(data.end(), chunk, chunk + got);
      continue;
    }
    // Zero bytes means the peer closed in order; a hard error such as a reset counts as closed
    // too. EAGAIN only means that nothing more is there yet.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      peerClosed = true;
    return;
  }
}

Bytes SyncTestClient::receivedFrom(std::size_t from) const {
  return from >= data.size() ? Bytes() : Bytes(data.begin() + std::ptrdiff_t(from), data.end());
}

void SyncTestClient::close() {
  if (fd >= 0)
    ::close(fd);
  // Makes a second close, as from the destructor, do nothing.
  fd = -1;
}

}  // namespace test
