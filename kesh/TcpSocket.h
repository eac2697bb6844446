#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kesh {

// A TCP stream over IPv4 whose every call returns at once: a frame loop
// reads and writes what the network has ready and never waits on it.
// Owns its descriptor and closes it when destroyed.
class TcpSocket {
public:
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Starts connecting to `host` (a dotted IPv4 address or "localhost")
  // and returns while the connection is under way; isConnected() tells
  // when it is open. Null after logging why for a host that is no such
  // address or a socket the system refuses.
  [[nodiscard]] static std::unique_ptr<TcpSocket> connect(const std::string& host, std::uint16_t port);

  // Whether the stream is open for reading and writing; false while a
  // connection is still under way, and for good once it failed or closed.
  bool isConnected();
  bool isClosed() const { return closed; }

  // Appends to `into` what has arrived, at most `limit` bytes. False once
  // the peer closed the stream or it failed (the socket is then closed);
  // nothing arrived yet is no failure.
  bool receive(std::vector<std::uint8_t>& into, std::size_t limit);
  // Sends what the network takes of `pending` and erases that from its
  // front; false, and the socket closed, when the stream failed.
  bool send(std::vector<std::uint8_t>& pending);
  void close();

private:
  friend class TcpListener;
  TcpSocket(int fd, bool connecting) : fd(fd), connecting(connecting) {}

  int fd;
  bool connecting;
  bool closed = false;
};

// Accepts TCP connections on one IPv4 address and port, without waiting.
class TcpListener {
public:
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on `address` (dotted IPv4, "localhost", or "0.0.0.0" for
  // every interface) at `port` (0 lets the system choose one). Null after
  // logging "Cannot listen on ADDRESS:PORT: CAUSE".
  [[nodiscard]] static std::unique_ptr<TcpListener> open(const std::string& address, std::uint16_t port);

  // The next waiting connection, open; null when none waits.
  [[nodiscard]] std::unique_ptr<TcpSocket> accept();
  std::uint16_t getPort() const { return port; }

private:
  TcpListener(int fd, std::uint16_t port) : fd(fd), port(port) {}
  int fd;
  std::uint16_t port;
};

// Reads "HOST", "HOST:PORT" or "PORT" as an IPv4 address (dotted, or
// "localhost") and a port from 1 to 65535; the parts not given keep what
// `host` and `port` hold. False, and both untouched, for any other text.
bool parseHostPort(const std::string& text, std::string& host, std::uint16_t& port);

}  // namespace kesh
