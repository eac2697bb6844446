// The non-blocking TCP layer over loopback: addresses as the command line
// gives them, a stream both ways, a refused connection, a taken port and
// a peer that goes. No call may wait.
#include <kesh/TcpSocket.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

struct HostPort {
  const char* text;
  bool ok;
  const char* host;
  unsigned port;
};
const HostPort kHostPorts[] = {
    {"1338", true, "keep", 1338},
    {"127.0.0.1", true, "127.0.0.1", 99},
    {"10.1.2.3:4000", true, "10.1.2.3", 4000},
    {"localhost:1", true, "localhost", 1},
    {"0", false, "", 0},
    {"65536", false, "", 0},
    {"127.0.0.1:", false, "", 0},
    {":80", false, "", 0},
    {"300.1.1.1", false, "", 0},
    {"demo.show", false, "", 0},
    {"", false, "", 0},
};

// Polls without sleeping and gives up with false after ten seconds, so a hang becomes a failed
// assertion. The condition runs many times and may have side effects: callers do their sends,
// receives and accepts in it.
bool until(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end)
    if (condition())
      return true;
  return false;
}

}  // namespace

TEST(TcpSocket, parseHostPortReadsPortsHostsAndBoth) {
  for (const HostPort& c : kHostPorts) {
    std::string host = "keep";
    std::uint16_t port = 99;
    EXPECT_EQ(kesh::parseHostPort(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(host, "keep") << c.text;
      EXPECT_EQ(port, 99) << c.text;
    }
  }
}

TEST(TcpSocket, carriesBytesBothWaysAndNoticesThePeerGoing) {
  // Port 0 lets the system choose a free port, which getPort() then reports.
  std::unique_ptr<kesh::TcpListener> listener = kesh::TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->accept(), nullptr) << "nobody waits yet";
  std::unique_ptr<kesh::TcpSocket> client = kesh::TcpSocket::connect("localhost", listener->getPort());
  ASSERT_TRUE(client);
  std::unique_ptr<kesh::TcpSocket> server;
  // The assignment is the condition: polling ends at the first non-null result, so the accepted
  // socket is kept.
  ASSERT_TRUE(until([&] { return (server = listener->accept()) != nullptr; }));
  ASSERT_TRUE(until([&] { return client->isConnected(); }));

  std::vector<std::uint8_t> out(100000, 7), in;
  out[0] = 1;
  // send() takes what it can off the front of `out`, so it is repeated until nothing is left. The
  // same thread must read in between, or full socket buffers would stall the transfer.
  ASSERT_TRUE(until([&] {
    EXPECT_TRUE(client->send(out));
    EXPECT_TRUE(server->receive(in, 1000));
    return out.empty();
  }));
  // An empty `out` only means the bytes were handed over; the rest is still collected here.
  ASSERT_TRUE(until([&] {
    EXPECT_TRUE(server->receive(in, 1000));
    return in.size() == 100000;
  }));
  EXPECT_EQ(in[0], 1);
  EXPECT_EQ(in[99999], 7);

  // Nothing to read is no failure; a closed peer is.
  std::vector<std::uint8_t> none;
  EXPECT_TRUE(client->receive(none, 10));
  EXPECT_TRUE(none.empty());
  server.reset();
  ASSERT_TRUE(until([&] { return !client->receive(none, 10); }));
  EXPECT_TRUE(client->isClosed());
  EXPECT_FALSE(client->isConnected());
}

TEST(TcpSocket, aRefusedConnectionAndATakenPortFailWithoutWaiting) {
  test::LogCapture log;
  std::unique_ptr<kesh::TcpListener> taken = kesh::TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(taken);
  const std::uint16_t port = taken->getPort();
  EXPECT_EQ(kesh::TcpListener::open("127.0.0.1", port), nullptr);
  EXPECT_TRUE(log.contains("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use"))
      << (log.texts().empty() ? "" : log.texts().back());
  EXPECT_EQ(kesh::TcpSocket::connect("example", 1), nullptr);
  EXPECT_TRUE(log.contains("Cannot connect to example:1: not an IPv4 address"));

  // Nothing listens on the port once it is closed: the connection fails.
  taken.reset();
  std::unique_ptr<kesh::TcpSocket> refused = kesh::TcpSocket::connect("127.0.0.1", port);
  ASSERT_TRUE(refused);
  // connect() returned a socket although nobody listens. The refusal shows only later, so each
  // pass asks isConnected(), drops the answer and then looks for isClosed().
  ASSERT_TRUE(until([&] {
    (void)refused->isConnected();
    return refused->isClosed();
  }));
  std::vector<std::uint8_t> bytes{1};
  EXPECT_FALSE(refused->send(bytes));
}
