// Two Tovel processes: this test's editor listening as a sync server, and
// the real program started as a player that follows it
// (`--sync 127.0.0.1:PORT`). The player's picture, read from its window,
// shows the editor's keys and follows the editor's playhead.
#include "../tovel/editor/EditorFixture.h"

#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/RemoteSync.h>
#include <tovel/editor/SyncPanel.h>

#include "Program.h"
#include "TempDir.h"
#include "XInput.h"

#include <X11/keysym.h>

#include <string>

namespace {

// A red screen under a green layer whose opacity is 0 from 0 s and 1 from
// 10 s: red before 10 s, green after. The player's own copy has the
// opposite keys; what it shows once it follows is the editor's.
std::string showText(const char* title, const char* first, const char* second) {
  return std::string(R"(<show title=")") + title + R"(" bpm="120">
  <effect name="back" type="Clear screen" start="0" duration="100">
    <property name="Color"><key moment="0" value="1 0 0"/></property>
  </effect>
  <effect name="layer" type="Layer" start="0" duration="100">
    <property name="Opacity">
      <key moment="0" value=")" + first + R"(" interpolation="step"/>
      <key moment="10" value=")" + second + R"(" interpolation="step"/>
    </property>
    <effect name="green" type="Clear screen" start="0" duration="100">
      <property name="Color"><key moment="0" value="0 1 0"/></property>
    </effect>
  </effect>
</show>)";
}

bool isRed(unsigned long pixel) {
  return (pixel >> 16 & 0xff) > 200 && (pixel >> 8 & 0xff) < 40;
}
bool isGreen(unsigned long pixel) {
  return (pixel >> 16 & 0xff) < 40 && (pixel >> 8 & 0xff) > 200;
}

class SyncPlayer : public test::editor::EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    editorDir.write("leader.show", showText("Leader", "0", "1"));
    kesh::Resource<tovel::show::Show>::addSearchPath(kesh::Path(editorDir.path()));
    ASSERT_TRUE(createEditor("leader"));
    showInterface();
    ASSERT_TRUE(editor().getSyncPanel()->start("127.0.0.1", 0));
    port = editor().getSyncPanel()->getSync()->getServer().getPort();
  }

  test::TempDir editorDir;
  std::uint16_t port = 0;
};

}  // namespace

TEST_F(SyncPlayer, theFollowingPlayersPictureShowsTheEditorsKeysAndPlayhead) {
  test::TempDir playerDir;
  test::gl::makeRunFolder(playerDir.path());
  playerDir.write("follower.show", showText("Follower", "1", "0"));
  // Small, in the screen's top left corner: the editor's timeline and
  // entries, below it, stay in reach of the pointer.
  test::gl::Program player(BRINDEL_EXECUTABLE, playerDir.path(),
                           {"--windowed", "--size", "160x120", "--sync", "127.0.0.1:" + std::to_string(port),
                            "follower.show"});
  unsigned long window = 0;
  ASSERT_TRUE(frameUntil([&] { return (window = test::gl::findWindow("Follower")) != 0; }))
      << player.errorOutput();
  test::gl::giveFocus(tovel::GL::Ovik::getNativeWindow());
  auto playerShows = [&](bool (*colour)(unsigned long)) {
    return frameUntil([&] { return colour(test::gl::windowPixel(window, 80, 60)); });
  };
  // Its own keys would show green at 0 s; the editor's show red.
  ASSERT_TRUE(playerShows(isRed)) << std::hex << test::gl::windowPixel(window, 80, 60) << player.errorOutput();
  ASSERT_TRUE(editor().getSyncPanel()->getSync()->getServer().isConnected());

  // A click on the editor's ruler at 12 s moves the player there: green.
  const kesh::Rectangle& ruler = timeline().getRuler()->getGlobalArea();
  clickAt(timeline().getShowTimeX(12.0), ruler.position.y + ruler.size.y * 0.3f);
  ASSERT_NEAR(editor().getTime(), 12.0, 0.1);
  EXPECT_TRUE(playerShows(isGreen)) << std::hex << test::gl::windowPixel(window, 80, 60);

  // The key at 10 s made 0 in the editor's key entry: red again.
  tovel::show::Effect* layer = editor().getShow().findEffect("layer");
  timeline().setParent(*layer);
  frame();
  tovel::editor::PropertyTrack* opacity = nullptr;
  for (tovel::UI::Widget* t : timeline().getTracks())
    if (auto* p = dynamic_cast<tovel::editor::PropertyTrack*>(t); p && p->getProperty().getName() == "Opacity")
      opacity = p;
  ASSERT_TRUE(opacity);
  const kesh::Rectangle& a = opacity->getGlobalArea();
  clickAt(a.position.x + timeline().getScale() * float(10.0 - timeline().getViewStart()),
          a.position.y + a.size.y * 0.5f);
  ASSERT_EQ(timeline().getSelectedKeys().size(), 1u);
  retype(*editor().getKeyEntry(), "0");
  type(XK_Return);
  ASSERT_EQ(layer->findProperty("Opacity")->getKeyValueText(1), "0.000000");
  EXPECT_TRUE(playerShows(isRed)) << std::hex << test::gl::windowPixel(window, 80, 60);
  EXPECT_FALSE(player.hasExited()) << player.errorOutput();
}
