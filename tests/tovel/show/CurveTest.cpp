#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace tovel::show;

namespace {

class Curved : public Effect {
public:
  Curved(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty level{"Level", *this, -1000.f, 1000.f};
  Vector3Property position{"Position", *this};
  ColorPropertyRGB color{"Color", *this};
  StringProperty words{"Words", *this};
};

class CurveTest : public ::testing::Test {
protected:
  EffectTypes types;
  EffectTemplate<Curved>& curved = types.add<Curved>("Curved test effect");
  kesh::Ptr<Curved> effect{static_cast<Curved*>(curved.createEffect("").release())};
};

KeyTangents freeSlopes(float in, float out) {
  KeyTangents t;
  t.mode = TangentMode::FREE;
  t.in.fill(in);
  t.out.fill(out);
  return t;
}

// The cubic Hermite form of a segment from (t0, v0) leaving at slope m0 to
// (t1, v1) arriving at slope m1, in double precision: the curve a Bezier
// segment with its control points a third of the way along must be.
double hermite(double t0, double v0, double m0, double t1, double v1, double m1, double t) {
  const double h = t1 - t0, s = (t - t0) / h;
  const double s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * h * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * h * m1;
}

}  // namespace

TEST(Interpolation, rampIsTSquaredBesideEaseIn) {
  EXPECT_EQ(nextInterpolation(Interpolation::EASE_IN), Interpolation::RAMP);
  for (float t : {0.f, 0.25f, 0.5f, 0.8f, 1.f})
    EXPECT_FLOAT_EQ(shapeInterpolation(Interpolation::RAMP, t), t * t);
  Interpolation mode = Interpolation::LINEAR;
  EXPECT_TRUE(findInterpolation("ramp", mode));
  EXPECT_EQ(mode, Interpolation::RAMP);
}

TEST(TangentModes, namesAreTheFilesWords) {
  const char* names[] = {"auto", "aligned", "free", "vector", "flat"};
  for (unsigned i = 0; i < TANGENT_MODE_COUNT; i++) {
    EXPECT_STREQ(getTangentModeName(TangentMode(i)), names[i]);
    TangentMode found = TangentMode::FLAT;
    EXPECT_TRUE(findTangentMode(names[i], found));
    EXPECT_EQ(found, TangentMode(i));
  }
  TangentMode untouched = TangentMode::FREE;
  for (const char* bad : {"", "Auto", "clamped", "auto "})
    EXPECT_FALSE(findTangentMode(bad, untouched)) << bad;
  EXPECT_EQ(untouched, TangentMode::FREE);
}

// Segments of every tangent mode against the analytic cubic through the
// slopes the mode is meant to give, at 100 points of each segment.
TEST_F(CurveTest, aBezierSegmentIsTheCubicOfItsSlopes) {
  struct Case {
    const char* name;
    TangentMode firstMode;
    float firstOut;  // stored slopes, where the mode keeps them
    TangentMode secondMode;
    float secondIn;
    double expectedOut, expectedIn;  // the slopes the curve must have
  };
  // Keys: (1, 2) -> (3, 8) -> (4, 5). Secants 3 and -3.
  const Case cases[] = {
      {"free", TangentMode::FREE, 7.5f, TangentMode::FREE, -4.25f, 7.5, -4.25},
      {"aligned", TangentMode::ALIGNED, -2.f, TangentMode::ALIGNED, 0.5f, -2.0, 0.5},
      {"flat", TangentMode::FLAT, 9.f, TangentMode::FLAT, 9.f, 0.0, 0.0},
      {"vector", TangentMode::VECTOR, 9.f, TangentMode::VECTOR, 9.f, 3.0, 3.0},
      // The first key is an end (flat); the middle one a peak (flat).
      {"auto", TangentMode::AUTO, 9.f, TangentMode::AUTO, 9.f, 0.0, 0.0},
  };
  FloatProperty& level = effect->level;
  level.addKey(1, "2");
  level.addKey(3, "8");
  level.addKey(4, "5");
  ASSERT_TRUE(level.setKeyInterpolation(0, Interpolation::BEZIER));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyTangents first = freeSlopes(0.f, c.firstOut), second = freeSlopes(c.secondIn, 0.f);
    first.mode = c.firstMode;
    second.mode = c.secondMode;
    if (c.firstMode == TangentMode::ALIGNED)
      first.in = first.out;
    if (c.secondMode == TangentMode::ALIGNED)
      second.out = second.in;
    level.setKeyTangents(0, first);
    level.setKeyTangents(1, second);
    double worst = 0.0;
    for (int i = 0; i < 100; i++) {
      const double t = 1.0 + 2.0 * (i + 0.5) / 100.0;
      const double expected = hermite(1, 2, c.expectedOut, 3, 8, c.expectedIn, t);
      worst = std::max(worst, std::abs(double(level.getValue(t)) - expected));
      EXPECT_EQ(level.getValue(t), level.getComponentAt(t, 0)) << "drawn as played";
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_FLOAT_EQ(level.getValue(1), 2.f);
    EXPECT_FLOAT_EQ(level.getValue(3), 8.f);
  }
}

// Each component of a point and of a colour has its own slopes.
TEST_F(CurveTest, everyComponentFollowsItsOwnSlopes) {
  Vector3Property& position = effect->position;
  position.addKey(0, "0 1 -1");
  position.addKey(2, "4 1 3");
  ASSERT_TRUE(position.setKeyInterpolation(0, Interpolation::BEZIER));
  KeyTangents out;
  out.mode = TangentMode::FREE;
  out.out = {1.f, -3.f, 6.f, 0.f};
  KeyTangents in;
  in.mode = TangentMode::FREE;
  in.in = {0.5f, 2.f, -1.f, 0.f};
  position.setKeyTangents(0, out);
  position.setKeyTangents(1, in);
  const float from[] = {0.f, 1.f, -1.f}, to[] = {4.f, 1.f, 3.f};
  for (int i = 0; i < 100; i++) {
    const double t = 2.0 * (i + 0.5) / 100.0;
    const kesh::Vector3 v = position.getValue(t);
    const float got[] = {v.x, v.y, v.z};
    for (unsigned c = 0; c < 3; c++)
      EXPECT_NEAR(got[c], hermite(0, from[c], out.out[c], 2, to[c], in.in[c], t), 1e-5) << c << " at " << t;
  }

  ColorPropertyRGB& color = effect->color;
  color.addKey(0, "0 0 0");
  color.addKey(1, "1 0.5 0");
  ASSERT_TRUE(color.setKeyInterpolation(0, Interpolation::BEZIER));
  // Automatic at both ends: flat, a smooth step on every component.
  EXPECT_NEAR(color.getValue(0.25).r, hermite(0, 0, 0, 1, 1, 0, 0.25), 1e-6);
  EXPECT_NEAR(color.getValue(0.25).g, hermite(0, 0, 0, 1, 0.5, 0, 0.25), 1e-6);
  EXPECT_EQ(color.getValue(0.25).b, 0.f);
}

// Keys in one direction, all Bezier with automatic tangents: between two
// keys the curve stays within their values and keeps their direction.
TEST_F(CurveTest, automaticTangentsNeverOvershootMonotoneKeys) {
  struct KeySet {
    const char* name;
    std::vector<std::pair<double, float>> keys;
  };
  const KeySet sets[] = {
      {"even rise", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"steep then flat", {{0, 0}, {1, 10}, {2, 10.1f}, {3, 10.2f}}},
      {"flat then steep", {{0, 0}, {1, 0.01f}, {1.1, 5}, {5, 5.5f}}},
      {"uneven spacing", {{0, 0}, {0.1, 3}, {4, 3.5f}, {4.2, 9}}},
      {"plateau", {{0, 1}, {1, 2}, {2, 2}, {3, 5}}},
      {"fall", {{0, 100}, {2, 40}, {2.5, 39}, {8, -60}}},
      {"cut", {{0, 0}, {1, 1}, {1, 4}, {2, 5}}},
  };
  for (const KeySet& set : sets) {
    SCOPED_TRACE(set.name);
    FloatProperty& level = effect->level;
    while (level.getKeyCount() > 0)
      delete level.getKeys().back();
    for (const auto& [time, value] : set.keys)
      level.addKey(time, std::to_string(value));
    for (std::size_t i = 0; i < level.getKeyCount(); i++)
      ASSERT_TRUE(level.setKeyInterpolation(i, Interpolation::BEZIER));
    for (std::size_t i = 0; i + 1 < level.getKeyCount(); i++) {
      const double t0 = level.getKeyTime(i), t1 = level.getKeyTime(i + 1);
      if (t1 <= t0)
        continue;
      const float v0 = level.getKeyComponent(i, 0), v1 = level.getKeyComponent(i + 1, 0);
      const float low = std::min(v0, v1), high = std::max(v0, v1), direction = v1 >= v0 ? 1.f : -1.f;
      const float slack = 1e-5f * std::max(1.f, high - low);
      float previous = v0;
      for (int s = 1; s < 1000; s++) {
        const float v = level.getValue(t0 + (t1 - t0) * s / 1000.0);
        EXPECT_GE(v, low - slack) << "segment " << i << " step " << s;
        EXPECT_LE(v, high + slack) << "segment " << i << " step " << s;
        EXPECT_GE((v - previous) * direction, -slack) << "segment " << i << " step " << s;
        previous = v;
      }
    }
  }
}

// A peak or a valley among the keys is flat: the curve turns at the key.
TEST_F(CurveTest, automaticTangentsAreFlatAtTurnsAndEnds) {
  FloatProperty& level = effect->level;
  level.addKey(0, "0");
  level.addKey(1, "5");
  level.addKey(2, "1");
  level.addKey(3, "4");
  EXPECT_EQ(level.getKeySlope(0, 0, true), 0.f) << "first key";
  EXPECT_EQ(level.getKeySlope(1, 0, false), 0.f) << "peak";
  EXPECT_EQ(level.getKeySlope(2, 0, true), 0.f) << "valley";
  EXPECT_EQ(level.getKeySlope(3, 0, false), 0.f) << "last key";
}

// Moving one handle of an aligned key moves the other: in and out stay
// one slope, component by component; a free key's sides part.
TEST_F(CurveTest, alignedTangentsStayAlignedWhenOneHandleMoves) {
  KeyTangents aligned;
  aligned.mode = TangentMode::ALIGNED;
  aligned.setSlope(0, true, 2.f);
  aligned.setSlope(1, false, -7.f);
  EXPECT_EQ(aligned.in[0], 2.f);
  EXPECT_EQ(aligned.out[0], 2.f);
  EXPECT_EQ(aligned.in[1], -7.f);
  EXPECT_EQ(aligned.out[1], -7.f);
  KeyTangents free = aligned;
  free.mode = TangentMode::FREE;
  free.setSlope(0, true, 5.f);
  EXPECT_EQ(free.in[0], 2.f);
  EXPECT_EQ(free.out[0], 5.f);

  // On a key between two segments the curve leaves and reaches it at one
  // slope: no kink.
  FloatProperty& level = effect->level;
  level.addKey(0, "0");
  level.addKey(1, "1");
  level.addKey(2, "0");
  level.setKeyInterpolation(0, Interpolation::BEZIER);
  level.setKeyInterpolation(1, Interpolation::BEZIER);
  level.setKeyTangents(1, aligned);
  const double h = 1e-3;
  const double before = (double(level.getValue(1)) - double(level.getValue(1 - h))) / h;
  const double after = (double(level.getValue(1 + h)) - double(level.getValue(1))) / h;
  EXPECT_NEAR(before, 2.0, 0.02);
  EXPECT_NEAR(after, 2.0, 0.02);
}

// A number's curve keeps to its range whatever its tangents.
TEST_F(CurveTest, aNumbersCurveStaysInItsRange) {
  FloatProperty& level = effect->level;
  level.addKey(0, "900");
  level.addKey(1, "990");
  ASSERT_TRUE(level.setKeyInterpolation(0, Interpolation::BEZIER));
  level.setKeyTangents(0, freeSlopes(0.f, 5000.f));
  float highest = 0.f;
  for (int s = 0; s <= 100; s++)
    highest = std::max(highest, level.getValue(s / 100.0));
  EXPECT_EQ(highest, 1000.f) << "reached the maximum and held there";
}

// Kinds without numbers keep no tangents; words, which step, take no
// Bezier either.
TEST_F(CurveTest, wordsHaveNoCurve) {
  StringProperty& words = effect->words;
  words.addKey(0, "a");
  EXPECT_EQ(words.getComponentCount(), 0u);
  EXPECT_FALSE(words.setKeyInterpolation(0, Interpolation::BEZIER));
  words.setKeyTangents(0, freeSlopes(1.f, 2.f));
  EXPECT_EQ(words.getKeyTangents(0), KeyTangents());
}

// Text that is interpolated (as a shader keeps a uniform it does not
// know) takes every mode, Bezier as linear: no edit of it can fail.
class Lettered : public PropertyTemplate<StoredKey<std::string>, std::string> {
public:
  using PropertyTemplate::PropertyTemplate;
  std::string getDefaultValue() const override { return std::string(); }
  std::string interpolate(const std::string& a, const std::string& b, float t) const override {
    return t < 0.5f ? a : b;
  }
  std::string formatValue(const std::string& value) const override { return value; }
  void parseValue(const std::string& text, std::string& value) override { value = text; }
};

TEST_F(CurveTest, bezierOnTextWithoutNumbersGoesStraight) {
  Lettered letters("Letters", *effect);
  letters.addKey(0, "a");
  letters.addKey(1, "b");
  History history;
  history.perform(std::make_unique<edit::SetKeyInterpolation>(*letters.getKey(0), Interpolation::BEZIER));
  EXPECT_EQ(letters.getKeyInterpolation(0), Interpolation::BEZIER);
  EXPECT_EQ(letters.getValue(0.25), "a");
  EXPECT_EQ(letters.getValue(0.75), "b");
}

// The tangents travel with their key: they stay with it as keys come and
// go around it, and a deleted key comes back with them.
TEST_F(CurveTest, tangentsFollowTheirKeyThroughEditsAndUndo) {
  FloatProperty& level = effect->level;
  level.addKey(0, "0");
  level.addKey(2, "1");
  level.setKeyTangents(1, freeSlopes(3.f, -1.f));
  level.addKey(1, "0.5");
  EXPECT_EQ(level.getKeyTangents(2), freeSlopes(3.f, -1.f));
  EXPECT_EQ(level.getKeyTangents(1), KeyTangents()) << "a new key is automatic";
  History history;
  PropertyKey* key = level.getKey(2);
  history.perform(std::make_unique<edit::DeleteKey>(*key));
  EXPECT_EQ(level.getKeyCount(), 2u);
  EXPECT_EQ(level.getKeyTangents(1), KeyTangents());
  ASSERT_TRUE(history.undo());
  ASSERT_EQ(level.getKeyCount(), 3u);
  EXPECT_EQ(level.getKeyTangents(2), freeSlopes(3.f, -1.f));
  // Moving a key keeps its tangents with it.
  history.perform(std::make_unique<edit::MoveKey>(*key, 0.5));
  EXPECT_EQ(level.indexOf(*key), 1u);
  EXPECT_EQ(level.getKeyTangents(1), freeSlopes(3.f, -1.f));
  EXPECT_EQ(level.getKeyTangents(2), KeyTangents());
}

// A drag is a run of shapes of one key: it is one step, and undoing it
// gives back the time, the place, the value and the tangents of before.
TEST_F(CurveTest, aDragOfShapesIsOneStepThatUndoesEverything) {
  FloatProperty& level = effect->level;
  level.addKey(0, "0");
  level.addKey(1, "1");
  level.addKey(2, "2");
  PropertyKey& key = *level.getKey(1);
  const edit::KeyShape before = edit::getKeyShape(key);
  History history;
  history.beginGroup();
  edit::KeyShape shape = before;
  for (int step = 1; step <= 5; step++) {
    shape.time = 1.0 + 0.3 * step;
    shape.values[0] = 1.f + float(step);
    shape.tangents = freeSlopes(float(step), -float(step));
    history.perform(std::make_unique<edit::ShapeKey>(key, shape));
  }
  history.endGroup();
  EXPECT_EQ(history.getUndoCount(), 1u);
  EXPECT_EQ(level.indexOf(key), 2u) << "past the key at 2 s";
  const edit::KeyShape after = edit::getKeyShape(key);
  EXPECT_EQ(after, shape);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(edit::getKeyShape(key), before);
  EXPECT_EQ(level.indexOf(key), 1u);
  ASSERT_TRUE(history.redo());
  EXPECT_EQ(edit::getKeyShape(key), after);
  EXPECT_EQ(level.indexOf(key), 2u);
}
