// The editor as the sync server of a demo of another engine, driven by a
// demo written from the protocol's description (SyncTestClient) and by
// real input: the greeting, a track's keys when the demo asks for it,
// edits that reach the demo, the playhead both ways, pause and play, a
// demo that breaks the protocol or goes, and the exported track files.
#include "EditorFixture.h"

#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/RemoteSync.h>
#include <tovel/editor/SyncPanel.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/RemoteEffect.h>
#include <tovel/show/Show.h>

#include <kesh/Resource.h>

#include "SyncTestClient.h"
#include "TempDir.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace tovel::show;
using namespace tovel::editor;
using test::Bytes;
using test::EditorCommand;
using test::SyncTestClient;
using test::operator+;

namespace {

// 120 bpm and 8 rows a beat: 16 rows a second, a row every 1/16 s.
// "camera:x" has keys on rows 8 (linear), 16 (smooth) and 32 (step);
// "eased" goes from 0 at row 0 to 1 at row 4 with an ease-in, which the
// protocol has no shape for.
const char* kShow = R"(<show title="Sync" bpm="120">
  <effect name="remote" type="Remote tracks" start="0" duration="20">
    <property name="camera:x">
      <key moment="0.5" value="1.5"/>
      <key moment="1" value="-2" interpolation="smooth"/>
      <key moment="2" value="4" interpolation="step"/>
    </property>
    <property name="eased">
      <key moment="0" value="0" interpolation="ease-in"/>
      <key moment="0.25" value="1"/>
    </property>
    <property name="fov"/>
  </effect>
</show>)";

class EditorSync : public test::editor::EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    dir.write("sync.show", kShow);
    kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor("sync"));
    showInterface();
    ASSERT_TRUE(editor().getSyncPanel()->start("127.0.0.1", 0));
    port = editor().getSyncPanel()->getSync()->getServer().getPort();
    remote = dynamic_cast<RemoteEffect*>(editor().getShow().findEffect("remote"));
    ASSERT_TRUE(remote);
  }

  // Connects and greets; the editor answers, then tells the demo that it
  // stands paused at row 0.
  void connect(SyncTestClient& demo) {
    ASSERT_TRUE(demo.connect(port));
    demo.send(test::greetingBytes());
    const Bytes expected = test::answerBytes() + test::pauseBytes(true) + test::setRowBytes(0);
    ASSERT_TRUE(frameUntil([&] {
      demo.read();
      return demo.received().size() >= expected.size();
    }));
    EXPECT_EQ(demo.received(), expected) << test::hex(demo.received());
  }
  // Frames until `count` commands arrived after byte `from`; those.
  std::vector<EditorCommand> commandsAfter(SyncTestClient& demo, std::size_t from, std::size_t count) {
    std::vector<EditorCommand> commands;
    EXPECT_TRUE(frameUntil([&] {
      demo.read();
      commands = test::readCommands(demo.receivedFrom(from));
      return commands.size() >= count;
    })) << test::hex(demo.receivedFrom(from));
    return commands;
  }
  // A few frames more, for what must not come.
  void settle(SyncTestClient& demo) {
    for (int i = 0; i < 5; i++) {
      frame();
      demo.read();
    }
  }

  PropertyTrack& track(const std::string& name) {
    for (tovel::UI::Widget* t : timeline().getTracks())
      if (auto* p = dynamic_cast<PropertyTrack*>(t); p && p->getProperty().getName() == name)
        return *p;
    ADD_FAILURE() << "no track " << name;
    return *dynamic_cast<PropertyTrack*>(timeline().getTracks().front());
  }
  kesh::Vector2 on(const std::string& name, double time) {
    const kesh::Rectangle& a = track(name).getGlobalArea();
    return kesh::Vector2(a.position.x + timeline().getScale() * float(time - timeline().getViewStart()),
                         a.position.y + a.size.y * 0.5f);
  }

  test::TempDir dir;
  std::uint16_t port = 0;
  RemoteEffect* remote = nullptr;
};

}  // namespace

TEST_F(EditorSync, aTrackAskedForComesWithExactlyItsKeysAndEasesAsRowsOfLinearKeys) {
  SyncTestClient demo;
  ASSERT_NO_FATAL_FAILURE(connect(demo));
  std::size_t mark = demo.received().size();
  demo.send(test::getTrackBytes("camera:x"));
  const Bytes expected =
      test::setKeyBytes(0, 8, 1.5f, 1) + test::setKeyBytes(0, 16, -2.f, 2) + test::setKeyBytes(0, 32, 4.f, 0);
  ASSERT_TRUE(frameUntil([&] {
    demo.read();
    return demo.received().size() >= mark + expected.size();
  }));
  settle(demo);
  EXPECT_EQ(demo.receivedFrom(mark), expected) << test::hex(demo.receivedFrom(mark));

  // Rows 1 to 3 carry the ease's values; each key is linear to the next.
  mark = demo.received().size();
  demo.send(test::getTrackBytes("eased"));
  const std::vector<EditorCommand> eased = commandsAfter(demo, mark, 5);
  ASSERT_EQ(eased.size(), 5u);
  for (std::uint32_t r = 0; r <= 4; r++) {
    const double t = r / 4.0;
    EXPECT_EQ(eased[r].command, 0);
    EXPECT_EQ(eased[r].track, 1u);
    EXPECT_EQ(eased[r].row, r);
    EXPECT_NEAR(eased[r].value, t * t * t, 1e-6) << "row " << r;
    EXPECT_EQ(eased[r].interpolation, 1);
  }

  // A name the show lacks becomes a track of the remote effect, beside
  // its group, without keys.
  mark = demo.received().size();
  demo.send(test::getTrackBytes("camera:y"));
  ASSERT_TRUE(frameUntil([&] { return remote->findProperty("camera:y") != nullptr; }));
  settle(demo);
  EXPECT_EQ(demo.receivedFrom(mark), Bytes());
  EXPECT_EQ(remote->getProperties()[1]->getName(), "camera:y");
}

TEST_F(EditorSync, anEditWithTheMouseItsUndoAndAPasteReachTheDemo) {
  SyncTestClient demo;
  ASSERT_NO_FATAL_FAILURE(connect(demo));
  demo.send(test::getTrackBytes("camera:x") + test::getTrackBytes("fov"));
  (void)commandsAfter(demo, demo.received().size(), 3);
  settle(demo);
  timeline().setParent(*remote);
  frame();
  auto* fov = static_cast<FloatProperty*>(remote->findProperty("fov"));
  ASSERT_EQ(fov->getKeyCount(), 0u);

  // A drag on the empty track makes a key; the 1/8 beat grid puts it on
  // a whole row. The demo follows the key as it moves, and ends up with
  // it alone, where it was let go.
  std::size_t mark = demo.received().size();
  drag(on("fov", 1.2), on("fov", 1.5));
  ASSERT_EQ(fov->getKeyCount(), 1u);
  const double row = fov->getKeyTime(0) * 16.0;
  EXPECT_DOUBLE_EQ(row, std::round(row)) << fov->getKeyTime(0);
  const std::uint32_t keyRow = std::uint32_t(std::lround(row));
  (void)commandsAfter(demo, mark, 1);
  settle(demo);
  const std::vector<EditorCommand> sent = test::readCommands(demo.receivedFrom(mark));
  std::map<std::uint32_t, std::pair<float, std::uint8_t>> held;
  for (const EditorCommand& c : sent) {
    ASSERT_EQ(c.track, 1u);
    if (c.command == 0) {
      held[c.row] = {c.value, c.interpolation};
    } else if (c.command == 1) {
      EXPECT_EQ(held.erase(c.row), 1u) << "a key the demo never had, row " << c.row;
    }
  }
  EXPECT_EQ(held, (std::map<std::uint32_t, std::pair<float, std::uint8_t>>{{keyRow, {fov->getKeyValue(0), 1}}}));
  Bytes last(demo.received().end() - 14, demo.received().end());
  EXPECT_EQ(last, test::setKeyBytes(1, keyRow, fov->getKeyValue(0), 1));

  // Ctrl+Z takes the key away, on the demo's side too.
  mark = demo.received().size();
  control(XK_z);
  ASSERT_EQ(fov->getKeyCount(), 0u);
  (void)commandsAfter(demo, mark, 1);
  EXPECT_EQ(demo.receivedFrom(mark), test::deleteKeyBytes(1, keyRow));

  // A key copied and pasted at the playhead (3 s: row 48) reaches the
  // demo as any other.
  clickAt(on("camera:x", 0.5));
  ASSERT_EQ(timeline().getSelectedKeys().size(), 1u);
  control(XK_c);
  editor().setTime(3.0);
  settle(demo);
  mark = demo.received().size();
  control(XK_v);
  ASSERT_EQ(remote->findProperty("camera:x")->getKeyCount(), 4u);
  (void)commandsAfter(demo, mark, 1);
  settle(demo);
  EXPECT_EQ(demo.receivedFrom(mark), test::setKeyBytes(0, 48, 1.5f, 1)) << test::hex(demo.receivedFrom(mark));
}

TEST_F(EditorSync, theDemosRowMovesThePlayheadAndSpaceSendsPause) {
  SyncTestClient demo;
  ASSERT_NO_FATAL_FAILURE(connect(demo));
  demo.send(test::setRowBytes(40));
  ASSERT_TRUE(frameUntil([&] { return editor().getTime() == 2.5; })) << editor().getTime();
  settle(demo);
  // Its own row is not sent back.
  std::size_t mark = demo.received().size();
  EXPECT_EQ(demo.receivedFrom(mark), Bytes());

  // Space on the preview plays, and again pauses.
  type(XK_space);
  ASSERT_FALSE(editor().isPaused());
  (void)commandsAfter(demo, mark, 1);
  EXPECT_EQ(demo.receivedFrom(mark), test::pauseBytes(false));
  mark = demo.received().size();
  type(XK_space);
  ASSERT_TRUE(editor().isPaused());
  const std::vector<EditorCommand> paused = commandsAfter(demo, mark, 1);
  ASSERT_FALSE(paused.empty());
  EXPECT_EQ(paused[0].command, 4);
  EXPECT_TRUE(paused[0].paused);

  // A seek of the playhead tells the demo its row.
  settle(demo);
  mark = demo.received().size();
  type(XK_Home);
  ASSERT_EQ(editor().getTime(), 0.0);
  (void)commandsAfter(demo, mark, 1);
  EXPECT_EQ(demo.receivedFrom(mark), test::setRowBytes(0));
}

TEST_F(EditorSync, garbageAndADisconnectLeaveTheEditorAndItsKeys) {
  const Bytes garbage[] = {
      Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'},
      test::greetingBytes() + Bytes{2} + test::u32be(0x7fffffff) + Bytes(64, 'x'),
      test::greetingBytes() + Bytes{0xee, 0, 1},
  };
  for (const Bytes& bytes : garbage) {
    SyncTestClient bad;
    ASSERT_TRUE(bad.connect(port));
    bad.send(bytes);
    ASSERT_TRUE(frameUntil([&] {
      bad.read();
      return bad.isClosedByPeer();
    })) << test::hex(bytes);
  }
  // One that goes half way through a request.
  {
    SyncTestClient gone;
    ASSERT_TRUE(gone.connect(port));
    gone.send(test::greetingBytes() + Bytes{2, 0, 0});
    frame();
  }
  for (int i = 0; i < 5; i++)
    frame();
  ASSERT_EQ(remote->findProperty("camera:x")->getKeyCount(), 3u);

  SyncTestClient demo;
  ASSERT_NO_FATAL_FAILURE(connect(demo));
  const std::size_t mark = demo.received().size();
  demo.send(test::getTrackBytes("camera:x"));
  (void)commandsAfter(demo, mark, 3);
  EXPECT_EQ(demo.receivedFrom(mark),
            test::setKeyBytes(0, 8, 1.5f, 1) + test::setKeyBytes(0, 16, -2.f, 2) + test::setKeyBytes(0, 32, 4.f, 0));
}

TEST_F(EditorSync, exportWritesATrackFileOfEachTrack) {
  const std::string base = dir.file("demo");
  ASSERT_EQ(RemoteSync::exportTracks(editor().getShow(), 8, base), 3);
  auto le32 = [](std::uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  auto lef = [&](float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return le32(v);
  };
  EXPECT_EQ(test::readFile(base + "_camera:x.track"),
            [&] {
              const Bytes b = le32(3) + le32(8) + lef(1.5f) + Bytes{1} + le32(16) + lef(-2.f) + Bytes{2} +
                              le32(32) + lef(4.f) + Bytes{0};
              return std::string(b.begin(), b.end());
            }());
  EXPECT_EQ(test::readFile(base + "_fov.track"), std::string(4, '\0'));
  EXPECT_EQ(test::readFile(base + "_eased.track").size(), 4u + 5u * 9u);
}
