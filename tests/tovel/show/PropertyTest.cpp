#include <tovel/show/EffectTypes.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/NullEffect.h>
#include <tovel/show/TextureProperty.h>

#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <typeinfo>

using namespace tovel::show;

namespace {

class Animated : public Effect {
public:
  Animated(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
  ColorPropertyRGB color{"Color", *this};
  TextureProperty image{"Image", *this};
};

class PropertyTest : public ::testing::Test {
protected:
  EffectTemplate<Animated>& type() { return animated; }
  // The test's own type, gone with the test (after what it made).
  tovel::show::EffectTypes types;
  EffectTemplate<Animated>& animated = types.add<Animated>("Animated test effect");
  kesh::Ptr<Animated> effect{static_cast<Animated*>(type().createEffect("").release())};
};

std::vector<double> timesOf(const Property& p) {
  std::vector<double> result;
  for (auto* k : p.getKeys())
    result.push_back(k->getTime());
  return result;
}

}  // namespace

TEST_F(PropertyTest, registersInOrderAndIsFoundByName) {
  ASSERT_EQ(effect->getProperties().size(), 3u);
  EXPECT_EQ(effect->findProperty("Alpha"), &effect->alpha);
  EXPECT_EQ(effect->findProperty("Color"), &effect->color);
  EXPECT_EQ(effect->findProperty("color"), nullptr);
}

TEST_F(PropertyTest, floatInterpolatesAndHoldsEnds) {
  EXPECT_EQ(effect->alpha.getValue(5), 0.f);
  effect->alpha.createKey(1, "0.2");
  effect->alpha.createKey(3, "0.6");
  struct Case {
    double time;
    float value;
  } cases[] = {{0, 0.2f}, {1, 0.2f}, {2, 0.4f}, {3, 0.6f}, {10, 0.6f}};
  for (auto c : cases)
    EXPECT_FLOAT_EQ(effect->alpha.getValue(c.time), c.value) << "at " << c.time;
}

TEST_F(PropertyTest, colorInterpolatesPerComponent) {
  effect->color.createKey(0, "0 0 0");
  effect->color.createKey(2, "1 0.5 0.25");
  EXPECT_EQ(effect->color.getValue(1), kesh::ColorRGB(0.5f, 0.25f, 0.125f));
}

TEST_F(PropertyTest, keysStaySortedNewestFirstAmongEqualTimes) {
  effect->alpha.createKey(5, "0");
  effect->alpha.createKey(1, "0");
  PropertyKey* firstAtThree = effect->alpha.createKey(3, "0.1");
  PropertyKey* secondAtThree = effect->alpha.createKey(3, "0.9");
  EXPECT_EQ(timesOf(effect->alpha), (std::vector<double>{1, 3, 3, 5}));
  EXPECT_EQ(effect->alpha.getKeys()[1], secondAtThree);
  EXPECT_EQ(effect->alpha.getKeys()[2], firstAtThree);
  // From time 3 on, the last key at 3 in the list is the one used.
  EXPECT_FLOAT_EQ(effect->alpha.getValue(3), 0.1f);

  PropertyKey* negative = effect->alpha.createKey(-2, "0");
  EXPECT_EQ(negative->getTime(), 0.0);
  firstAtThree->setTime(5);
  EXPECT_EQ(effect->alpha.getKeys()[3], firstAtThree);  // moved last: before the old key at 5
  delete secondAtThree;
  EXPECT_EQ(timesOf(effect->alpha), (std::vector<double>{0, 1, 5, 5}));
}

TEST_F(PropertyTest, appendedKeysFollowTheirEqualsInOrder) {
  // As a file is read: in file order among equal times, whatever stood there.
  PropertyKey* created = effect->alpha.createKey(3, "0.5");
  PropertyKey* a = effect->alpha.appendKey(3, "0.1");
  PropertyKey* b = effect->alpha.appendKey(3, "0.9");
  PropertyKey* early = effect->alpha.appendKey(1, "0");
  EXPECT_EQ(effect->alpha.getKeys(), (std::vector<PropertyKey*>{early, created, a, b}));
  EXPECT_FLOAT_EQ(effect->alpha.getValue(3), 0.9f);
  // Keys made as the editor makes them still go first among their equals.
  PropertyKey* newest = effect->alpha.createKey(3, "0");
  EXPECT_EQ(effect->alpha.getKeys()[1], newest);
}

// Keys read by value get handles only when one is asked for; from then on
// a handle follows its key as others come and go before it, and a change
// through either way is seen through the other.
TEST_F(PropertyTest, handlesFollowTheirKeysAsKeysComeAndGo) {
  FloatProperty& alpha = effect->alpha;
  EXPECT_EQ(alpha.addKey(2, "0.2"), 0u);
  EXPECT_EQ(alpha.addKey(4, "0.4"), 1u);
  EXPECT_TRUE(alpha.setKeyInterpolation(1, Interpolation::STEP));
  auto* held = static_cast<FloatKey*>(alpha.getKeys()[1]);
  EXPECT_EQ(held->getTime(), 4.0);
  EXPECT_EQ(held->getValue(), 0.4f);
  EXPECT_EQ(held->getInterpolation(), Interpolation::STEP);

  // Keys before it, by value and through a handle: it moves up and stays itself.
  EXPECT_EQ(alpha.addKey(1, "0.1"), 0u);
  PropertyKey* early = alpha.createKey(3, "0.3");
  ASSERT_EQ(alpha.getKeys().size(), 4u);
  EXPECT_EQ(alpha.getKeys()[3], held);
  EXPECT_EQ(alpha.indexOf(*held), 3u);
  EXPECT_EQ(alpha.getKeys()[2], early);
  EXPECT_EQ(static_cast<FloatKey*>(alpha.getKeys()[0])->getValue(), 0.1f);

  held->setValue(0.9f);
  EXPECT_EQ(alpha.getValue(10), 0.9f);
  alpha.setKeyValueText(3, "0.8");
  EXPECT_EQ(held->getValueText(), "0.800000");

  // Out and back: time, value and mode travel with the handle, and the
  // keys around it renumber both ways.
  delete early;
  const std::size_t index = alpha.detachKey(*held);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(alpha.getKeyCount(), 2u);
  held->setValueText("0.7");
  EXPECT_EQ(alpha.getValue(10), 0.2f);
  alpha.attachKey(*held, index);
  EXPECT_EQ(alpha.getKeyTime(2), 4.0);
  EXPECT_EQ(alpha.getKeyValue(2), 0.7f);
  EXPECT_EQ(alpha.getKeyInterpolation(2), Interpolation::STEP);
  EXPECT_EQ(alpha.getValue(10), 0.7f);
  held->setTime(0.5);
  EXPECT_EQ(alpha.getKeys().front(), held);
  EXPECT_EQ(timesOf(alpha), (std::vector<double>{0.5, 1, 2}));
  // A detached handle outlives its property without touching it.
  alpha.detachKey(*held);
  effect.reset();
  delete held;
}

// A handle asked for by index is the only one made; it follows its key
// among keys without handles, and getKeys then makes the rest, keeping it.
TEST_F(PropertyTest, oneHandleIsMadeForOneKey) {
  FloatProperty& alpha = effect->alpha;
  for (int i = 0; i < 5; i++)
    alpha.addKey(i, "0.5");
  EXPECT_TRUE(alpha.getMadeKeys().empty());
  PropertyKey* third = alpha.getKey(2);
  EXPECT_EQ(alpha.getKey(2), third);
  auto madeCount = [&] {
    const auto& made = alpha.getMadeKeys();
    return std::count_if(made.begin(), made.end(), [](const PropertyKey* k) { return k != nullptr; });
  };
  EXPECT_EQ(madeCount(), 1);
  ASSERT_EQ(alpha.getMadeKeys().size(), 5u);

  alpha.addKey(0.5, "0.1");
  PropertyKey* early = alpha.createKey(0.25, "0.2");
  EXPECT_EQ(madeCount(), 2);
  EXPECT_EQ(alpha.indexOf(*third), 4u);
  EXPECT_EQ(third->getTime(), 2.0);
  third->setTime(10);
  EXPECT_EQ(alpha.indexOf(*third), 6u);
  EXPECT_EQ(alpha.getKeyTime(6), 10.0);
  delete early;
  EXPECT_EQ(alpha.getKeyCount(), 6u);

  const std::vector<PropertyKey*>& all = alpha.getKeys();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[5], third);
  for (std::size_t i = 0; i < all.size(); i++) {
    ASSERT_TRUE(all[i]);
    EXPECT_EQ(alpha.indexOf(*all[i]), i);
  }
  alpha.addKey(20, "1");
  EXPECT_EQ(madeCount(), 7) << "once all have handles, a new key gets one";
  EXPECT_THROW(alpha.getKey(7), kesh::Exception);
}

TEST_F(PropertyTest, keyTimesStayWithinTheRange) {
  struct Case {
    double given, kept;
  } cases[] = {{-2, 0}, {NAN, 0}, {1e20, Effect::MAX_TIME}, {HUGE_VAL, Effect::MAX_TIME}, {7.5, 7.5}};
  for (auto c : cases) {
    EXPECT_EQ(effect->alpha.createKey(c.given, "0")->getTime(), c.kept) << c.given;
    PropertyKey* moved = effect->alpha.getKeys().front();
    moved->setTime(c.given);
    EXPECT_EQ(moved->getTime(), c.kept) << c.given;
  }
}

TEST_F(PropertyTest, longTracksAgreeWithShortScan) {
  // Above the scan limit lookups go through binary search; both must agree.
  for (int i = 0; i < 100; i++)
    effect->alpha.createKey(i, i % 2 ? "1" : "0");
  EXPECT_FLOAT_EQ(effect->alpha.getValue(41.25), 0.75f);
  EXPECT_FLOAT_EQ(effect->alpha.getValue(42), 0.f);
  EXPECT_FLOAT_EQ(effect->alpha.getValue(-1), 0.f);
  EXPECT_FLOAT_EQ(effect->alpha.getValue(1e9), 1.f);
}

TEST_F(PropertyTest, valueTexts) {
  struct Case {
    const char* text;
    float value;
    const char* written;
  } cases[] = {{"1.7", 1.f, "1.000000"}, {"abc", 0.f, "0.000000"}, {"0.5", 0.5f, "0.500000"},
               {"-3", 0.f, "0.000000"},  {"nan", 0.f, "0.000000"}};
  for (auto c : cases) {
    auto* key = static_cast<FloatKey*>(effect->alpha.createKey(0, c.text));
    EXPECT_EQ(key->getValue(), c.value) << c.text;
    EXPECT_EQ(key->getValueText(), c.written) << c.text;
  }
  auto* color = static_cast<ColorKeyRGB*>(effect->color.createKey(0, "1 0.5 0.25"));
  EXPECT_EQ(color->getValueText(), "1 0.5 0.25");
  color->setValueText("0.2 x");
  EXPECT_EQ(color->getValue(), kesh::ColorRGB(0.2f, 0.5f, 0.25f));
  auto* fresh = static_cast<ColorKeyRGB*>(effect->color.createKey(0, ""));
  EXPECT_EQ(fresh->getValue(), kesh::ColorRGB());
}

TEST_F(PropertyTest, keyOfAnotherKindIsRefusedAndAddsNothing) {
  EXPECT_THROW(FloatKey stray(effect->color), kesh::Exception);
  EXPECT_EQ(effect->color.getKeyCount(), 0u);
  EXPECT_TRUE(effect->color.getKeys().empty());
}

// From 0 at 2 s to 1 at 6 s: the value at a quarter, half and three
// quarters of the way for each mode of the first key, and the keys' own
// values at their times.
TEST_F(PropertyTest, interpolationModesShapeTheWayToTheNextKey) {
  struct Case {
    Interpolation mode;
    float quarter, half, threeQuarters;
  } cases[] = {
      {Interpolation::STEP, 0.f, 0.f, 0.f},
      {Interpolation::LINEAR, 0.25f, 0.5f, 0.75f},
      {Interpolation::SMOOTH, 0.15625f, 0.5f, 0.84375f},
      {Interpolation::EASE_IN, 0.015625f, 0.125f, 0.421875f},
      {Interpolation::RAMP, 0.0625f, 0.25f, 0.5625f},
      {Interpolation::EASE_OUT, 0.578125f, 0.875f, 0.984375f},
      {Interpolation::EASE_IN_OUT, 0.0625f, 0.5f, 0.9375f},
  };
  PropertyKey* from = effect->alpha.createKey(2, "0");
  PropertyKey* to = effect->alpha.createKey(6, "1");
  // The last key's mode leads nowhere; it must not matter.
  EXPECT_TRUE(to->setInterpolation(Interpolation::STEP));
  EXPECT_EQ(from->getInterpolation(), Interpolation::LINEAR) << "new keys are linear";
  for (const Case& c : cases) {
    SCOPED_TRACE(getInterpolationName(c.mode));
    EXPECT_TRUE(from->setInterpolation(c.mode));
    EXPECT_EQ(from->getInterpolation(), c.mode);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(1), 0.f);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(2), 0.f);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(3), c.quarter);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(4), c.half);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(5), c.threeQuarters);
    if (c.mode == Interpolation::STEP) {
      EXPECT_EQ(effect->alpha.getValue(5.999), 0.f) << "held up to the next key";
    }
    EXPECT_FLOAT_EQ(effect->alpha.getValue(6), 1.f);
    EXPECT_FLOAT_EQ(effect->alpha.getValue(9), 1.f);
  }
  // Every mode but step meets the next key without a jump.
  for (const Case& c : cases)
    if (c.mode != Interpolation::STEP) {
      EXPECT_NEAR(shapeInterpolation(c.mode, 0.9999f), 1.f, 1e-3f) << getInterpolationName(c.mode);
    }
}

TEST_F(PropertyTest, colourKeysShapeEveryComponentAlike) {
  PropertyKey* from = effect->color.createKey(0, "0 0 0");
  effect->color.createKey(2, "1 0.5 0.25");
  ASSERT_TRUE(from->setInterpolation(Interpolation::EASE_IN));
  EXPECT_EQ(effect->color.getValue(1), kesh::ColorRGB(0.125f, 0.0625f, 0.03125f));
  ASSERT_TRUE(from->setInterpolation(Interpolation::STEP));
  EXPECT_EQ(effect->color.getValue(1.999), kesh::ColorRGB(0.f, 0.f, 0.f));
  EXPECT_EQ(effect->color.getValue(2), kesh::ColorRGB(1.f, 0.5f, 0.25f));
}

// Texture keys step whatever is asked; no texture is needed to see it.
TEST_F(PropertyTest, textureKeysStayStep) {
  EXPECT_FALSE(effect->image.isInterpolated());
  PropertyKey* key = effect->image.createKey(1, "");
  EXPECT_EQ(key->getInterpolation(), Interpolation::STEP);
  EXPECT_FALSE(key->setInterpolation(Interpolation::SMOOTH));
  EXPECT_EQ(key->getInterpolation(), Interpolation::STEP);
  EXPECT_TRUE(key->setInterpolation(Interpolation::STEP));
}

TEST(Interpolation, namesAndCycle) {
  const char* names[] = {"step", "linear", "smooth", "ease-in", "ramp", "ease-out", "ease-in-out", "bezier"};
  Interpolation mode = Interpolation::STEP;
  for (unsigned i = 0; i < INTERPOLATION_COUNT; i++) {
    EXPECT_STREQ(getInterpolationName(mode), names[i]);
    Interpolation found = Interpolation::LINEAR;
    EXPECT_TRUE(findInterpolation(names[i], found));
    EXPECT_EQ(found, mode);
    mode = nextInterpolation(mode);
  }
  EXPECT_EQ(mode, Interpolation::STEP) << "the cycle wraps";
  Interpolation untouched = Interpolation::SMOOTH;
  for (const char* bad : {"", "Linear", "ease in", "easeInOut", "linear "})
    EXPECT_FALSE(findInterpolation(bad, untouched)) << bad;
  EXPECT_EQ(untouched, Interpolation::SMOOTH);
}
