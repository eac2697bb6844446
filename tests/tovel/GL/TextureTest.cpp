/*
 * Checks, without a window, how a texture's physical size is rounded to a power of two under a
 * limit, and that creating a texture with no OpenGL context gives null, logs one message and
 * registers nothing.
 */
#include <tovel/GL/Texture.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

using tovel::GL::Texture;

TEST(Texture, physicalSizesGrowToPowersOfTwoWithinTheLimit) {
  // down picks the rounding direction: 100 becomes 128 when it is false and 64 when it is true. A
  // size that is already a power of two stays, unless it passes the limit.
  struct Case { unsigned size, limit; bool down; unsigned expected; };
  const Case cases[] = {
      {100, 4096, false, 128}, {60, 4096, false, 64},   {100, 4096, true, 64},
      {60, 4096, true, 32},    {64, 4096, false, 64},   {64, 4096, true, 64},
      {1, 4096, false, 1},     {1, 4096, true, 1},      {3, 4096, false, 4},
      // Growing would pass the limit: the power of two below it.
      {1024, 512, false, 512}, {8, 512, false, 8},      {700, 1024, false, 1024},
      {700, 1000, false, 512}, {5000, 4096, true, 4096}, {513, 512, true, 512},
      {0, 512, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Texture::getPhysicalSize(c.size, c.limit, c.down), c.expected)
        << c.size << " limit " << c.limit << (c.down ? " down" : "");
}

TEST(Texture, creationNeedsAContext) {
  kesh::Image image(kesh::RGB888, 4, 4);
  test::LogCapture log;
  EXPECT_EQ(Texture::createInstance(image, 0, "no-context"), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot create texture without OpenGL context"});
  EXPECT_EQ(Texture::find("no-context"), nullptr);
}
