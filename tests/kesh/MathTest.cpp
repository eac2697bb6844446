/*
 * Checks rectangles and their clip stack, rotation and transform matrices, an enclosing sphere and
 * the text form of a colour against results worked out by hand. The tests build their own values
 * and share no state. Inputs sit on the edges: negative sizes, touching borders, an empty stack,
 * half-readable text.
 */
#include <kesh/Color.h>
#include <kesh/Exception.h>
#include <kesh/Matrix4.h>
#include <kesh/Rectangle.h>
#include <kesh/Sphere.h>
#include <kesh/Transform3.h>

#include <gtest/gtest.h>

using namespace kesh;

TEST(Rectangle, containsWithNegativeSize) {
  Rectangle r(10, 0, -5, 5);
  EXPECT_TRUE(r.contains({7, 2}));
  EXPECT_TRUE(r.contains({5, 5}));
  EXPECT_FALSE(r.contains({11, 2}));
}

TEST(Rectangle, clipBy) {
  Rectangle r(0, 0, 10, 10);
  // Touching borders count as overlap: 0..10 and 10..15 share x = 10, which leaves a width of 0.
  // With a gap, clipBy returns false and must leave the rectangle alone.
  EXPECT_TRUE(r.clipBy(Rectangle(10, 0, 5, 5)));
  EXPECT_EQ(r, Rectangle(10, 0, 0, 5));
  Rectangle s(0, 0, 10, 10);
  EXPECT_FALSE(s.clipBy(Rectangle(11, 0, 5, 5)));
  EXPECT_EQ(s, Rectangle(0, 0, 10, 10));
  Rectangle n(10, 10, -10, -10);
  EXPECT_TRUE(n.clipBy(Rectangle(5, 5, 20, 20)));
  EXPECT_EQ(n, Rectangle(5, 5, 5, 5));
  Rectangle e(0, 0, 1, 1);
  e.envelop(Rectangle(3, 3, -1, -1));
  EXPECT_EQ(e, Rectangle(0, 0, 3, 3));
}

TEST(RectClipStack, pushClipsAndPopThrowsWhenEmpty) {
  RectClipStack stack;
  EXPECT_TRUE(stack.push(Rectangle(0, 0, 10, 10)));
  EXPECT_TRUE(stack.push(Rectangle(5, 5, 10, 10)));
  // total is the intersection down the stack, area the rectangle as it was pushed.
  EXPECT_EQ(stack.getTop().total, Rectangle(5, 5, 5, 5));
  EXPECT_EQ(stack.getTop().area, Rectangle(5, 5, 10, 10));
  EXPECT_FALSE(stack.push(Rectangle(20, 20, 1, 1)));
  EXPECT_EQ(stack.getCount(), 2u);
  stack.pop();
  stack.pop();
  try {
    stack.pop();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot pop empty scissor area clip stack");
  }
}

TEST(Transform, identityAndQuarterTurn) {
  Matrix4 m;
  Quaternion().writeRotation(m);
  EXPECT_EQ(m, Matrix4::identity());

  Transform3 t;
  float h = std::sqrt(0.5f);
  t.rotation = Quaternion(h, 0, 0, h);  // 90 degrees about z
  t.position = Vector3(1, 2, 3);
  // Rotation comes before translation: (1, 0, 0) turns to (0, 1, 0), then moves to (1, 3, 3).
  Vector3 p = t.toMatrix().transformPoint(Vector3(1, 0, 0));
  EXPECT_NEAR(p.x, 1.f, 1e-6);
  EXPECT_NEAR(p.y, 3.f, 1e-6);
  EXPECT_NEAR(p.z, 3.f, 1e-6);
}

TEST(Sphere, envelopGrowsJustEnough) {
  Sphere s{Vector3(0, 0, 0), 1.f};
  s.envelop(Vector3(0.5f, 0, 0));
  EXPECT_EQ(s.radius, 1.f);
  s.envelop(Vector3(3, 0, 0));
  EXPECT_FLOAT_EQ(s.radius, 2.f);
  EXPECT_FLOAT_EQ(s.center.x, 1.f);
}

TEST(ColorRGB, textForm) {
  EXPECT_EQ(ColorRGB(1, 0.5f, 0.25f).toString(), "1 0.5 0.25");
  EXPECT_EQ(ColorRGB(0.1f, 0, 1.0f / 3).toString(), "0.1 0 0.333333");
  ColorRGB c(0.1f, 0.2f, 0.3f);
  EXPECT_TRUE(c.parse(" 1\t0.5 0.25 "));
  EXPECT_EQ(c, ColorRGB(1, 0.5f, 0.25f));
  // Components are stored as they are read, so a failure after 0.7 still changes the first one.
  EXPECT_FALSE(c.parse("0.7 x"));
  EXPECT_EQ(c, ColorRGB(0.7f, 0.5f, 0.25f));
}
