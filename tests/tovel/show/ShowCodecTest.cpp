/*
 * Reads shows from small XML texts, checks the objects and log messages that come of them, and
 * writes shows back to compare the files byte for byte. The fixture gives each test its own folder
 * and codec: readText() stores the text as in.show there, so a message naming the file can be
 * predicted, and shows are mostly saved beside it as out.show. Suites with parameters derive from
 * the fixture and take their cases from tables of faulty or unknown input. A LogCapture has to be
 * made before the read whose messages it is to hold.
 */
#include <tovel/show/ClearEffect.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <pthread.h>
#include <vector>

#include "TestEffectTypes.h"

namespace {
// Initialised before main() runs, ahead of the first test that looks a type up by name.
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using namespace tovel::show;

namespace {

// An effect with a float property, standing in for the production's types.
class Faded : public Effect {
public:
  Faded(EffectType& type, const std::string& name) : Effect(type, name) {}
  // Handing over *this ties the property to the effect, which is how findProperty("Alpha") gets at
  // it. Even with no keys it is written, as an empty property element, so the expected texts below
  // carry that line for each Faded effect.
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
};

// Each test gets a fresh dir and codec, while the type "Faded" is shared by a whole suite. The
// suites with parameters inherit all of it.
class ShowCodecTest : public ::testing::Test {
protected:
  // The suite's own type, beside the built-in ones.
  static void SetUpTestSuite() {
    // GoogleTest calls this once for each suite, and the derived suites count as suites of their
    // own, so the pair runs several times in one program. Suites run one after another; the
    // teardown has to drop the types before the next suite adds "Faded" again.
    fadedTypes = new EffectTypes();
    fadedTypes->add<Faded>("Faded");
  }
  static void TearDownTestSuite() {
    delete fadedTypes;
    fadedTypes = nullptr;
  }
  // One pointer for the fixture and the suites derived from it, since they inherit the static
  // member and do not get their own.
  static inline EffectTypes* fadedTypes = nullptr;

  // Returns null when the show cannot be read. Otherwise the caller takes the show over, which the
  // tests do by putting it in a kesh::Ptr at once. The file is always called in.show, the name the
  // expected messages are built from.
  Show* readText(const std::string& xml) {
    std::string path = dir.write("in.show", xml);
    return codec.read(kesh::Path(path), "");
  }

  test::TempDir dir;
  ShowCodec codec;
};

// Gives the times in the order the property holds its keys, unsorted here, so comparing the result
// also checks that order. The effect must have the property.
std::vector<double> keyTimes(const Effect& effect, const char* property) {
  std::vector<double> times;
  for (auto* key : effect.findProperty(property)->getKeys())
    times.push_back(key->getTime());
  return times;
}

}  // namespace

TEST_F(ShowCodecTest, titleOnlyShow) {
  kesh::Ptr<Show> show(readText(R"(<show title="Intro"/>)"));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->getTitle(), "Intro");
  EXPECT_TRUE(show->getMusicPath().isEmpty());
  // With no effects to end anywhere, the show has no length.
  EXPECT_EQ(show->getDuration(), 0.0);
  EXPECT_TRUE(show->getRoot().getChildren().empty());
  EXPECT_EQ(show->getRoot().getName(), "Root effect");
  EXPECT_EQ(show->getPath().asString(), dir.file("in.show"));
  show.reset();
  kesh::Ptr<Show> untitled(readText("<show/>"));
  // A show read without a title has an empty one, not the "Demo" that Show::create("") gives.
  EXPECT_EQ(untitled->getTitle(), "");
}

TEST_F(ShowCodecTest, nestedEffectsAndKeysComeBackInOrder) {
  kesh::Ptr<Show> show(readText(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<show title="T" music="data/song.ogg/">
 <effect name="a" type="Null effect" start="1.5" duration="10">
  <effect name="b" type="Faded" start="2" duration="3">
   <property name="Alpha">
    <key moment="3" value="0.3"/>
    <key moment="1" value="0.1"/>
    <key moment="2" value="0.2"/>
   </property>
   <effect name="c" type="Clear screen" start="0.25" duration="1"/>
  </effect>
 </effect>
 <key moment="9" value="1"/>
 <unknown><effect name="d" type="Null effect" duration="20"/></unknown>
</show>)"));
  ASSERT_TRUE(show);
  // The slash at the end of the music attribute is dropped from the path.
  EXPECT_EQ(show->getMusicPath().asString(), "data/song.ogg");
  Effect* a = show->findEffect("a");
  Effect* b = show->findEffect("b");
  Effect* c = show->findEffect("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->getParent(), &show->getRoot());
  EXPECT_EQ(b->getParent(), a);
  EXPECT_EQ(c->getParent(), b);
  // Starts stay as the file gives them, relative to the parent: b begins at 1.5 + 2 = 3.5 s of the
  // show but still answers 2.
  EXPECT_EQ(b->getStart(), 2.0);
  EXPECT_EQ(c->getStart(), 0.25);
  // The file lists the keys at 3, 1 and 2; reading sorts them by time.
  EXPECT_EQ(keyTimes(*b, "Alpha"), (std::vector<double>{1, 2, 3}));
  // Unknown elements are skipped but their children are still read.
  EXPECT_NE(show->findEffect("d"), nullptr);
  // The effect inside the unknown element sets the length: it ends at 20 s, while a ends at 1.5 +
  // 10 = 11.5 s. The key outside a property adds nothing.
  EXPECT_EQ(show->getDuration(), 20.0);
}

// A show that must be refused. The message is the first log entry without its file and line, which
// the test adds.
struct BadShow {
  const char* name;
  const char* xml;
  const char* message;
};
const BadShow kBadShows[] = {
    {"unknownType", R"(<show><effect type="Foo"/></show>)", "Effect type Foo does not exist"},
    {"missingProperty", R"(<show><effect type="Null effect" name="a"><property name="X"/></effect></show>)",
     "Effect a does not have property X"},
    {"propertyOnRoot", R"(<show>
<property name="Alpha"/></show>)",
     "Effect Root effect does not have property Alpha"},
    {"duplicateEffect",
     R"(<show><effect type="Null effect" name="twin"/><effect type="Null effect" name="twin"/></show>)",
     "Duplicate name for managed object"},
    {"secondShow", R"(<shows><show/><show/></shows>)", "Duplicate name for managed object"},
    {"malformed", R"(<show><effect type="Null effect"></show>)", "Failed to parse XML: mismatched tag"},
};

class ShowCodecRejects : public ShowCodecTest, public ::testing::WithParamInterface<BadShow> {};

TEST_P(ShowCodecRejects, logsAndLeavesNothingBehind) {
  test::LogCapture log;
  EXPECT_EQ(readText(GetParam().xml), nullptr);
  const std::string xml = GetParam().xml;
  const std::string line = std::to_string(1 + std::count(xml.begin(), xml.end(), '\n'));
  // The first error is the cause, with where it stands in the file, even
  // when it was thrown; "parsing aborted" may follow it.
  const std::string where = " (" + dir.file("in.show") + ":" + line + ")";
  // Stops here on an empty log, since the next line reads the first entry.
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts()[0], GetParam().message + where);
  // Nothing is left half made; a new show can be made at once.
  kesh::Ptr<Show> next(Show::create(""));
  EXPECT_TRUE(next);
}

// The case's name becomes the end of the test's name, so it must be unique within its table and
// hold only letters, digits and underscores. The other tables below follow the same rule.
INSTANTIATE_TEST_SUITE_P(, ShowCodecRejects, ::testing::ValuesIn(kBadShows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowCodecTest, writesTheFormatAndReadsItBack) {
  std::string path = dir.file("out.show");
  {
    // The block ends this show's life before the file is read, so what is checked afterwards can
    // only come from the file.
    kesh::Ptr<Show> show(Show::create(""));
    // The title holds one Latin-1 byte, which has to go out unchanged to suit the encoding in the
    // XML header, and the characters that must be escaped in an attribute: ampersand, angle
    // brackets and quotation marks.
    show->setTitle("Caf\xe9 & <friends> \"live\"");
    show->setMusicPath(kesh::Path("data/brindel.ogg"));
    Effect* clear = EffectType::find("Clear screen")->createEffect("Intro").release();
    show->getRoot().addChild(clear);
    clear->setStart(1.25);
    clear->setDuration(4);
    clear->findProperty("Color")->createKey(0.1, "1 0.5 0.25");
    Effect* fade = EffectType::find("Faded")->createEffect("Fade").release();
    clear->addChild(fade);
    fade->setDuration(2);
    ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  }
  // Times get six decimals, while the colour's value stays the text it was given. Fade was never
  // given a start and gets zero. The spaces before the closing brackets and the indent of one
  // space a level are part of the format, as the comparison is exact.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Caf\xe9 &amp; &lt;friends&gt; &quot;live&quot;\" music=\"data/brindel.ogg\" >\n"
      " <effect name=\"Intro\" type=\"Clear screen\" start=\"1.250000\" duration=\"4.000000\" >\n"
      "  <property name=\"Color\" >\n"
      "   <key moment=\"0.100000\" value=\"1 0.5 0.25\" />\n"
      "  </property>\n"
      "  <effect name=\"Fade\" type=\"Faded\" start=\"0.000000\" duration=\"2.000000\" >\n"
      "   <property name=\"Alpha\" />\n"
      "  </effect>\n"
      " </effect>\n"
      "</show>\n";
  EXPECT_EQ(test::readFile(path), expected);

  kesh::Ptr<Show> back(codec.read(kesh::Path(path), ""));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getTitle(), "Caf\xe9 & <friends> \"live\"");
  Effect* intro = back->findEffect("Intro");
  ASSERT_TRUE(intro);
  EXPECT_EQ(intro->getStart(), 1.25);
  auto& keys = intro->findProperty("Color")->getKeys();
  ASSERT_EQ(keys.size(), 1u);
  // A key's time has only float precision: 0.1 comes back as about 0.1000000015, so comparing it
  // with the double 0.1 would fail. The effect's start of 1.25 is exact either way.
  EXPECT_EQ(keys[0]->getTime(), double(0.1f));
  EXPECT_EQ(keys[0]->getValueText(), "1 0.5 0.25");
  EXPECT_EQ(back->findEffect("Fade")->getParent(), intro);
}

TEST_F(ShowCodecTest, nonFiniteNumbersReadAsZeroWithAWarning) {
  test::LogCapture log;
  // 1e999 is too large for a double and "inf" is infinity by name. Each is replaced by 0 with its
  // own warning, start before duration.
  kesh::Ptr<Show> show(readText(R"(<show><effect name="e" type="Null effect" start="1e999" duration="inf"/></show>)"));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->findEffect("e")->getStart(), 0.0);
  EXPECT_EQ(show->findEffect("e")->getDuration(), 0.0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Effect e: start 1e999 is not a number of seconds; read as 0",
                                                   "Effect e: duration inf is not a number of seconds; read as 0"}));
}

TEST_F(ShowCodecTest, timesOutOfRangeAreClampedWithAWarningAndThePassReturns) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(R"(<show>
 <effect name="Long" type="Clear screen" start="0" duration="1e20">
  <property name="Color"><key moment="1e30" value="1 1 1"/><key moment="-3" value="0 0 0"/></property>
  <effect name="Early" type="Null effect" start="-1e20" duration="2"/>
 </effect>
</show>)"));
  ASSERT_TRUE(show);
  // The warnings come in the order of the file: the effect, its key, then the child. The key at -3
  // gets none, since -3 lies inside the range the messages name.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "Effect Long: duration 1e+20 lies outside -1000000 to 1000000 seconds; clamped to 1000000",
                "Effect Long: Color key moment 1e+30 lies outside -1000000 to 1000000 seconds; clamped to 1000000",
                "Effect Early: start -1e+20 lies outside -1000000 to 1000000 seconds; clamped to -1000000"}));
  EXPECT_EQ(log.entries()[0].level, kesh::Log::WARNING);
  Effect* effect = show->findEffect("Long");
  EXPECT_EQ(effect->getDuration(), Effect::MAX_TIME);
  // The key at -3 has moved to 0, without a message, and the one at 1e30 to the upper limit.
  EXPECT_EQ(keyTimes(*effect, "Color"), (std::vector<double>{0, Effect::MAX_TIME}));
  EXPECT_EQ(show->findEffect("Early")->getStart(), -Effect::MAX_TIME);
  // Long ends at 0 + 1000000. Early ends two seconds after the lower limit, far before the show
  // starts, and does not matter here.
  EXPECT_EQ(show->getDuration(), Effect::MAX_TIME);

  // The editor's End key: the clock jumps to just before the end.
  Effect& root = show->getRoot();
  root.setDuration(show->getDuration());
  root.invalidate();
  // The update must come back promptly even for a jump of almost a million seconds.
  Show::updateEffect(root, show->getDuration() - 0.01);
  EXPECT_TRUE(effect->isActive());
  // Needs the elapsed time in double precision: near 1000000 neighbouring floats are 0.0625 apart
  // and could not hold the last 0.01 s.
  EXPECT_DOUBLE_EQ(effect->getElapsed(), Effect::MAX_TIME - 0.01);
}

TEST_F(ShowCodecTest, aColourCutKeepsItsOrderThroughSaveAndLoad) {
  // Red up to the cut at 2 s of the effect, blue from it on.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Cut\" music=\"\" >\n"
      " <effect name=\"Flash\" type=\"Clear screen\" start=\"1.000000\" duration=\"4.000000\" >\n"
      "  <property name=\"Color\" >\n"
      "   <key moment=\"0.000000\" value=\"1 0 0\" />\n"
      "   <key moment=\"2.000000\" value=\"1 0 0\" />\n"
      "   <key moment=\"2.000000\" value=\"0 0 1\" />\n"
      "   <key moment=\"4.000000\" value=\"0 0 1\" />\n"
      "  </property>\n"
      " </effect>\n"
      "</show>\n";
  const kesh::ColorRGB red(1, 0, 0), blue(0, 0, 1);
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  // Neither cast is checked at run time. They hold because the text gives Flash the type "Clear
  // screen", whose "Color" is an RGB colour property; a change of type in the text needs a change
  // here.
  auto* flash = static_cast<ClearEffect*>(show->findEffect("Flash"));
  auto& color = static_cast<ColorPropertyRGB&>(*flash->findProperty("Color"));
  // Played as the editor plays it; the effect clears to this colour.
  auto colourAt = [&](double showTime) {
    // The root must be as long as the show, here 1 + 4 = 5 s, for the times asked for to lie
    // within it.
    show->getRoot().setDuration(show->getDuration());
    show->getRoot().invalidate();
    Show::updateEffect(show->getRoot(), showTime);
    // Keys count from the effect's start and not the show's: show time 3.0 is 2.0 in Flash, which
    // starts at 1.
    return color.getValue(flash->getElapsed());
  };
  struct Case {
    double showTime;
    kesh::ColorRGB colour;
  } cases[] = {{2.0, red}, {2.999, red}, {3.0, blue}, {4.0, blue}};
  // 2.999 is 1.999 s into the effect and still red. 3.0 is exactly on the two keys at 2 s, where
  // the later one in the list decides, so it is already blue.
  for (auto c : cases) {
    kesh::ColorRGB got = colourAt(c.showTime);
    EXPECT_NEAR(got.r, c.colour.r, 1e-6) << c.showTime;
    EXPECT_NEAR(got.b, c.colour.b, 1e-6) << c.showTime;
  }

  std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  // Had the two keys at 2 s changed places in reading or writing, the times alone would not tell;
  // their values in the text do.
  EXPECT_EQ(test::readFile(path), text);

  // A key made as the editor makes it still goes first among its equals.
  PropertyKey* made = color.createKey(2, "0 1 0");
  // Index 0 is the key at 0 s, so index 1 is ahead of both older keys at 2 s. Reading a file must
  // therefore place equal keys differently from createKey(), or the cut would come back reversed.
  EXPECT_EQ(color.getKeys()[1], made);
}

// Every mode is written by its name and comes back; a linear key carries
// no attribute, so its line is as it always was.
TEST_F(ShowCodecTest, interpolationModesRoundTrip) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Modes\" music=\"\" >\n"
      " <effect name=\"Fade\" type=\"Faded\" start=\"0.000000\" duration=\"8.000000\" >\n"
      "  <property name=\"Alpha\" >\n"
      "   <key moment=\"0.000000\" value=\"0.000000\" interpolation=\"step\" />\n"
      "   <key moment=\"1.000000\" value=\"1.000000\" />\n"
      "   <key moment=\"2.000000\" value=\"0.000000\" interpolation=\"smooth\" />\n"
      "   <key moment=\"3.000000\" value=\"1.000000\" interpolation=\"ease-in\" />\n"
      "   <key moment=\"4.000000\" value=\"0.000000\" interpolation=\"ease-out\" />\n"
      "   <key moment=\"5.000000\" value=\"1.000000\" interpolation=\"ease-in-out\" />\n"
      "  </property>\n"
      " </effect>\n"
      " <effect name=\"Flash\" type=\"Clear screen\" start=\"0.000000\" duration=\"2.000000\" >\n"
      "  <property name=\"Color\" >\n"
      "   <key moment=\"0.000000\" value=\"1 0 0\" interpolation=\"ease-in-out\" />\n"
      "   <key moment=\"2.000000\" value=\"0 0 1\" />\n"
      "  </property>\n"
      " </effect>\n"
      "</show>\n";
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
  std::vector<Interpolation> modes;
  for (const PropertyKey* key : show->findEffect("Fade")->findProperty("Alpha")->getKeys())
    modes.push_back(key->getInterpolation());
  // The second key has no attribute in the text and must read as linear.
  EXPECT_EQ(modes, (std::vector<Interpolation>{Interpolation::STEP, Interpolation::LINEAR, Interpolation::SMOOTH,
                                               Interpolation::EASE_IN, Interpolation::EASE_OUT,
                                               Interpolation::EASE_IN_OUT}));
  auto& alpha = static_cast<FloatProperty&>(*show->findEffect("Fade")->findProperty("Alpha"));
  // Halfway between 0 at 0 s and 1 at 1 s a linear key would give 0.5; the step keeps the first
  // key's value up to the next.
  EXPECT_EQ(alpha.getValue(0.5), 0.f) << "step holds";
  // Ease-in is cubic: halfway from 3 s to 4 s it has covered 0.5 * 0.5 * 0.5 = 0.125 of the way
  // from 1 down to 0, which leaves 0.875.
  EXPECT_FLOAT_EQ(alpha.getValue(3.5), 1.f - 0.125f) << "ease-in from 1 to 0";
  EXPECT_EQ(show->findEffect("Flash")->findProperty("Color")->getKeys()[0]->getInterpolation(),
            Interpolation::EASE_IN_OUT);

  std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path), text);

  // Back to linear, the attribute goes: the lines are those of a show
  // that never had modes.
  for (PropertyKey* key : alpha.getKeys())
    key->setInterpolation(Interpolation::LINEAR);
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  // Looks for the step mode alone, because only Alpha's keys were reset: Flash still has a key
  // that eases in and out, so the word "interpolation" stays in the file.
  EXPECT_EQ(test::readFile(path).find("interpolation=\"step\""), std::string::npos);
  EXPECT_NE(test::readFile(path).find("   <key moment=\"0.000000\" value=\"0.000000\" />\n"), std::string::npos);
}

// The attribute is the bare value; the test puts it between the quotation marks of
// interpolation="".
struct BadMode {
  const char* name;
  const char* attribute;
  const char* warning;
};
// An empty value counts as an unknown mode and is warned about, unlike a missing attribute, which
// means linear without a word. Names must match in case too.
const BadMode kBadModes[] = {
    {"unknown", "bouncy", "Effect Fade: Alpha key at 1.5 s has unknown interpolation \"bouncy\"; read as linear"},
    {"empty", "", "Effect Fade: Alpha key at 1.5 s has unknown interpolation \"\"; read as linear"},
    {"wrongCase", "Smooth", "Effect Fade: Alpha key at 1.5 s has unknown interpolation \"Smooth\"; read as linear"},
};

class ShowCodecBadModes : public ShowCodecTest, public ::testing::WithParamInterface<BadMode> {};

// The show still reads; the key is linear and the warning names it. Saved
// again, the key has no attribute.
TEST_P(ShowCodecBadModes, readAsLinearWithAWarning) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(std::string(R"(<show><effect name="Fade" type="Faded" duration="4">)") +
                                R"(<property name="Alpha"><key moment="1.5" value="0" interpolation=")" +
                                GetParam().attribute +
                                R"("/><key moment="3.5" value="1"/></property></effect></show>)"));
  ASSERT_TRUE(show);
  EXPECT_EQ(log.texts(), std::vector<std::string>{GetParam().warning});
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, kesh::Log::WARNING);
  auto& alpha = static_cast<FloatProperty&>(*show->findEffect("Fade")->findProperty("Alpha"));
  EXPECT_EQ(alpha.getKeys()[0]->getInterpolation(), Interpolation::LINEAR);
  // Linear from 0 at 1.5 s to 1 at 3.5 s, so 0.5 in the middle.
  EXPECT_FLOAT_EQ(alpha.getValue(2.5), 0.5f);
  std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path).find("interpolation"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, ShowCodecBadModes, ::testing::ValuesIn(kBadModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Texture keys always step: without the attribute they read quietly, a
// mode they cannot have is a warning.
TEST_F(ShowCodecTest, textureKeysIgnoreModes) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(R"(<show><effect name="pic" type="Image" duration="4"><property name="Image">
    <key moment="1" value=""/><key moment="2" value="" interpolation="step"/>
    <key moment="3" value="" interpolation="ease-out"/></property></effect></show>)"));
  ASSERT_TRUE(show);
  // Only the ease-out key is reported. A step written out agrees with what the key does anyway and
  // passes quietly.
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"Effect pic: Image key at 3 s cannot be ease-out; its keys always step"});
  for (const PropertyKey* key : show->findEffect("pic")->findProperty("Image")->getKeys())
    EXPECT_EQ(key->getInterpolation(), Interpolation::STEP);
  std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  // Even the step that the file spelt out is not written again, as it says nothing that is not
  // true of these keys already.
  EXPECT_EQ(test::readFile(path).find("interpolation"), std::string::npos);
}

TEST(Show, createRegistersTheEffectTypesAndShowsLiveSideBySide) {
  kesh::Ptr<Show> show(Show::create(""));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->getTitle(), "Demo");
  for (const char* type : {"Null effect", "Clear screen", "Image"})
    EXPECT_NE(EffectType::find(type), nullptr) << type;
  kesh::Ptr<Show> second(Show::create(""));
  ASSERT_TRUE(second);
  // Names need to be unique only within one show, so both can have a root of the same name, and
  // each finds its own.
  EXPECT_EQ(second->getRoot().getName(), show->getRoot().getName());
  EXPECT_EQ(show->findEffect("Root effect"), &show->getRoot());
  Effect* child = EffectType::find("Null effect")->createEffect("").release();
  show->getRoot().addChild(child);
  child->setStart(-5);
  child->setDuration(2);
  // The child runs from -5 to -3, wholly before the start. The show's length does not go below
  // zero for it.
  EXPECT_EQ(show->getDuration(), 0.0);
}

// A tempo is written on the show element and read back to the microsecond;
// without one, the element is as it always was.
TEST_F(ShowCodecTest, tempoRoundTripsAndIsOptional) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Beat\" music=\"beat.ogg\" bpm=\"128.500000\" beatsPerBar=\"3\" downbeat=\"0.251234\" />\n";
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->getTempo(), (Tempo{128.5, 3, 0.251234}));
  std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path), text);

  // A default Tempo means none, and takes all three attributes out of the file together.
  show->setTempo(Tempo());
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                                  "<show title=\"Beat\" music=\"beat.ogg\" />\n");
  // Set from code, a tempo out of range is an exception; from a file it is only a warning, as the
  // next test shows.
  EXPECT_THROW(show->setTempo(Tempo{2000, 4, 0}), kesh::Exception);
}

// A tempo that cannot be is dropped with a warning; the show still reads.
TEST_F(ShowCodecTest, invalidTemposReadAsNoTempoWithAWarning) {
  // One bad part costs the whole tempo: a bar of 0 or 2.5 beats or an unusable downbeat also drops
  // the good bpm of 120. "120x" shows that a number followed by other text is not cut down to the
  // number.
  const char* const attributes[] = {
      R"(bpm="0")",          R"(bpm="-120")",         R"(bpm="fast")",
      R"(bpm="120x")",       R"(bpm="nan")",          R"(bpm="5000")",
      R"(bpm="120" beatsPerBar="0")", R"(bpm="120" beatsPerBar="2.5")", R"(bpm="120" beatsPerBar="")",
      R"(bpm="120" downbeat="inf")",  R"(bpm="120" downbeat="")",
  };
  for (const char* attribute : attributes) {
    // Made anew for each case, so the count of one message below covers this read alone.
    test::LogCapture log;
    kesh::Ptr<Show> show(readText(std::string("<show title=\"T\" ") + attribute + "/>"));
    ASSERT_TRUE(show) << attribute;
    EXPECT_FALSE(show->getTempo().isSet()) << attribute;
    EXPECT_EQ(show->getTitle(), "T");
    ASSERT_EQ(log.texts().size(), 1u) << attribute;
    EXPECT_NE(log.texts()[0].find("is not valid; read without a tempo"), std::string::npos) << log.texts()[0];
  }
}

// A loop region rides on the show element and markers follow the effects,
// by time; a show without them is written as it always was.
TEST_F(ShowCodecTest, loopAndMarkersRoundTripAndAreOptional) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
  const std::string effect =
      " <effect name=\"a\" type=\"Faded\" start=\"0.000000\" duration=\"4.000000\" >\n"
      "  <property name=\"Alpha\" />\n"
      " </effect>\n";
  const std::string text = head +
      "<show title=\"L\" music=\"\" bpm=\"120.000000\" beatsPerBar=\"4\" downbeat=\"0.250000\" "
      "loopStart=\"2.250000\" loopEnd=\"4.250000\" >\n" +
      effect +
      " <marker name=\"Drop &amp; &quot;more&quot;\" time=\"1.000001\" />\n"
      " <marker name=\"Same time\" time=\"1.000001\" />\n"
      " <marker name=\"End\" time=\"30.000000\" />\n"
      "</show>\n";
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  // The loop is kept as a start and an end, both in seconds of the show.
  EXPECT_EQ(show->getLoop(), (LoopRegion{2.25, 4.25}));
  ASSERT_EQ(show->getMarkers().size(), 3u);
  EXPECT_EQ(show->getMarkers()[0], (Marker{"Drop & \"more\"", 1.000001}));
  // Two markers share the time 1.000001; they keep the order of the file, in memory and when
  // written again.
  EXPECT_EQ(show->getMarkers()[1].name, "Same time");
  const std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path), text);

  show->setLoop(LoopRegion());
  // removeMarker() hands back the marker it takes out, which is not needed here.
  for (const char* name : {"End", "Same time", "Drop & \"more\""})
    (void)show->removeMarker(name);
  show->setTempo(Tempo());
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  // With loop, markers and tempo gone, no attribute or element of theirs may remain, not even an
  // empty one.
  EXPECT_EQ(test::readFile(path), head + "<show title=\"L\" music=\"\" >\n" + effect + "</show>\n");
}

// Bad loops and markers in a file never cost the show: each is read as
// best it can be, with one warning saying what was wrong.
struct BadMark {
  const char* name;
  const char* xml;
  // FILE stands for the path of the file read, known only once the test runs.
  const char* warning;
  // What the show must hold after reading. An empty loop here means none.
  LoopRegion loop;
  // In the show's order, by time, which need not be the order of the file.
  std::vector<Marker> markers;
};

class ShowCodecBadMarks : public ShowCodecTest, public ::testing::WithParamInterface<BadMark> {};

TEST_P(ShowCodecBadMarks, readWithAWarning) {
  const BadMark& bad = GetParam();
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(bad.xml));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->getTitle(), "T");
  EXPECT_EQ(show->getLoop(), bad.loop);
  EXPECT_EQ(show->getMarkers(), bad.markers);
  ASSERT_EQ(log.texts().size(), 1u) << testing::PrintToString(log.texts());
  std::string warning = bad.warning;
  // Most cases have no FILE in their warning, so it is replaced only where it is found.
  if (std::size_t at = warning.find("FILE"); at != std::string::npos)
    warning.replace(at, 4, dir.file("in.show"));
  EXPECT_EQ(log.texts()[0], warning);
}

// A loop that is wrong in any way is dropped whole, while a marker is repaired where possible: a
// bad time becomes 0, and a missing or repeated name becomes "Marker 1". In markerNameTwice the
// second marker of the file is the one renamed, and at 1 s it then comes before the first. Only a
// marker inside an effect is left out.
const BadMark kBadMarks[] = {
    {"loopBackwards", R"(<show title="T" loopStart="4" loopEnd="2"/>)",
     "Show loop loopStart=\"4\" loopEnd=\"2\" is not valid; read without a loop", {}, {}},
    {"loopWithoutEnd", R"(<show title="T" loopStart="4"/>)",
     "Show loop loopStart=\"4\" loopEnd=\"\" is not valid; read without a loop", {}, {}},
    {"loopNotANumber", R"(<show title="T" loopStart="nan" loopEnd="2"/>)",
     "Show loop loopStart=\"nan\" loopEnd=\"2\" is not valid; read without a loop", {}, {}},
    {"loopBeforeZero", R"(<show title="T" loopStart="-1" loopEnd="2"/>)",
     "Show loop loopStart=\"-1\" loopEnd=\"2\" is not valid; read without a loop", {}, {}},
    {"markerWithoutTime", R"(<show title="T"><marker name="x"/></show>)",
     "Marker \"x\": time \"\" is not a number of seconds; read as 0", {}, {{"x", 0.0}}},
    {"markerTimeNaN", R"(<show title="T"><marker name="x" time="nan"/></show>)",
     "Marker \"x\": time \"nan\" is not a number of seconds; read as 0", {}, {{"x", 0.0}}},
    {"markerTimeNegative", R"(<show title="T"><marker name="x" time="-3"/></show>)",
     "Marker \"x\": time -3 lies outside 0 to 1000000 seconds; clamped to 0", {}, {{"x", 0.0}}},
    {"markerWithoutName", R"(<show title="T"><marker time="2"/></show>)",
     "Marker at 2 s has no name; read as \"Marker 1\"", {}, {{"Marker 1", 2.0}}},
    {"markerNameTwice", R"(<show title="T"><marker name="x" time="2"/><marker name="x" time="1"/></show>)",
     "Marker name \"x\" is used twice; the one at 1 s read as \"Marker 1\"", {}, {{"Marker 1", 1.0}, {"x", 2.0}}},
    {"markerInsideAnEffect",
     R"(<show title="T"><effect name="a" type="Faded"><marker name="x" time="1"/></effect></show>)",
     "Marker \"x\" inside effect a ignored: markers stand directly in the show (FILE:1)", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(, ShowCodecBadMarks, ::testing::ValuesIn(kBadMarks),
                         [](const auto& info) { return std::string(info.param.name); });

// What this codec does not know is named with its line, and the show
// still reads: a misspelt attribute must not turn into a silent default.
struct UnknownPart {
  // Each case needs the title "T" and an effect named "a", which the test looks for to see that
  // the rest of the show was read.
  const char* name;
  const char* xml;
  std::vector<std::string> warnings;  // FILE stands for the file read
};
// Several unknown attributes of one element share one warning. In the last case beatsPerBar and
// downbeat are known names, so without a bpm they bring no warning at all.
const UnknownPart kUnknownParts[] = {
    {"misspeltDuration", "<show title=\"T\">\n <effect name=\"a\" type=\"Faded\" duraton=\"5\"/>\n</show>",
     {"Unknown attribute duraton of effect ignored (FILE:2)"}},
    {"severalAtOnce", R"(<show title="T" colour="red" tempo="120"><effect name="a" type="Faded"/></show>)",
     {"Unknown attributes colour, tempo of show ignored (FILE:1)"}},
    {"onAKey",
     "<show title=\"T\"><effect name=\"a\" type=\"Faded\"><property name=\"Alpha\">\n\n"
     "<key moment=\"1\" value=\"0.5\" ease=\"in\"/></property></effect></show>",
     {"Unknown attribute ease of key ignored (FILE:3)"}},
    {"onAProperty", R"(<show title="T"><effect name="a" type="Faded"><property name="Alpha" unit="s"/></effect></show>)",
     {"Unknown attribute unit of property ignored (FILE:1)"}},
    {"element", "<show title=\"T\">\n<group><effect name=\"a\" type=\"Faded\"/></group></show>",
     {"Unknown element group ignored (FILE:2)"}},
    {"keyOutsideAProperty", R"(<show title="T"><effect name="a" type="Faded"><key moment="1" value="1"/></effect></show>)",
     {"Key outside a property ignored (FILE:1)"}},
    {"tempoPartsWithoutBpm", R"(<show title="T" beatsPerBar="3" downbeat="1"><effect name="a" type="Faded"/></show>)",
     {}},
};

class ShowCodecUnknown : public ShowCodecTest, public ::testing::WithParamInterface<UnknownPart> {};

TEST_P(ShowCodecUnknown, isNamedWithItsLineAndTheShowReads) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(GetParam().xml));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->getTitle(), "T");
  EXPECT_TRUE(show->findEffect("a"));
  std::vector<std::string> expected;
  // Works on a copy, since the table is constant. Each warning listed must contain FILE: replace()
  // throws when find() comes back without a position.
  for (std::string warning : GetParam().warnings)
    expected.push_back(warning.replace(warning.find("FILE"), 4, dir.file("in.show")));
  EXPECT_EQ(log.texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(, ShowCodecUnknown, ::testing::ValuesIn(kUnknownParts),
                         [](const auto& info) { return std::string(info.param.name); });

// A show read from a file looks for its assets beside it first: its
// folder and the data folder there, or the folder above a data folder;
// a file that fails to read leaves the folders as they were.
TEST_F(ShowCodecTest, aShowFindsWhatItNamesBesideIt) {
  // Holds the search folders that reading a show sets and that this test compares.
  test::CurrentRegistry registry;
  struct Case {
    const char* show;   // below dir
    const char* music;  // the show's music, below dir, where it lies
    std::vector<std::string> folders;
  };
  // a.show has a data folder beside it. b.show lies in a data folder itself, so the folder above
  // is added. c.show has both, and its own data folder goes ahead of the one above. d.show has
  // neither and gets just its own folder.
  const Case cases[] = {
      {"demo/a.show", "demo/data/song.ogg", {"demo", "demo/data"}},
      {"demo/data/b.show", "demo/data/song.ogg", {"demo/data", "demo"}},
      {"demo/data/c.show", "demo/data/data/song.ogg", {"demo/data", "demo/data/data", "demo"}},
      {"lone/d.show", "lone/song.ogg", {"lone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    // A new root for each case: the demo/data/data made for c.show would otherwise add a folder to
    // the results of others.
    test::TempDir root;
    // Written before the show is read, because this also creates the data folder that the read has
    // to find.
    const std::string music = root.write(c.music, "music");
    const std::string path = root.write(c.show, R"(<show title="T" music="data/song.ogg"/>)");
    kesh::Ptr<Show> show(codec.read(kesh::Path(path), ""));
    ASSERT_TRUE(show);
    std::vector<kesh::Path> folders;
    for (const std::string& folder : c.folders)
      folders.push_back(kesh::Path(root.file(folder)));
    // The list is exactly this show's, so each read replaces the folders of the show before and
    // does not add to them.
    EXPECT_EQ(registry.getFirstSearchPaths(), folders);
    // "data/song.ogg" names a file below one of those folders, or none.
    const bool below = std::string(c.music).find("/data/song.ogg") != std::string::npos;
    // For b.show the file is found through the folder above: demo plus data/song.ogg. For d.show
    // the song lies directly beside the show, not in a data folder, so the path comes back as it
    // was.
    EXPECT_EQ(show->locate(show->getMusicPath()).asString(), below ? music : "data/song.ogg");

    test::LogCapture log;
    // The show element is never closed, so the read fails. Its folder, elsewhere, must not appear
    // in the search paths.
    EXPECT_FALSE(codec.read(kesh::Path(root.write("elsewhere/bad.show", "<show>")), ""));
    EXPECT_EQ(registry.getFirstSearchPaths(), folders);
  }
}

namespace {

// Runs body on a thread of a 1 MB stack, where a walk that recursed once a
// level through a deep tree would overflow; false when no thread started.
bool onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t(1) << 20);
  pthread_t thread;
  // A lambda without captures turns into the plain function pointer that pthread_create() takes,
  // so the body travels through the void pointer instead.
  auto run = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  // The thread gets the address of the caller's body, not a copy. That holds because this function
  // waits for the thread before it returns. The const is cast away only to fit the void pointer;
  // the thread puts it back before calling.
  const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attributes);
  // Joining is allowed only for a thread that started. It also makes what the body wrote, such as
  // the text in `written` below, ready for the caller to read.
  if (started)
    pthread_join(thread, nullptr);
  return started;
}

// A show of effects nested `depth` deep, one a line below the show's.
std::string nestedShow(std::size_t depth) {
  std::string xml = "<show title=\"Deep\">\n";
  // The effects are e0 to e(depth - 1), and effect number i stands on line i + 2, which the
  // expected error line below is worked out from.
  for (std::size_t i = 0; i < depth; i++)
    xml += "<effect name=\"e" + std::to_string(i) + "\" type=\"Null effect\" duration=\"1\">\n";
  for (std::size_t i = 0; i < depth; i++)
    xml += "</effect>";
  return xml + "</show>";
}

}  // namespace

// Effects nest at most Effect::MAX_DEPTH deep: a show that deep reads,
// plays, copies, writes and goes on a 1 MB stack; one deeper is refused
// with the line where it goes too deep, however deep it goes.
TEST_F(ShowCodecTest, nestingIsBoundedAndTheBoundFitsASmallStack) {
  const std::size_t deepest = Effect::MAX_DEPTH;
  std::string written;
  // An ASSERT that fails inside the body leaves only the body, not the test. The text then stays
  // empty, and the search for e255 after it fails as well.
  ASSERT_TRUE(onSmallStack([&] {
    kesh::MemoryStream in(nestedShow(deepest));
    kesh::Ptr<Show> show(codec.read(in, ""));
    ASSERT_TRUE(show);
    // Names count from 0 and depths from 1 below the root, so the effect at depth 256 is e255.
    Effect* last = show->findEffect("e" + std::to_string(deepest - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getDepth(), deepest);
    // The root itself is not counted: its height is the number of levels below it.
    EXPECT_EQ(show->getRoot().getHeight(), deepest);
    show->advanceTo(0.5);
    EXPECT_TRUE(last->isActive());
    kesh::Ptr<Effect> copy = copyEffect(*show->findEffect("e1"));
    ASSERT_TRUE(copy);
    // The copy of e1 spans 255 levels: it fits below e0 (depth 1), as its
    // source does, and no deeper.
    EXPECT_TRUE(show->findEffect("e0")->canHold(*copy));
    EXPECT_FALSE(show->findEffect("e1")->canHold(*copy));
    // A refused child is not taken over; the copy still belongs to its Ptr.
    EXPECT_FALSE(last->addChild(copy.get()));
    kesh::MemoryStream out;
    EXPECT_TRUE(codec.write(out, *show));
    written = std::string(out.getBytes());
  }));
  EXPECT_NE(written.find("name=\"e255\""), std::string::npos);

  // 257 is the first depth refused. 100000 shows that the small stack also holds when the text
  // goes on far beyond the limit.
  for (std::size_t depth : {deepest + 1, std::size_t(100000)}) {
    SCOPED_TRACE(depth);
    test::LogCapture log;
    ASSERT_TRUE(onSmallStack([&] {
      kesh::MemoryStream in(nestedShow(depth));
      EXPECT_EQ(codec.read(in, ""), nullptr);
    }));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts()[0], "Effects nest deeper than 256 levels (line " + std::to_string(deepest + 2) + ")");
  }
}

// The fuzzer's seed with a tempo, a loop and markers is what this codec
// writes: it comes back byte for byte.
TEST_F(ShowCodecTest, musicalSeedRoundTripsByteForByte) {
  // A path relative to the working directory, so the tests have to be run from the folder that
  // holds fuzz.
  const std::string source = "fuzz/corpus/ShowCodecFuzz/musical.show";
  test::LogCapture log;
  kesh::Ptr<Show> show(codec.read(kesh::Path(source), ""));
  ASSERT_TRUE(show);
  EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
  EXPECT_TRUE(show->getTempo().isSet());
  EXPECT_TRUE(show->getLoop().isSet());
  EXPECT_EQ(show->getMarkers().size(), 2u);
  const std::string path = dir.file("musical.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path), test::readFile(source));
}

// Markers stay in time order whatever order they come in; equal times keep
// theirs. A name is never empty nor taken twice.
TEST(ShowMarkers, stayByTimeWithUniqueNames) {
  kesh::Ptr<Show> show = Show::create(std::string());
  ASSERT_TRUE(show);
  // addMarker() returns the place the marker got. a at 1 s goes ahead of b, and b2, with b's time,
  // goes behind it at index 2.
  EXPECT_EQ(show->addMarker({"b", 2.0}), 0u);
  EXPECT_EQ(show->addMarker({"a", 1.0}), 0u);
  EXPECT_EQ(show->addMarker({"b2", 2.0}), 2u);
  // Only proposes a free name; no marker is added by it.
  EXPECT_EQ(show->makeMarkerName(), "Marker 1");
  EXPECT_THROW(show->addMarker({"a", 5.0}), kesh::Exception);
  EXPECT_THROW(show->addMarker({"", 5.0}), kesh::Exception);
  EXPECT_THROW(show->addMarker({"n", std::nan("")}), kesh::Exception);
  // Unlike addMarker(), this one is told the place, and 9 s at the front would break the order by
  // time.
  EXPECT_THROW(show->insertMarker(0, {"late", 9.0}), kesh::Exception);
  // Starts at a value that cannot be right, so the 1 found afterwards must have been written by
  // removeMarker().
  std::size_t index = 9;
  EXPECT_EQ(show->removeMarker("b", &index), (Marker{"b", 2.0}));
  EXPECT_EQ(index, 1u);
  // The name is gone by now, and removing a marker that does not exist is an exception, not a
  // quiet nothing.
  EXPECT_THROW(show->removeMarker("b"), kesh::Exception);
  EXPECT_THROW(show->setLoop(LoopRegion{3.0, 1.0}), kesh::Exception);
  EXPECT_THROW(show->setLoop(LoopRegion{1.0, std::nan("")}), kesh::Exception);
}

// Bezier keys and their tangents are optional attributes: written only
// where a key has them, read back to the same curve and the same bytes.
TEST_F(ShowCodecTest, bezierKeysAndTangentsRoundTrip) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show title=\"Curves\" music=\"\" >\n"
      " <effect name=\"Fade\" type=\"Faded\" start=\"0.000000\" duration=\"8.000000\" >\n"
      "  <property name=\"Alpha\" >\n"
      "   <key moment=\"0.000000\" value=\"0.000000\" interpolation=\"bezier\" />\n"
      "   <key moment=\"1.000000\" value=\"1.000000\" interpolation=\"bezier\" tangent=\"free\" in=\"0.5\" "
      "out=\"-2.25\" />\n"
      "   <key moment=\"2.000000\" value=\"0.000000\" interpolation=\"ramp\" tangent=\"aligned\" in=\"1.5\" />\n"
      "   <key moment=\"3.000000\" value=\"1.000000\" tangent=\"vector\" />\n"
      "   <key moment=\"4.000000\" value=\"0.000000\" tangent=\"flat\" />\n"
      "  </property>\n"
      " </effect>\n"
      " <effect name=\"Flash\" type=\"Clear screen\" start=\"0.000000\" duration=\"2.000000\" >\n"
      "  <property name=\"Color\" >\n"
      "   <key moment=\"0.000000\" value=\"1 0 0\" interpolation=\"bezier\" tangent=\"free\" in=\"0 0 0\" "
      "out=\"1 -0.5 2\" />\n"
      "   <key moment=\"2.000000\" value=\"0 0 1\" />\n"
      "  </property>\n"
      " </effect>\n"
      "</show>\n";
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(text));
  ASSERT_TRUE(show);
  EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
  const Property& alpha = *show->findEffect("Fade")->findProperty("Alpha");
  // Key indexes follow the time, so index 2 is the key at 2 s.
  EXPECT_EQ(alpha.getKeyInterpolation(2), Interpolation::RAMP);
  EXPECT_EQ(alpha.getKeyTangents(1).mode, TangentMode::FREE);
  // The arguments are the key, the component of its value and whether the outgoing side is meant:
  // false gives the slope from `in`, true the one from `out`.
  EXPECT_EQ(alpha.getKeySlope(1, 0, false), 0.5f);
  EXPECT_EQ(alpha.getKeySlope(1, 0, true), -2.25f);
  // The text gives this key only `in`, yet the outgoing side answers the same 1.5. Writing must
  // not add an `out`, or the bytes would differ.
  EXPECT_EQ(alpha.getKeySlope(2, 0, true), 1.5f) << "an aligned key's one slope";
  EXPECT_EQ(alpha.getKeyTangents(0), KeyTangents()) << "no attribute: automatic";
  const Property& color = *show->findEffect("Flash")->findProperty("Color");
  // Component 2 is blue, the third number of out="1 -0.5 2".
  EXPECT_EQ(color.getKeySlope(0, 2, true), 2.f);

  const std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  // Also covers the key at 3 s, which is linear but has a tangent mode: the mode is kept although
  // no interpolation stands beside it.
  EXPECT_EQ(test::readFile(path), text);
}

// Here the attributes are a whole piece of XML put into the key element, so that a case can give
// slopes as well as a mode.
struct BadTangent {
  const char* name;
  const char* attributes;
  const char* warning;
};
const BadTangent kBadTangents[] = {
    {"unknownMode", R"(tangent="smooth")", "Effect Fade: Alpha key at 1.5 s has unknown tangent \"smooth\"; read as auto"},
    {"wrongCase", R"(tangent="Free" in="1")", "Effect Fade: Alpha key at 1.5 s has unknown tangent \"Free\"; read as auto"},
};

class ShowCodecBadTangents : public ShowCodecTest, public ::testing::WithParamInterface<BadTangent> {};

// The show reads; the key is automatic, and saved again it has no
// tangent attribute.
TEST_P(ShowCodecBadTangents, readAsAutomaticWithAWarning) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(std::string(R"(<show><effect name="Fade" type="Faded" duration="4">)") +
                                R"(<property name="Alpha"><key moment="1.5" value="0" )" + GetParam().attributes +
                                R"(/><key moment="3.5" value="1"/></property></effect></show>)"));
  ASSERT_TRUE(show);
  EXPECT_EQ(log.texts(), std::vector<std::string>{GetParam().warning});
  // In the second case the slope given with the unknown mode is dropped too: the tangents equal
  // those of a key that never had any.
  EXPECT_EQ(show->findEffect("Fade")->findProperty("Alpha")->getKeyTangents(0), KeyTangents());
  const std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path).find("tangent"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, ShowCodecBadTangents, ::testing::ValuesIn(kBadTangents),
                         [](const auto& info) { return std::string(info.param.name); });

// Texture keys have no curve: tangents on one are a warning, and gone
// when the show is saved.
TEST_F(ShowCodecTest, textureKeysIgnoreTangents) {
  test::LogCapture log;
  kesh::Ptr<Show> show(readText(R"(<show><effect name="pic" type="Image" duration="4"><property name="Image">
    <key moment="1" value="" tangent="free" in="1" out="2"/></property></effect></show>)"));
  ASSERT_TRUE(show);
  // One warning for the key, although it has three attributes about tangents.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Effect pic: Image key at 1 s cannot have tangents; ignored"});
  const std::string path = dir.file("out.show");
  ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  EXPECT_EQ(test::readFile(path).find("tangent"), std::string::npos);
}
