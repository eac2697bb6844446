/*
 * Checks how an audio-driven offset moves animated properties, from the arithmetic of one value to
 * the undo steps and the show file. Most tests build a show around one Listener effect, give a
 * property keys and a driver, feed analysis values through a time pass and only then ask for the
 * value. The file tests instead start from XML, read it through the codec and compare drivers, key
 * counts and log texts, with one case writing the show back. Effect types must be registered
 * before a show or file names them, which the namespace constants do ahead of the tests.
 */
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Exception.h>
#include <kesh/Ptr.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "TestEffectTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tovel::show;
using tovel::sound::AnalysisValues;

namespace {

// An effect with a property of each kind a driver may or may not move.
class Listener : public Effect {
public:
  Listener(EffectType& type, const std::string& name) : Effect(type, name) {}
  // The default of 45 is the base when a property has no keys: gain 50 on an input of 0.2 gives 45
  // + 10 = 55.
  FloatProperty fieldOfView{"Field of view", *this, 1.f, 179.f, 45.f};
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f, 1.f};
  Vector2Property position{"Position", *this};
  ColorPropertyRGB color{"Color", *this};
  StringProperty words{"Words", *this};
};

const bool builtInTypes = test::useBuiltInEffectTypes();
// Kept for its initialiser, which runs before the tests start. The string is the key for both
// EffectType::find and type="Listener" in the XML, so all of them must change together.
const bool listenerType = test::holdEffectTypes([](EffectTypes& types) { types.add<Listener>("Listener"); });

// Stands for "no bound" as a minimum or maximum; as a gain it is refused.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// With the default bounds the driver clamps nothing, leaving only the property's own range to
// limit the value.
PropertyDriver driver(DriverInput input, float gain, float offset = 0.f, float minimum = -kInfinity,
                      float maximum = kInfinity) {
  return PropertyDriver{input, gain, offset, minimum, maximum};
}

// A show holding one Listener named "L" over 0 to 10 s.
struct ListenerShow {
  // A failed addChild is reported with EXPECT because gtest's ASSERT macros return from the
  // function and cannot be used in a constructor.
  ListenerShow() : show(Show::create(std::string())) {
    kesh::Ptr<Effect> made = EffectType::find("Listener")->createEffect("L");
    made->setDuration(10.0);
    // Taken before release() hands the effect to the root. From then on this is a plain pointer
    // that owns nothing and must not be used after the show is gone.
    listener = static_cast<Listener*>(made.get());
    EXPECT_TRUE(show->getRoot().addChild(made.release()));
  }
  // The time pass at `time` with these analysis values, as a frame has.
  void pass(const AnalysisValues& values, double time) {
    // The analysis goes in before the pass, so that the pass at this time is the one that works
    // with it.
    show->setAnalysis(values);
    show->advanceTo(time);
  }
  kesh::Ptr<Show> show;
  Listener* listener = nullptr;
};

// The analysis values are listed by position: low, mid, high, level, beat envelope. In
// readsItsOwnInput the third is 0.25 and the others are 1, so 45 + 10 × 0.25 = 47.5 shows that no
// other input leaks in.
struct DrivenCase {
  const char* name;
  const char* property;
  std::vector<std::pair<double, const char*>> keys;
  PropertyDriver driver;
  AnalysisValues analysis;
  double time;
  float expected;
};

// value = clamp(keys(t) + offset + gain × input, minimum, maximum), then
// the property's own range.
const DrivenCase kDrivenCases[] = {
    {"noDriverPlaysKeys", "Field of view", {{0.0, "45"}}, PropertyDriver(), {1.f, 1.f, 1.f, 1.f, 1.f}, 1.0, 45.f},
    {"lowWidensFieldOfView", "Field of view", {{0.0, "45"}}, driver(DriverInput::LOW, 30.f), {0.5f, 0.f, 0.f, 0.f, 0.f},
     1.0, 60.f},
    {"readsItsOwnInput", "Field of view", {{0.0, "45"}}, driver(DriverInput::HIGH, 10.f), {1.f, 1.f, 0.25f, 1.f, 1.f},
     1.0, 47.5f},
    {"offsetAlone", "Field of view", {{0.0, "45"}}, driver(DriverInput::MID, 0.f, 10.f), {}, 1.0, 55.f},
    {"clampedToItsMaximum", "Field of view", {{0.0, "45"}}, driver(DriverInput::LEVEL, 100.f, 0.f, 40.f, 90.f),
     {0.f, 0.f, 0.f, 1.f, 0.f}, 1.0, 90.f},
    {"clampedToItsMinimum", "Field of view", {{0.0, "45"}}, driver(DriverInput::LEVEL, -100.f, 0.f, 40.f, 90.f),
     {0.f, 0.f, 0.f, 1.f, 0.f}, 1.0, 40.f},
    {"propertyRangeHolds", "Alpha", {{0.0, "0.5"}}, driver(DriverInput::BEAT_ENVELOPE, 2.f),
     {0.f, 0.f, 0.f, 0.f, 1.f}, 1.0, 1.f},
    {"beatFadesIn", "Alpha", {{0.0, "0"}}, driver(DriverInput::BEAT_ENVELOPE, 1.f), {0.f, 0.f, 0.f, 0.f, 0.75f}, 1.0,
     0.75f},
    {"noKeysMovesTheDefault", "Field of view", {}, driver(DriverInput::MID, 50.f), {0.f, 0.2f, 0.f, 0.f, 0.f}, 1.0,
     55.f},
    {"betweenKeys", "Alpha", {{0.0, "0"}, {2.0, "0.5"}}, driver(DriverInput::LEVEL, 1.f), {0.f, 0.f, 0.f, 0.25f, 0.f},
     1.0, 0.5f},
    {"notANumberIsNoInput", "Field of view", {{0.0, "45"}}, driver(DriverInput::LOW, 30.f),
     {std::nanf(""), 0.f, 0.f, 0.f, 0.f}, 1.0, 45.f},
};

class DrivenValue : public ::testing::TestWithParam<DrivenCase> {};

// The betweenKeys case shows the order of work: keys 0 at 0 s and 0.5 at 2 s give 0.25 at 1 s, and
// the driver then adds 1 × 0.25 for 0.5. Interpolation comes first, the driver second.
TEST_P(DrivenValue, followsKeysAndInput) {
  const DrivenCase& c = GetParam();
  ListenerShow s;
  // The cast holds only while the cases name float properties, as "Field of view" and "Alpha" are.
  auto& property = static_cast<FloatProperty&>(*s.listener->findProperty(c.property));
  for (const auto& [time, value] : c.keys)
    property.addKey(time, value);
  // The first case sets an empty driver here, which must count as having none rather than being
  // refused.
  property.setDriver(c.driver);
  EXPECT_EQ(property.isDriven(), c.driver.isSet());
  s.pass(c.analysis, c.time);
  EXPECT_FLOAT_EQ(property.getValue(s.listener->getElapsed()), c.expected);
  // The curve the editor draws is the keys'.
  EXPECT_FLOAT_EQ(property.getComponentAt(c.time, 0), property.getKeyedValue(c.time));
}

// The case names become part of the test names, so gtest needs them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(, DrivenValue, ::testing::ValuesIn(kDrivenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each frame's values, not the first ones: the value follows the latest
// time pass.
TEST(PropertyDriver, followsEachTimePass) {
  ListenerShow s;
  FloatProperty& fov = s.listener->fieldOfView;
  fov.setDriver(driver(DriverInput::LOW, 40.f));
  float values[3];
  const float lows[3] = {0.f, 1.f, 0.25f};
  for (int frame = 0; frame < 3; frame++) {
    // No key is set, so each frame starts again from the default: 45, then 45 + 40 = 85, then 45 +
    // 40 × 0.25 = 55. A driver that accumulated would end at 95.
    s.pass({lows[frame], 0.f, 0.f, 0.f, 0.f}, frame / 60.0);
    values[frame] = fov.getValue(s.listener->getElapsed());
  }
  EXPECT_FLOAT_EQ(values[0], 45.f);
  EXPECT_FLOAT_EQ(values[1], 85.f);
  EXPECT_FLOAT_EQ(values[2], 55.f);
}

// Every component of a point or a colour moves by the same amount, within
// the driver's range.
TEST(PropertyDriver, movesEveryComponent) {
  ListenerShow s;
  s.listener->position.addKey(0.0, "1 -2");
  s.listener->position.setDriver(driver(DriverInput::LEVEL, 2.f, 0.5f));
  s.listener->color.addKey(0.0, "0.25 0.5 0.75");
  s.listener->color.setDriver(driver(DriverInput::BEAT_ENVELOPE, 0.5f, 0.f, 0.f, 1.f));
  // Level 0.5 moves the point by 0.5 + 2 × 0.5 = 1.5 on both axes. The beat at 1 moves the colour
  // by 0.5, which would take blue to 1.25 without the bound.
  s.pass({0.f, 0.f, 0.f, 0.5f, 1.f}, 1.0);
  const kesh::Vector2 at = s.listener->position.getValue(1.0);
  EXPECT_FLOAT_EQ(at.x, 2.5f);
  EXPECT_FLOAT_EQ(at.y, -0.5f);
  const kesh::ColorRGB c = s.listener->color.getValue(1.0);
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_FLOAT_EQ(c.g, 1.f);
  EXPECT_FLOAT_EQ(c.b, 1.f) << "held to the driver's maximum";
}

// An effect in no show hears nothing; a text has no numbers to move, and a
// driver must be whole numbers in order.
TEST(PropertyDriver, refusesWhatCannotBe) {
  ListenerShow s;
  s.listener->fieldOfView.setDriver(driver(DriverInput::LOW, 30.f));
  // Copied with its driver but added to no show, so the pass below reaches the original alone: 45
  // + 30 = 75 there, while the copy stays at 45.
  kesh::Ptr<Effect> copy = copyEffect(*s.listener);
  s.pass({1.f, 0.f, 0.f, 0.f, 0.f}, 1.0);
  EXPECT_FLOAT_EQ(s.listener->fieldOfView.getValue(1.0), 75.f);
  EXPECT_FLOAT_EQ(static_cast<Listener&>(*copy).fieldOfView.getValue(1.0), 45.f);

  EXPECT_FALSE(s.listener->words.canBeDriven());
  EXPECT_THROW(s.listener->words.setDriver(driver(DriverInput::LOW, 1.f)), kesh::Exception);
  // Clearing is accepted even where driving is not, so a caller may remove a driver without asking
  // canBeDriven first.
  EXPECT_NO_THROW(s.listener->words.setDriver(PropertyDriver()));
  // In order: an infinite gain, an offset that is not a number, a minimum above the maximum, and a
  // minimum that is not a number. Infinite bounds are valid, since they are the defaults.
  for (const PropertyDriver& bad : {driver(DriverInput::LOW, kInfinity), driver(DriverInput::LOW, 1.f, std::nanf("")),
                                    driver(DriverInput::LOW, 1.f, 0.f, 2.f, 1.f),
                                    driver(DriverInput::LOW, 1.f, 0.f, std::nanf(""))})
    EXPECT_THROW(s.listener->alpha.setDriver(bad), kesh::Exception);
  EXPECT_FALSE(s.listener->alpha.isDriven()) << "a refused driver leaves none";
}

// Setting, changing and removing are steps that undo to what was before;
// copies (the clipboard, duplicates) keep the driver.
TEST(PropertyDriver, editsUndoAndCopiesKeepIt) {
  ListenerShow s;
  History history;
  FloatProperty& fov = s.listener->fieldOfView;
  const PropertyDriver first = driver(DriverInput::LOW, 30.f), second = driver(DriverInput::BEAT_ENVELOPE, -5.f, 1.f);
  history.perform(std::make_unique<edit::SetPropertyDriver>(fov, first));
  // Two changes in a row to the same property must stay two steps; merged into one, the second
  // undo below could not bring back the first driver.
  history.perform(std::make_unique<edit::SetPropertyDriver>(fov, second));
  EXPECT_EQ(fov.getDriver(), second);

  // Copied while the second driver is set, before the removal below.
  kesh::Ptr<Effect> copy = copyEffect(*s.listener);
  EXPECT_EQ(copy->findProperty("Field of view")->getDriver(), second);
  EXPECT_FALSE(copy->findProperty("Alpha")->isDriven());

  history.perform(std::make_unique<edit::SetPropertyDriver>(fov, PropertyDriver()));
  EXPECT_FALSE(fov.isDriven());
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(fov.getDriver(), second);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(fov.getDriver(), first);
  ASSERT_TRUE(history.undo());
  EXPECT_FALSE(fov.isDriven());
  ASSERT_TRUE(history.redo());
  EXPECT_EQ(fov.getDriver(), first);
}

class DriverFileTest : public ::testing::Test {
protected:
  // Gives the caller a raw pointer to take over in a Ptr. The fixed file name also turns up in
  // warnings that quote the path.
  Show* readText(const std::string& xml) { return codec.read(kesh::Path(dir.write("in.show", xml)), ""); }
  // Returns a string, so a failed write can only be noted with EXPECT; the comparison in the
  // caller then fails as well.
  std::string writeText(const Show& show) {
    const std::string path = dir.file("out.show");
    EXPECT_TRUE(codec.write(kesh::Path(path), show));
    return test::readFile(path);
  }
  test::TempDir dir;
  ShowCodec codec;
};

// A driver is read, plays, and is written back byte for byte; numbers keep
// their every bit.
TEST_F(DriverFileTest, roundTripsByteForByte) {
  // This is the writer's exact layout: the driver before the keys, gain and offset even at their
  // defaults, bounds only where finite, and properties without content as empty elements. The gain
  // 0.33333334 needs all its digits, as 0.333333 would read back as a different float.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Listening\" music=\"\" >\n"
      " <effect name=\"L\" type=\"Listener\" start=\"0.000000\" duration=\"8.000000\" >\n"
      "  <property name=\"Field of view\" >\n"
      "   <driver input=\"low\" gain=\"30\" offset=\"-2.5\" minimum=\"40\" maximum=\"90\" />\n"
      "   <key moment=\"0.000000\" value=\"45.000000\" />\n"
      "  </property>\n"
      "  <property name=\"Alpha\" >\n"
      "   <driver input=\"beatEnvelope\" gain=\"0.33333334\" offset=\"0\" />\n"
      "  </property>\n"
      "  <property name=\"Position\" />\n"
      "  <property name=\"Color\" >\n"
      "   <driver input=\"mid\" gain=\"1\" offset=\"0\" maximum=\"1\" />\n"
      "  </property>\n"
      "  <property name=\"Words\" />\n"
      " </effect>\n"
      "</show>\n";
  // Must stand before the read, or warnings from it would be missed.
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
  auto& listener = static_cast<Listener&>(*show->findEffect("L"));
  EXPECT_EQ(listener.fieldOfView.getDriver(), driver(DriverInput::LOW, 30.f, -2.5f, 40.f, 90.f));
  EXPECT_EQ(listener.alpha.getDriver(), driver(DriverInput::BEAT_ENVELOPE, 1.f / 3.f));
  EXPECT_EQ(listener.color.getDriver(), driver(DriverInput::MID, 1.f, 0.f, -kInfinity, 1.f));
  EXPECT_EQ(listener.fieldOfView.getKeyCount(), 1u);
  show->setAnalysis({0.5f, 0.f, 0.f, 0.f, 0.f});
  show->advanceTo(1.0);
  // 45 - 2.5 + 30 × 0.5 = 57.5, inside the bounds of 40 and 90.
  EXPECT_FLOAT_EQ(listener.fieldOfView.getValue(1.0), 57.5f);
  EXPECT_EQ(writeText(*show), text);
}

// The warning is compared as a whole, and read is the driver expected to remain on the property
// afterwards.
struct BadDriver {
  const char* name;
  const char* property;
  const char* element;
  const char* warning;
  PropertyDriver read;
};
// How much is lost depends on the fault. An unknown input drops the whole driver, a bad number
// falls back alone (gain to 1, offset to 0, a bound to none), and swapped bounds go together while
// input and gain stay. The gain 1e39 is finite as a double but exceeds the largest float, about
// 3.4e38.
const BadDriver kBadDrivers[] = {
    {"unknownInput", "Field of view", R"(<driver input="bass" gain="2"/>)",
     "Effect L: Field of view driver has unknown input \"bass\"; read without a driver", PropertyDriver()},
    {"noInput", "Field of view", R"(<driver gain="2"/>)",
     "Effect L: Field of view driver has unknown input \"\"; read without a driver", PropertyDriver()},
    {"inputNone", "Field of view", R"(<driver input="none"/>)",
     "Effect L: Field of view driver has unknown input \"none\"; read without a driver", PropertyDriver()},
    {"infiniteGain", "Field of view", R"(<driver input="low" gain="inf" offset="3"/>)",
     "Effect L: Field of view driver gain \"inf\" is not a finite number; read as 1",
     driver(DriverInput::LOW, 1.f, 3.f)},
    {"gainBeyondSinglePrecision", "Field of view", R"(<driver input="low" gain="1e39"/>)",
     "Effect L: Field of view driver gain \"1e39\" is not a finite number; read as 1", driver(DriverInput::LOW, 1.f)},
    {"gainNotANumber", "Alpha", R"(<driver input="level" gain="nan"/>)",
     "Effect L: Alpha driver gain \"nan\" is not a finite number; read as 1", driver(DriverInput::LEVEL, 1.f)},
    {"offsetWords", "Alpha", R"(<driver input="level" gain="2" offset="half"/>)",
     "Effect L: Alpha driver offset \"half\" is not a finite number; read as 0", driver(DriverInput::LEVEL, 2.f)},
    {"boundNotANumber", "Alpha", R"(<driver input="high" minimum="0.5x"/>)",
     "Effect L: Alpha driver minimum \"0.5x\" is not a finite number; read as no bound",
     driver(DriverInput::HIGH, 1.f)},
    {"boundsSwapped", "Alpha", R"(<driver input="high" minimum="0.8" maximum="0.2"/>)",
     "Effect L: Alpha driver minimum 0.8 lies above its maximum 0.2; read without bounds",
     driver(DriverInput::HIGH, 1.f)},
    {"propertyWithoutNumbers", "Words", R"(<driver input="low"/>)",
     "Effect L: Words cannot follow the music; its driver is ignored", PropertyDriver()},
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second Test base
// beside the one from DriverFileTest.
class DriverFileRejects : public DriverFileTest, public ::testing::WithParamInterface<BadDriver> {};

// The show reads whole, its keys and the rest of the driver included, with
// one warning naming what was lost.
TEST_P(DriverFileRejects, warnsAndKeepsTheRest) {
  const BadDriver& bad = GetParam();
  test::LogCapture log;
  // The key follows the bad driver and another effect follows the whole element, so both show that
  // reading went on after the fault.
  kesh::Ptr<Show> show(readText(std::string(R"(<show><effect name="L" type="Listener" duration="4"><property name=")") +
                                bad.property + "\">" + bad.element +
                                R"(<key moment="1" value="0.5"/></property></effect>)" +
                                R"(<effect name="After" type="Null effect" duration="2"/></show>)"));
  ASSERT_TRUE(show);
  // Comparing the full list also fails on a second warning, not just on a wrong one.
  EXPECT_EQ(log.texts(), std::vector<std::string>{bad.warning});
  const Property& property = *show->findEffect("L")->findProperty(bad.property);
  EXPECT_EQ(property.getDriver(), bad.read);
  EXPECT_EQ(property.getKeyCount(), 1u);
  EXPECT_NE(show->findEffect("After"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(, DriverFileRejects, ::testing::ValuesIn(kBadDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverFileTest, driverOutsideAPropertyIsIgnored) {
  test::LogCapture log;
  // The line break inside the raw string matters: it puts the driver on the second row of the
  // file, which the ":2" in the expected warning reports.
  kesh::Ptr<Show> show(readText(R"(<show><effect name="L" type="Listener" duration="4">
<driver input="low"/></effect></show>)"));
  ASSERT_TRUE(show);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"Driver outside a property ignored (" + dir.file("in.show") + ":2)"});
  for (const Property* property : show->findEffect("L")->getProperties())
    EXPECT_FALSE(property->isDriven());
}

}  // namespace
