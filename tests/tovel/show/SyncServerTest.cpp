// The editor's end of the sync protocol against a demo written from the
// protocol's description (SyncTestClient): greeting, numbered track
// requests, rows, the commands it queues, and the streams that break the
// protocol. Then what a demo computes from the keys it is sent, and the
// remote tracks as a show file keeps them.
#include <tovel/show/FloatProperty.h>
#include <tovel/show/RemoteEffect.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/show/SyncProtocol.h>
#include <tovel/show/SyncServer.h>

#include "LogCapture.h"
#include "SyncTestClient.h"
#include "TempDir.h"
#include "TestEffectTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

namespace {
// Drives a SyncServer and a scripted client from one thread, taking turns, so nothing moves
// between them unless a test polls. What the server reports lands in a Recorder, what it sends
// piles up in the client, and the tests compare both with bytes built by helpers. The later tests
// need no socket: they check key interpolation against separate arithmetic, the bytes of a track
// file, and a save and reload of remote tracks.
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using namespace tovel::show;
using namespace tovel::show::sync;
using test::Bytes;
using test::operator+;
using test::SyncTestClient;

namespace {

// Keeps the server's callbacks in order of arrival, repeats included, so a test can compare whole
// sequences and not just final states.
class Recorder : public SyncServer::Listener {
public:
  void demoConnected() override { connects++; }
  void demoDisconnected() override { disconnects++; }
  void trackRequested(std::uint32_t index, const std::string& name) override {
    tracks.push_back({index, name});
  }
  void rowRequested(std::uint32_t row) override { rows.push_back(row); }

  int connects = 0, disconnects = 0;
  std::vector<std::pair<std::uint32_t, std::string>> tracks;
  std::vector<std::uint32_t> rows;
};

// Each test gets its own server and an empty recorder, so indices and counts start from zero.
class SyncServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; clients must ask getPort() for the real one.
    server = SyncServer::open("127.0.0.1", 0, recorder);
    ASSERT_TRUE(server);
  }
  // Polls both ends until the condition holds; false after ten seconds.
  bool until(const std::function<bool()>& condition, SyncTestClient& client) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both ends are serviced before the condition is looked at, and the loop never sleeps, so a
    // condition should be cheap and free of side effects.
    while (std::chrono::steady_clock::now() < end) {
      server->poll();
      client.read();
      if (condition())
        return true;
    }
    return false;
  }
  // A failed ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well. The answer is 12 bytes long, which is why later checks read from offset 12.
  void greet(SyncTestClient& client) {
    ASSERT_TRUE(client.connect(server->getPort()));
    client.send(test::greetingBytes());
    ASSERT_TRUE(until([&] { return client.received().size() >= 12; }, client));
    EXPECT_EQ(client.received(), test::answerBytes()) << test::hex(client.received());
  }

  // Declared before the server so that it is destroyed after it, since the server reports to it.
  Recorder recorder;
  std::unique_ptr<SyncServer> server;
};

}  // namespace

TEST_F(SyncServerTest, greetsAndNumbersTracksInTheOrderFirstAskedEvenByteByByte) {
  SyncTestClient client;
  ASSERT_TRUE(client.connect(server->getPort()));
  // Commands cut anywhere: every byte arrives in a poll of its own.
  const Bytes stream = test::greetingBytes() + test::getTrackBytes("camera:x") + test::getTrackBytes("fov") +
                       test::getTrackBytes("camera:x") + test::setRowBytes(0x01020304);
  for (std::uint8_t byte : stream) {
    client.send({byte});
    server->poll();
  }
  // The row request is last in the stream, so once it has arrived the track requests before it
  // have been handled too.
  ASSERT_TRUE(until([&] { return recorder.rows.size() == 1; }, client));
  EXPECT_EQ(client.received(), test::answerBytes());
  EXPECT_EQ(recorder.connects, 1);
  using Track = std::pair<std::uint32_t, std::string>;
  // Asking again for "camera:x" is reported again, with its old index 0, while the name list below
  // holds it once.
  EXPECT_EQ(recorder.tracks, (std::vector<Track>{{0, "camera:x"}, {1, "fov"}, {0, "camera:x"}}));
  EXPECT_EQ(recorder.rows[0], 0x01020304u);
  EXPECT_EQ(server->getTrackNames(), (std::vector<std::string>{"camera:x", "fov"}));
}

TEST_F(SyncServerTest, sendsEachCommandAsTheProtocolWritesIt) {
  SyncTestClient client;
  ASSERT_NO_FATAL_FAILURE(greet(client));
  server->setKey(3, {17, -2.5f, KeyShape::RAMP});
  server->deleteKey(3, 17);
  server->setRow(1000000);
  server->setPaused(true);
  server->setPaused(false);
  server->saveTracks();
  // The final 3 in setKeyBytes is the wire number of RAMP, and the lone byte 5 is the whole save
  // command.
  const Bytes expected = test::setKeyBytes(3, 17, -2.5f, 3) + test::deleteKeyBytes(3, 17) +
                         test::setRowBytes(1000000) + test::pauseBytes(true) + test::pauseBytes(false) + Bytes{5};
  ASSERT_TRUE(until([&] { return client.received().size() >= 12 + expected.size(); }, client));
  EXPECT_EQ(client.receivedFrom(12), expected) << test::hex(client.receivedFrom(12));
}

namespace {
// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The reason must match the end of the logged warning.
struct BadStream {
  const char* name;
  Bytes bytes;
  const char* why;
};
// Nothing follows these bytes, so each stream must be refused on what is here: the huge name
// length has just one byte of name behind it. The name with a zero is built with an explicit
// length, as the literal would otherwise end at "a".
const BadStream kBadStreams[] = {
    {"wrongGreeting", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'e'}, "it did not greet as a demo"},
    {"unknownCommand", test::greetingBytes() + Bytes{9, 1, 2, 3}, "it sent unknown command 9"},
    {"absurdNameLength", test::greetingBytes() + Bytes{2} + test::u32be(0xffffffffu) + Bytes{'x'},
     "it asked for a track of too long a name"},
    {"emptyName", test::greetingBytes() + Bytes{2} + test::u32be(0), "it asked for a track without a name"},
    {"zeroInName", test::greetingBytes() + test::getTrackBytes(std::string("a\0b", 3)),
     "it asked for a track whose name holds a zero byte"},
};
}  // namespace

class SyncServerRejects : public SyncServerTest, public ::testing::WithParamInterface<BadStream> {};

// The demo is dropped with a warning; the next one is served as the first.
TEST_P(SyncServerRejects, dropsTheDemoAndServesTheNext) {
  test::LogCapture log;
  SyncTestClient bad;
  ASSERT_TRUE(bad.connect(server->getPort()));
  bad.send(GetParam().bytes);
  // Waiting for the close first ensures the server has dealt with the bad bytes before the log is
  // searched.
  ASSERT_TRUE(until([&] { return bad.isClosedByPeer(); }, bad));
  EXPECT_TRUE(log.contains(std::string("Sync: demo disconnected: ") + GetParam().why)) << log.texts().size();
  EXPECT_TRUE(server->getTrackNames().empty());
  SyncTestClient good;
  ASSERT_NO_FATAL_FAILURE(greet(good));
  good.send(test::getTrackBytes("fov"));
  // An empty list up to this point also shows that the bad stream never led to a track request.
  ASSERT_TRUE(until([&] { return !recorder.tracks.empty(); }, good));
  EXPECT_EQ(recorder.tracks.back(), (std::pair<std::uint32_t, std::string>{0, "fov"}));
}

INSTANTIATE_TEST_SUITE_P(, SyncServerRejects, ::testing::ValuesIn(kBadStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncServerTest, aSecondDemoReplacesTheFirstAndAskedTracksStartAgain) {
  test::LogCapture log;
  SyncTestClient first, second;
  ASSERT_NO_FATAL_FAILURE(greet(first));
  first.send(test::getTrackBytes("a") + test::getTrackBytes("b"));
  ASSERT_TRUE(until([&] { return recorder.tracks.size() == 2; }, first));
  ASSERT_NO_FATAL_FAILURE(greet(second));
  ASSERT_TRUE(until([&] { return first.isClosedByPeer(); }, first));
  EXPECT_EQ(recorder.disconnects, 1);
  second.send(test::getTrackBytes("b"));
  ASSERT_TRUE(until([&] { return recorder.tracks.size() == 3; }, second));
  // "b" had index 1 with the first demo; index 0 here proves the numbering was reset.
  EXPECT_EQ(recorder.tracks.back().first, 0u);
  // A demo that goes away is noticed too.
  second.close();
  // The probe never connects; it is only there because until() needs a client to read.
  SyncTestClient probe;
  ASSERT_TRUE(until([&] { return recorder.disconnects == 2; }, probe));
  EXPECT_FALSE(server->isConnected());
}

namespace {

// What a demo computes between two keys, from the protocol's words: the
// earlier key's interpolation over the share t of the rows between them.
double demoValue(double a, double b, int shape, double t) {
  // Shape 3 from 5 to 0.5 at t = 0.5 gives 5 - 4.5 * 0.25 = 3.875, where the linear shape 1 would
  // give 2.75.
  switch (shape) {
    case 0: return a;
    case 1: return a + (b - a) * t;
    case 2: return a + (b - a) * (t * t * (3.0 - 2.0 * t));
    case 3: return a + (b - a) * t * t;
  }
  return 0.0;
}

}  // namespace

// A remote track's keys of the four shapes played by the show, and by the
// value a player computes from rows, agree with the demo's arithmetic.
TEST(SyncValues, theFourShapesGiveTheDemosValuesAtAHundredPoints) {
  kesh::Ptr<Show> show = Show::create("");
  ASSERT_TRUE(show);
  kesh::Ptr<Effect> made = EffectType::find(RemoteEffect::TYPE_NAME)->createEffect("remote");
  auto* remote = static_cast<RemoteEffect*>(made.get());
  FloatProperty* track = remote->getTrack("camera:x");
  ASSERT_TRUE(track);
  const double rowRate = 16.0;  // 120 bpm, 8 rows a beat
  struct K {
    std::uint32_t row;
    float value;
    int shape;
  };
  // A key's shape governs the stretch after it, so the four stretches cover shapes 0 to 3 and the
  // last key's shape is not used.
  const K keys[] = {{0, 1.f, 0}, {16, 3.f, 1}, {40, -2.f, 2}, {64, 5.f, 3}, {96, 0.5f, 1}};
  std::vector<RowKey> rowKeys;
  for (const K& k : keys) {
    // Show keys are placed in seconds, so row 40 becomes 40 / 16 = 2.5 s, while rowKeys keeps the
    // row itself.
    const std::size_t i = track->addKey(k.row / rowRate, std::to_string(k.value));
    ASSERT_TRUE(track->setKeyInterpolation(i, fromKeyShape(KeyShape(k.shape))));
    rowKeys.push_back({k.row, k.value, KeyShape(k.shape)});
  }
  for (int p = 0; p < 100; p++) {
    const double row = 96.0 * p / 99.0;
    std::size_t i = 0;
    // Stops at the last pair, so row 96 is taken as t = 1 between the final two keys. Row 32 picks
    // keys 16 and 40: t = 16 / 24, and 3 - 5 * 2/3 is about -0.333.
    while (i + 2 < std::size(keys) && row >= keys[i + 1].row)
      i++;
    const double t = (row - keys[i].row) / double(keys[i + 1].row - keys[i].row);
    const double expected = demoValue(keys[i].value, keys[i + 1].value, keys[i].shape, t);
    EXPECT_NEAR(track->getValue(row / rowRate), expected, 1e-6) << "row " << row;
    EXPECT_NEAR(valueAtRow(rowKeys, row), expected, 1e-6) << "row " << row;
  }
  // Outside the keys the nearest end key's value holds.
  EXPECT_EQ(valueAtRow(rowKeys, -5.0), 1.f);
  EXPECT_EQ(valueAtRow(rowKeys, 1e9), 0.5f);
}

TEST(SyncValues, aTrackFileIsTheCountThenRowValueAndShapePerKeyInThisMachinesOrder) {
  const std::vector<RowKey> keys = {{2, 1.5f, KeyShape::STEP}, {70000, -0.25f, KeyShape::SMOOTH}};
  Bytes expected;
  auto put32 = [&expected](std::uint32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    expected.insert(expected.end(), b, b + 4);
  };
  // Copies the float's bits; passing it to put32 directly would convert -0.25 to an integer.
  auto putFloat = [&](float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(v);
  };
  put32(2);
  // Each key takes nine bytes, four for the row, four for the value and one for the shape, so this
  // file is 4 + 2 * 9 = 22 bytes.
  put32(2), putFloat(1.5f), expected.push_back(0);
  put32(70000), putFloat(-0.25f), expected.push_back(2);
  EXPECT_EQ(encodeTrackFile(keys), expected);
  EXPECT_EQ(encodeTrackFile({}), Bytes(4, 0));
}

// Tracks of one group stand together whatever order they came in; a show
// file keeps them, and their keys, and reads them back in that order.
TEST(RemoteTracks, groupTogetherAndComeBackFromTheShowFile) {
  test::TempDir dir;
  kesh::Ptr<Show> show = Show::create("");
  ASSERT_TRUE(show);
  kesh::Ptr<Effect> made = EffectType::find(RemoteEffect::TYPE_NAME)->createEffect("remote");
  auto* remote = static_cast<RemoteEffect*>(made.get());
  // The show takes ownership here; the raw pointer stays usable because the effect now lives in
  // the show's tree.
  ASSERT_TRUE(show->getRoot().addChild(made.release()));
  remote->setDuration(30.0);
  for (const char* name : {"camera:x", "fov", "camera:y", "light:a", "camera:z"})
    ASSERT_TRUE(remote->getTrack(name));
  // An empty name yields no track, and the order check below would reveal one added by mistake.
  EXPECT_EQ(remote->getTrack(""), nullptr);
  std::vector<std::string> order;
  for (Property* p : remote->getProperties())
    order.push_back(p->getName());
  EXPECT_EQ(order, (std::vector<std::string>{"camera:x", "camera:y", "camera:z", "fov", "light:a"}));
  remote->getTrack("fov")->addKey(1.25, "60.5");
  remote->getTrack("camera:y")->addKey(2.0, "-3");

  ShowCodec codec;
  const std::string path = dir.file("remote.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  kesh::Ptr<Show> back(codec.read(kesh::Path(path), ""));
  ASSERT_TRUE(back);
  // The cast gives null if the effect came back as another type, which the next line catches.
  auto* read = dynamic_cast<RemoteEffect*>(back->findEffect("remote"));
  ASSERT_TRUE(read);
  std::vector<std::string> readOrder;
  // The order is collected before the getTrack() calls below, because getTrack() creates a missing
  // track and could hide a loss.
  for (Property* p : read->getProperties())
    readOrder.push_back(p->getName());
  // Tracks without keys are written too: the demo asked for them.
  EXPECT_EQ(readOrder, order);
  ASSERT_EQ(read->getTrack("fov")->getKeyCount(), 1u);
  // Exact comparison works because 60.5 has an exact binary form.
  EXPECT_EQ(read->getTrack("fov")->getKeyValue(0), 60.5f);
  EXPECT_EQ(read->getTrack("camera:y")->getKeyTime(0), 2.0);
}
