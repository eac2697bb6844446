// A player following a stock sync editor, played here by the test with a
// raw socket after the protocol's description: what the player asks for,
// and how the editor's keys, rows and pauses reach its show.
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Player.h>
#include <tovel/show/PlayerSync.h>
#include <tovel/show/Show.h>

#include "SyncTestClient.h"
#include "TestEffectTypes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {
// Initialised with the other statics, so the call has been made before the fixture below builds
// its types.
const bool names = test::holdNameRegistry();
}

using namespace tovel::show;
using test::Bytes;
using test::operator+;

namespace {

class Faded : public Effect {
public:
  Faded(EffectType& type, const std::string& name) : Effect(type, name) {}
  // The test counts on this order: the reserved track is 0, so Alpha answers to track 1 and Beta
  // to track 2.
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
  FloatProperty beta{"Beta", *this, -10.f, 10.f};
};

// The editor's end: one listening socket and the connection it accepted.
class StockEditor {
public:
  // Binds to port 0, which lets the system pick a free one, and reads the choice back with
  // getsockname. The listener doesn't block, so accept() can be polled.
  StockEditor() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 2);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~StockEditor() {
    closeClient();
    ::close(listener);
  }
  // Returns false at once when nobody is waiting. A new connection replaces the old one and clears
  // `received` and `closedByPeer`, so both describe the current connection alone.
  bool accept() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0)
      return false;
    closeClient();
    client = fd;
    received.clear();
    closedByPeer = false;
    return true;
  }
  // Drains what has arrived and returns when recv would block. Only a result of 0, the peer's
  // orderly close, sets `closedByPeer`; the descriptor is kept until the next accept() or the
  // destructor.
  void read() {
    std::uint8_t chunk[4096];
    while (client >= 0) {
      const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      if (got > 0) {
        received.insert(received.end(), chunk, chunk + got);
        continue;
      }
      if (got == 0)
        closedByPeer = true;
      return;
    }
  }
  // A failed ASSERT leaves this function only; the calling test goes on.
  void send(const Bytes& bytes) { ASSERT_EQ(::send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
  void closeClient() {
    if (client >= 0)
      ::close(client);
    client = -1;
  }

  std::uint16_t port = 0;
  Bytes received;
  bool closedByPeer = false;

private:
  int listener = -1;
  int client = -1;
};

class PlayerSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    kesh::Ptr<Show> show = Show::create("");
    ASSERT_TRUE(show);
    show->setTempo(Tempo{120.0, 4, 0.0});
    effect = static_cast<Faded*>(type.createEffect("fx").release());
    // A start other than 0 keeps show time and effect time apart, so a key placed without
    // subtracting it would show.
    effect->setStart(1.0);
    effect->setDuration(100.0);
    ASSERT_TRUE(show->getRoot().addChild(effect));
    effect->beta.addKey(3.0, "7");  // the player's own, until the editor says otherwise
    player = new Player(std::move(show));
    sync = std::make_unique<PlayerSync>(*player, "127.0.0.1", editor.port);
  }
  // The sync was built on a reference to the player, so it goes first.
  void TearDown() override {
    sync.reset();
    player.reset();
  }
  // Plays both ends in one thread: each round moves the player and its sync, then takes any
  // connection and bytes, then tests the condition. It gives up with false after 10 s of real
  // time.
  bool until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      player->readClock();
      sync->step();
      (void)editor.accept();
      editor.read();
      if (condition())
        return true;
    }
    return false;
  }

  // Must stay ahead of `type`, which is a reference obtained from it during member initialisation.
  EffectTypes types;
  EffectTemplate<Faded>& type = types.add<Faded>("Faded sync test effect");
  Faded* effect = nullptr;
  kesh::Ptr<Player> player;
  StockEditor editor;
  std::unique_ptr<PlayerSync> sync;
};

}  // namespace

TEST_F(PlayerSyncTest, aStockEditorDrivesTheFloatPropertiesByRows) {
  ASSERT_TRUE(until([&] { return editor.received.size() >= 19; }));
  EXPECT_EQ(editor.received, test::greetingBytes());
  editor.send(test::answerBytes());
  // The reserved track first, then one per float property.
  const Bytes asked = test::greetingBytes() + test::getTrackBytes("tovel:player") +
                      test::getTrackBytes("fx:Alpha") + test::getTrackBytes("fx:Beta");
  ASSERT_TRUE(until([&] { return editor.received.size() >= asked.size(); }));
  EXPECT_EQ(editor.received, asked) << test::hex(editor.received);

  // Rows are show time at 16 a second; the effect starts at 1 s.
  editor.send(test::setKeyBytes(1, 16, 0.5f, 1) + test::setKeyBytes(1, 48, 0.25f, 3) +
              test::setKeyBytes(2, 32, -4.f, 0));
  // Beta already has a key of value 7, so its count alone would prove nothing; the wait is for the
  // new value.
  ASSERT_TRUE(until([&] { return effect->alpha.getKeyCount() == 2 && effect->beta.getKeyValue(0) == -4.f; }));
  // Row 16 is 1 s of the show, less the effect's start of 1 s: key time 0. Likewise row 48 gives 3
  // - 1 = 2, and row 32 gives 2 - 1 = 1.
  EXPECT_EQ(effect->alpha.getKeyTime(0), 0.0);
  EXPECT_EQ(effect->alpha.getKeyValue(0), 0.5f);
  EXPECT_EQ(effect->alpha.getKeyInterpolation(0), Interpolation::LINEAR);
  EXPECT_EQ(effect->alpha.getKeyTime(1), 2.0);
  EXPECT_EQ(effect->alpha.getKeyInterpolation(1), Interpolation::RAMP);
  ASSERT_EQ(effect->beta.getKeyCount(), 1u) << "the editor's keys replace the player's own";
  EXPECT_EQ(effect->beta.getKeyTime(0), 1.0);
  EXPECT_EQ(effect->beta.getKeyInterpolation(0), Interpolation::STEP);
  editor.send(test::deleteKeyBytes(1, 16));
  ASSERT_TRUE(until([&] { return effect->alpha.getKeyCount() == 1; }));
  // With the key at row 16 gone, the one from row 48 moves down to index 0.
  EXPECT_EQ(effect->alpha.getKeyValue(0), 0.25f);

  editor.send(test::setRowBytes(40));
  // 40 / 16 is 2.5, which a double holds exactly, so plain equality works while the player is
  // paused.
  ASSERT_TRUE(until([&] { return player->getTime() == 2.5; })) << player->getTime();
  ASSERT_TRUE(player->isPaused());
  // Playing, the player tells the editor its row as it changes.
  std::size_t mark = editor.received.size();
  editor.send(test::pauseBytes(false));
  ASSERT_TRUE(until([&] { return editor.received.size() >= mark + 5; }));
  EXPECT_FALSE(player->isPaused());
  const std::vector<test::EditorCommand> rows = test::readCommands(Bytes(editor.received.begin() + long(mark), editor.received.end()));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].command, 3);
  // The clock may have passed row 40 before the first report, hence no exact row.
  EXPECT_GE(rows[0].row, 40u);

  // A command it does not know closes the connection; the keys stay, and
  // it connects again.
  editor.send(Bytes{0x99});
  ASSERT_TRUE(until([&] { return editor.closedByPeer; }));
  EXPECT_EQ(effect->alpha.getKeyCount(), 1u);
  // `received` still holds over 19 bytes from the old connection until accept() clears it; the
  // cleared `closedByPeer` is what shows that these bytes are from the new one.
  ASSERT_TRUE(until([&] { return editor.received.size() >= 19 && !editor.closedByPeer; }));
  EXPECT_EQ(Bytes(editor.received.begin(), editor.received.begin() + 19), test::greetingBytes());
}
