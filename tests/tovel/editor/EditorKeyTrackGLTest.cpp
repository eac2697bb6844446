// A long key track with real input: a dense stretch of keys is drawn as
// one band, and selecting, rubber-banding and dragging still reach every
// key in it, while keys far outside the view are left alone.
#include "KeyTrackFixture.h"

#include <tovel/show/Property.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tovel::show;
using namespace tovel::editor;

namespace {

// "fade" holds Alpha keys at 2 s and 12 s alone, 2,000 keys a
// millisecond apart from 5 s, and 20,000 more from 100 s on, far right of
// the view.
constexpr int kDense = 2000, kFar = 20000;

std::string denseShow() {
  std::string text = R"(<show title="Dense">
  <effect name="fade" type="Image" start="0" duration="400">
    <property name="Alpha">
      <key moment="2" value="0"/>
)";
  for (int i = 0; i < kDense; i++)
    text += "<key moment=\"" + std::to_string(5.0 + i * 0.001) + "\" value=\"" + (i % 2 ? "1" : "0") + "\"/>\n";
  text += "<key moment=\"12\" value=\"0.5\"/>\n";
  for (int i = 0; i < kFar; i++)
    text += "<key moment=\"" + std::to_string(100.0 + i * 0.01) + "\" value=\"0.25\"/>\n";
  text += "</property></effect></show>";
  return text;
}

class EditorKeyTrack : public test::editor::KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("dense", denseShow().c_str());
  }

  // The colour at a window point of the last frame.
  kesh::ColorRGB colourAt(const kesh::Vector2& p) {
    const std::vector<unsigned long> pixels = test::gl::windowPixels(
        tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
    const unsigned long c =
        pixels[std::size_t(int(test::editor::kHeight) - 1 - int(p.y)) * test::editor::kWidth + std::size_t(p.x)];
    return kesh::ColorRGB(float(c >> 16 & 255) / 255.f, float(c >> 8 & 255) / 255.f, float(c & 255) / 255.f);
  }
  static bool same(const kesh::ColorRGB& a, const kesh::ColorRGB& b) {
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
  }
  bool isSelectionColour(const kesh::Vector2& p) {
    return same(colourAt(p), tovel::UI::Renderer::get()->getSelectionColor());
  }
  std::size_t selectedCount() { return timeline().getSelectedKeys().size(); }
};

// Shown and drawn, the track makes no key handles: it costs its keys'
// records only. The dense stretch is one shaded band from its first key
// to its last, and the well shows between it and the lone keys.
TEST_F(EditorKeyTrack, aDenseStretchIsOneBandAndDrawingMakesNoHandles) {
  ASSERT_EQ(alpha->getKeyCount(), std::size_t(kDense + kFar + 2));
  frame();
  frame();
  EXPECT_FALSE(alpha->hasHandles()) << "drawing reached for handles";
  const float y = 0.3f;
  const kesh::ColorRGB key = colourAt(on("Alpha", 2, y));
  const kesh::ColorRGB well = colourAt(on("Alpha", 9, y));
  const kesh::ColorRGB band = colourAt(on("Alpha", 5.5, y));
  EXPECT_FALSE(same(key, well));
  EXPECT_FALSE(same(band, key));
  EXPECT_FALSE(same(band, well));
  EXPECT_TRUE(same(colourAt(on("Alpha", 12, y)), key));
  for (double t : {5.0, 6.0, 6.9})
    EXPECT_TRUE(same(colourAt(on("Alpha", t, y)), band)) << t;
  for (double t : {4.0, 8.0})
    EXPECT_TRUE(same(colourAt(on("Alpha", t, y)), well)) << t;
  screenshot("editor-dense-keys");
}

// A click in the band picks its first key under the pointer; a rubber band
// over it takes all its keys and no other, drawn in the selection colour;
// a drag of one of them moves them all by the same time.
TEST_F(EditorKeyTrack, theBandsKeysAreSelectedAndDragged) {
  clickAt(on("Alpha", 6));
  ASSERT_EQ(selectedCount(), 1u);
  const double picked = timeline().getSelectedKeys().front()->getTime();
  const float scale = timeline().getScale(), em = tovel::UI::Widget::getEm();
  EXPECT_GE(picked, 6.0 - em / 2 / scale - 0.002);
  EXPECT_LE(picked, 6.0);
  const std::vector<PropertyKey*>& made = alpha->getMadeKeys();
  EXPECT_EQ(std::count_if(made.begin(), made.end(), [](PropertyKey* k) { return k != nullptr; }), 1)
      << "a click makes the handle of the key it picks, no other";

  clickAt(on("Alpha", 9));
  holdControl(true);
  drag(on("Alpha", 4.2, 0.2f), on("Alpha", 7.8, 0.8f));
  holdControl(false);
  EXPECT_EQ(selectedCount(), std::size_t(kDense)) << "the band holds every key of the stretch";
  frame();
  EXPECT_TRUE(isSelectionColour(on("Alpha", 6, 0.3f)));
  EXPECT_FALSE(isSelectionColour(on("Alpha", 2, 0.3f)));
  EXPECT_FALSE(isSelectionColour(on("Alpha", 12, 0.3f)));

  drag(on("Alpha", 6), on("Alpha", 26));
  const std::vector<PropertyKey*> moved = timeline().getSelectedKeys();
  ASSERT_EQ(moved.size(), std::size_t(kDense));
  double low = 1e9, high = -1e9;
  for (const PropertyKey* key : moved) {
    low = std::min(low, key->getTime());
    high = std::max(high, key->getTime());
  }
  EXPECT_NEAR(high - low, 1.999, 1e-6) << "moved together";
  EXPECT_GT(low, 20.0);
  EXPECT_EQ(alpha->getKeyTime(0), 2.0);
  EXPECT_EQ(alpha->getKeyTime(1), 12.0) << "the lone key stays, the stretch went past it";
  EXPECT_EQ(alpha->getKeyCount(), std::size_t(kDense + kFar + 2));
  frame();
  EXPECT_TRUE(isSelectionColour(on("Alpha", low + 1.0, 0.3f)));
  EXPECT_FALSE(isSelectionColour(on("Alpha", 6, 0.3f)));
}

}  // namespace
