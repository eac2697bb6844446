/*
 * Checks the parts of Texture that need no window: the arithmetic that picks a texture's size, and
 * the refusal to create one without an OpenGL context.
 */
#include <tovel/GL/Limits.h>
#include <tovel/GL/Texture.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

using tovel::GL::Texture;

TEST(Texture, physicalSizesGrowToPowersOfTwoWithinTheLimitOnlyWhereTheContextNeedsThem) {
  struct Case { unsigned size, limit; bool anySize; unsigned flags; unsigned expected; };
  const unsigned down = Texture::ROUND_DOWN, exact = Texture::RECTANGULAR;
  // With a limit of 1000, 700 would grow to 1024 and pass it, so 512 is expected; a limit of 1024
  // lets it grow. A size of 0 stays 0 in either kind of context, and RECTANGULAR keeps 100 even
  // where powers of two are needed.
  const Case cases[] = {
      // A context that takes any size keeps every size, whatever the flags.
      {3, 4096, true, 0, 3},       {1920, 4096, true, 0, 1920}, {1080, 4096, true, down, 1080},
      {100, 4096, true, Texture::MIPMAPPED, 100},                {64, 4096, true, 0, 64},
      {1, 4096, true, 0, 1},       {0, 4096, true, 0, 0},
      // One that needs powers of two rounds up, or down with ROUND_DOWN.
      {100, 4096, false, 0, 128},  {60, 4096, false, 0, 64},    {100, 4096, false, down, 64},
      {60, 4096, false, down, 32}, {64, 4096, false, 0, 64},    {64, 4096, false, down, 64},
      {1, 4096, false, 0, 1},      {1, 4096, false, down, 1},   {3, 4096, false, 0, 4},
      {100, 4096, false, exact, 100},
      // Growing would pass the limit: the power of two below it.
      {1024, 512, false, 0, 512},  {8, 512, false, 0, 8},       {700, 1024, false, 0, 1024},
      {700, 1000, false, 0, 512},  {5000, 4096, false, down, 4096}, {513, 512, false, down, 512},
      {0, 512, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The limits are passed in, so both kinds of context can be played through without having
    // either.
    tovel::GL::Limits limits;
    limits.maxTextureSize = c.limit;
    limits.nonPowerOfTwoTextures = c.anySize;
    EXPECT_EQ(Texture::getPhysicalSize(c.size, limits, c.flags), c.expected)
        << c.size << " limit " << c.limit << (c.anySize ? " any size" : " powers of two") << " flags "
        << c.flags;
  }
}

TEST(Texture, creationNeedsAContext) {
  // The image itself is valid, so the missing context is what the refusal has to name.
  kesh::Image image(kesh::RGB888, 4, 4);
  test::LogCapture log;
  EXPECT_EQ(Texture::createInstance(image, 0, "no-context"), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot create texture without OpenGL context"});
  EXPECT_EQ(Texture::find("no-context"), nullptr);
}
