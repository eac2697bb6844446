/*
 * Carries bytes over IPv4 TCP without waiting: sockets are made non-blocking, so a caller polls
 * them repeatedly. An outgoing connection may still be under way when its socket is handed back;
 * receive and send first ask isConnected, which settles the outcome, and do nothing until then.
 * The listener hands out sockets that are connected from the start. Failure or the peer's end of
 * stream closes a socket for good, and later calls on it return false.
 */
#include <kesh/TcpSocket.h>

#include <kesh/Log.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kesh {

namespace {

// Takes dotted IPv4 or exactly "localhost"; no name is looked up, so this cannot stall on a
// resolver.
bool toAddress(const std::string& host, std::uint16_t port, sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const std::string dotted = host == "localhost" ? std::string("127.0.0.1") : host;
  return ::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) == 1;
}

// Non-blocking, closed on exec, without delaying small writes: a frame's
// few commands go out at once.
int makeSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

TcpSocket::~TcpSocket() {
  close();
}

// Null means a failure known at once. A refusal that arrives later shows up as false from
// isConnected, receive or send.
std::unique_ptr<TcpSocket> TcpSocket::connect(const std::string& host, std::uint16_t port) {
  sockaddr_in address;
  if (!toAddress(host, port, address)) {
    Log::error("Cannot connect to %s:%u: not an IPv4 address", host.c_str(), unsigned(port));
    return nullptr;
  }
  int fd = makeSocket();
  if (fd < 0) {
    Log::error("Cannot connect to %s:%u: %s", host.c_str(), unsigned(port), std::strerror(errno));
    return nullptr;
  }
  bool connecting = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      Log::error("Cannot connect to %s:%u: %s", host.c_str(), unsigned(port), std::strerror(errno));
      ::close(fd);
      return nullptr;
    }
    connecting = true;
  }
  return std::unique_ptr<TcpSocket>(new TcpSocket(fd, connecting));
}

// False means either still connecting or closed; receive and send tell the two apart by testing
// closed afterwards.
bool TcpSocket::isConnected() {
  if (closed)
    return false;
  if (connecting) {
    int error = 0;
    socklen_t size = sizeof error;
    // Writable means the connection's outcome is known; SO_ERROR says which.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      close();
      return false;
    }
    // SO_ERROR is also 0 while the handshake is still running, so only a known peer address proves
    // the connection stands.
    sockaddr_in peer;
    socklen_t peerSize = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      return false;
    connecting = false;
  }
  return true;
}

// Appends at most limit bytes to into. True with nothing appended means no data yet; false means
// the socket is closed, though bytes read earlier in the same call stay in into.
bool TcpSocket::receive(std::vector<std::uint8_t>& into, std::size_t limit) {
  if (closed)
    return false;
  if (connecting && !isConnected())
    return !closed;
  std::uint8_t chunk[4096];
  while (limit > 0) {
    const std::size_t wanted = limit < sizeof chunk ? limit : sizeof chunk;
    const ssize_t got = ::recv(fd, chunk, wanted, 0);
    if (got > 0) {
      into.insert(into.end(), chunk, chunk + got);
      limit -= std::size_t(got);
      continue;
    }
    // An interrupted call counts as "nothing now" too: the next poll tries again.
    if (got < 0 && wouldBlock(errno))
      return true;
    close();
    return false;
  }
  return true;
}

// Sends what the system accepts now and leaves the rest at the front of pending for the next call,
// so true does not mean that everything went out.
bool TcpSocket::send(std::vector<std::uint8_t>& pending) {
  if (closed)
    return false;
  if (connecting && !isConnected())
    return !closed;
  std::size_t sent = 0;
  while (sent < pending.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    const ssize_t put = ::send(fd, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
    if (put > 0) {
      sent += std::size_t(put);
      continue;
    }
    if (put < 0 && wouldBlock(errno))
      break;
    close();
    return false;
  }
  pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(sent));
  return true;
}

void TcpSocket::close() {
  // A second ::close could hit an unrelated file that has since been given the same descriptor
  // number.
  if (closed)
    return;
  ::close(fd);
  closed = true;
}

TcpListener::~TcpListener() {
  ::close(fd);
}

std::unique_ptr<TcpListener> TcpListener::open(const std::string& host, std::uint16_t port) {
  sockaddr_in address;
  if (!toAddress(host, port, address)) {
    Log::error("Cannot listen on %s:%u: not an IPv4 address", host.c_str(), unsigned(port));
    return nullptr;
  }
  int fd = makeSocket();
  if (fd < 0) {
    Log::error("Cannot listen on %s:%u: %s", host.c_str(), unsigned(port), std::strerror(errno));
    return nullptr;
  }
  // A restarted editor takes its port back at once, while the last
  // session's connections linger in TIME_WAIT.
  int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    Log::error("Cannot listen on %s:%u: %s", host.c_str(), unsigned(port), std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  // Port 0 lets the system choose a free port; reading the address back gives the listener the
  // real number.
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  return std::unique_ptr<TcpListener>(new TcpListener(fd, port));
}

// Null when no client is waiting as well as on error. Accepted sockets do not inherit the
// listener's non-blocking mode on Linux, hence the flags.
std::unique_ptr<TcpSocket> TcpListener::accept() {
  int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0)
    return nullptr;
  int on = 1;
  (void)::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return std::unique_ptr<TcpSocket>(new TcpSocket(client, false));
}

// Accepts "host:port", a port alone or a host alone; the part left out keeps the caller's value.
// With port 9000 passed in, "localhost" keeps 9000, while "8080" changes only the port. Empty text
// fails as a port without digits.
bool parseHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
  auto readPort = [](const std::string& digits, std::uint16_t& out) {
    // Five digits at most keep std::stoul from overflowing and throwing; 99999 still gets through
    // here and is refused by the range check.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long value = std::stoul(digits);
    if (value < 1 || value > 65535)
      return false;
    out = std::uint16_t(value);
    return true;
  };
  auto isHost = [](const std::string& name) {
    sockaddr_in address;
    return toAddress(name, 1, address);
  };
  // Work on copies, so that a refused text leaves host and port unchanged.
  std::string newHost = host;
  std::uint16_t newPort = port;
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    newHost = text.substr(0, colon);
    if (!isHost(newHost) || !readPort(text.substr(colon + 1), newPort))
      return false;
  } else if (text.find_first_not_of("0123456789") == std::string::npos) {
    if (!readPort(text, newPort))
      return false;
  } else {
    if (!isHost(text))
      return false;
    newHost = text;
  }
  host = newHost;
  port = newPort;
  return true;
}

}  // namespace kesh
