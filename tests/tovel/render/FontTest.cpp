#include <tovel/render/Font.h>

#include <gtest/gtest.h>

#include <string>

using tovel::render::Font;

namespace {

struct AtlasCase {
  const char* name;
  std::size_t characters;
  float glyphWidth, glyphHeight;
  unsigned maxTextureSize;
  unsigned width, height;
};
const AtlasCase kAtlasCases[] = {
    // cells of 8 × 13: 768 pixels of cells fit one row of a 1024 atlas.
    {"oneRow", 96, 7.f, 12.f, 8192, 1024, 16},
    // 100 wide needs 128, a power of two strictly above; 128 needs 256.
    {"strictlyAbove", 10, 9.f, 1.f, 8192, 128, 4},
    {"powerOfTwoExtent", 16, 7.f, 1.f, 8192, 256, 4},
    // Fractional sizes round up before the cell pixel is added.
    {"fractional", 10, 8.2f, 3.5f, 8192, 128, 8},
    // Capped at 64: 768 pixels of cells take 13 rows of 63, 13 × 13 = 169.
    {"cappedWidth", 96, 7.f, 12.f, 64, 64, 64},
    {"cappedRows", 96, 7.f, 12.f, 256, 256, 64},
    {"noCharacters", 0, 7.f, 12.f, 8192, 2, 2},
    // A limit below 2 is taken as 2 rather than dividing by zero.
    {"tinyLimit", 3, 1.f, 1.f, 0, 2, 2},
    // The production's default font: 95 cells of 15 × 14.
    {"defaultFont", 95, 14.f, 13.f, 8192, 2048, 16},
};

class FontAtlasSize : public ::testing::TestWithParam<AtlasCase> {};

}  // namespace

TEST_P(FontAtlasSize, isThePowerOfTwoAboveTheCells) {
  const AtlasCase& c = GetParam();
  unsigned width = 0, height = 0;
  Font::getAtlasSize(c.characters, c.glyphWidth, c.glyphHeight, c.maxTextureSize, width, height);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(, FontAtlasSize, ::testing::ValuesIn(kAtlasCases),
                         [](const auto& info) { return std::string(info.param.name); });
