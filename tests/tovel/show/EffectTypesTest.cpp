// The effect types "Shader", "Scene" and "Text" as the show file and the
// model see them, without OpenGL: their properties, how a shader's
// uniforms become properties, and files that keep every byte.
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/ShaderEffect.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Ptr.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using namespace tovel::show;

namespace {

// One declaration for each case the parser must tell apart. tint is a vec3 and gain a float whose
// comment carries a range, while a and b share a line and have none. time is a float yet stays out
// of the expected list, as do the two vec2s on one line, the sampler and the uniform inside a
// block comment.
const char* const kTintProgram =
    "#version 110\n"
    "uniform vec3 tint;     // the colour\n"
    "uniform float gain;    // range 0 4\n"
    "uniform float time;\n"
    "uniform vec2 resolution, centre;\n"
    "/* uniform float hidden; */\n"
    "uniform sampler2D picture;\n"
    "uniform float a, b;\n"
    "void main() { gl_FragColor = vec4(tint * gain * (a + b), 1.0); }\n";

// A file using every new type, as the writer lays it out: saving what was
// read must give it back byte for byte.
const char* const kShowFile = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<show title="new types" music="" >
 <effect name="glow" type="Shader" start="0.000000" duration="8.000000" >
  <property name="Program" >
   <key moment="0.000000" value="tint" />
  </property>
  <property name="tint" >
   <key moment="0.000000" value="1 0 0" />
   <key moment="4.000000" value="0 0.5 1" interpolation="smooth" />
  </property>
  <property name="gain" >
   <key moment="1.000000" value="2.500000" />
  </property>
  <property name="a" />
  <property name="b" />
 </effect>
 <effect name="flight" type="Scene" start="2.000000" duration="6.000000" >
  <property name="Model" >
   <key moment="0.000000" value="hills" />
  </property>
  <property name="Camera position" >
   <key moment="0.000000" value="0 2 10" interpolation="ease-in-out" />
   <key moment="6.000000" value="-4.5 3 0.25" />
  </property>
  <property name="Camera target" >
   <key moment="0.000000" value="0 0 0" />
  </property>
  <property name="Field of view" >
   <key moment="0.000000" value="45.000000" />
  </property>
  <property name="Light position" >
   <key moment="0.000000" value="5 10 5" />
  </property>
  <property name="Light color" >
   <key moment="0.000000" value="1 0.9 0.8" />
  </property>
 </effect>
 <effect name="credits" type="Text" start="4.000000" duration="4.000000" >
  <property name="Text" >
   <key moment="0.000000" value="brindel&#10;made with Tovel" />
   <key moment="2.000000" value="the end" />
  </property>
  <property name="Font" >
   <key moment="0.000000" value="default" />
  </property>
  <property name="Position" >
   <key moment="0.000000" value="0.5 0.2" />
   <key moment="2.000000" value="0.5 0.6" />
  </property>
  <property name="Size" >
   <key moment="0.000000" value="0.080000" />
  </property>
  <property name="Color" >
   <key moment="0.000000" value="1 1 0.8" />
  </property>
  <property name="Alpha" >
   <key moment="0.000000" value="0.000000" />
   <key moment="1.000000" value="1.000000" />
  </property>
  <property name="Alignment" >
   <key moment="0.000000" value="center" />
  </property>
  <property name="Line spacing" >
   <key moment="0.000000" value="1.500000" />
  </property>
 </effect>
</show>
)";

class EffectTypesTest : public ::testing::Test {
protected:
  void SetUp() override {
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    dir.write("tint.frag", kTintProgram);
  }

  // Gives null when the codec refuses the file, which the test of unknown properties relies on.
  // Each call reuses the name in.show.
  kesh::Ptr<Show> read(const std::string& xml) {
    return kesh::Ptr<Show>(codec.read(kesh::Path(dir.write("in.show", xml)), ""));
  }
  // Saves to a different file than read() uses and returns its raw content, so callers can compare
  // bytes. A failed save is only an EXPECT, since gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::string write(const Show& show) {
    const std::string path = dir.file("out.show");
    EXPECT_TRUE(codec.write(kesh::Path(path), show));
    return test::readFile(path);
  }
  // The type must be registered, or the null result of find is dereferenced. The effect belongs to
  // no show.
  kesh::Ptr<Effect> make(const char* type) { return EffectType::find(type)->createEffect(""); }
  // Lists what the effect offers, not what it holds: a property that is not listed is skipped,
  // though getProperties() still has it. The order is that of getProperties().
  static std::vector<std::string> names(const Effect& effect) {
    std::vector<std::string> listed;
    for (const Property* property : effect.getProperties())
      if (effect.isPropertyListed(*property))
        listed.push_back(property->getName());
    return listed;
  }

  // Declared first so that it is destroyed last, after the registry that has it as a search path.
  test::TempDir dir;
  test::CurrentRegistry registry;
  ShowCodec codec;
  test::LogCapture log;
};

}  // namespace

// The vectors compare in order, so moving a property fails here just as dropping one does. A new
// shader effect has only Program, as no key names a program yet.
TEST_F(EffectTypesTest, fixedTypesOfferTheirPropertiesInFileOrder) {
  EXPECT_EQ(names(*make("Scene")), (std::vector<std::string>{"Model", "Camera position", "Camera target",
                                                             "Field of view", "Light position", "Light color"}));
  EXPECT_EQ(names(*make("Text")), (std::vector<std::string>{"Text", "Font", "Position", "Size", "Color", "Alpha",
                                                            "Alignment", "Line spacing"}));
  EXPECT_EQ(names(*make("Shader")), (std::vector<std::string>{"Program"}));
}

TEST_F(EffectTypesTest, declaredFloatsAndVec3sBecomePropertiesOnceAKeyNamesTheProgram) {
  const auto found = ShaderEffect::findDeclarations(kTintProgram);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "tint");
  EXPECT_TRUE(found[0].color);
  EXPECT_EQ(found[1].name, "gain");
  EXPECT_FALSE(found[1].color);
  EXPECT_EQ(found[1].maximum, 4.f);
  EXPECT_EQ(found[2].name, "a");
  EXPECT_EQ(found[2].maximum, 1.f);
  EXPECT_EQ(found[3].name, "b");

  kesh::Ptr<Effect> effect = make("Shader");
  // The properties every shader has before a program declares any.
  const std::size_t fixed = effect->getProperties().size();
  effect->findProperty("Program")->createKey(0, "tint");
  EXPECT_EQ(names(*effect), (std::vector<std::string>{"Program", "tint", "gain", "a", "b"}));
  auto* gain = dynamic_cast<FloatProperty*>(effect->findProperty("gain"));
  ASSERT_TRUE(gain);
  gain->createKey(0, "9");
  EXPECT_EQ(gain->getValue(0), 4.f);
  EXPECT_TRUE(log.entries().empty());

  // Naming another program hides the unkeyed uniforms of the first; keyed
  // ones stay listed, and nothing is deleted under an undo step's feet.
  dir.write("plain.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
  static_cast<StringKey*>(effect->findProperty("Program")->getKeys()[0])->setValueText("plain");
  EXPECT_EQ(names(*effect), (std::vector<std::string>{"Program", "gain"}));
  EXPECT_EQ(effect->getProperties().size(), fixed + 4u);
}

// A uniform's default comes from a "// default" note, else from its
// initialiser, else it is 0; a declared float default stays in the range.
// Initialisers that are no plain number leave the declaration alone.
struct DeclaredDefault {
  const char* name;
  const char* text;
  std::size_t count;  // declarations found
  float value;        // the first one's float default, or its colour's red
  float green;        // its colour's green (vec3 only)
};
const DeclaredDefault kDeclaredDefaults[] = {
    {"none", "uniform float x;", 1, 0.f, 0.f},
    {"initialiser", "uniform float x = 0.5;", 1, 0.5f, 0.f},
    {"initialiserWithSuffix", "uniform highp float x = -.25f; // range -1 1", 1, -0.25f, 0.f},
    {"note", "uniform float x; // default 0.75", 1, 0.75f, 0.f},
    {"noteAfterRange", "uniform float x; // range 0 10 default 7", 1, 7.f, 0.f},
    {"rangeAfterNote", "uniform float x; // default 7 range 0 10", 1, 7.f, 0.f},
    {"noteOverInitialiser", "uniform float x = 0.5; // default 0.25", 1, 0.25f, 0.f},
    {"clampedToRange", "uniform float x = 3.0; // range 0 2", 1, 2.f, 0.f},
    {"undeclaredStaysZero", "uniform float x; // range 2 5", 1, 0.f, 0.f},
    {"vec3Call", "uniform vec3 c = vec3(1.0, 0.5, 0.25);", 1, 1.f, 0.5f},
    {"vec3OneArgument", "uniform vec3 c = vec3(0.5);", 1, 0.5f, 0.5f},
    {"vec3Note", "uniform vec3 c; // default 0.2 0.4 0.6", 1, 0.2f, 0.4f},
    {"several", "uniform float x = 0.5, y, z = 1.0;", 3, 0.5f, 0.f},
    {"expressionLeftAlone", "uniform float x = 1.0 / 3.0;", 0, 0.f, 0.f},
    {"arrayLeftAlone", "uniform float x[2];", 0, 0.f, 0.f},
};
class ShaderDeclaredDefaults : public ::testing::TestWithParam<DeclaredDefault> {};

TEST_P(ShaderDeclaredDefaults, comeFromTheNoteOrTheInitialiser) {
  const DeclaredDefault& c = GetParam();
  const auto found = ShaderEffect::findDeclarations(std::string(c.text) + "\nvoid main() {}\n");
  ASSERT_EQ(found.size(), c.count);
  if (c.count == 0)
    return;
  if (found[0].color) {
    EXPECT_EQ(found[0].defaultColor.r, c.value);
    EXPECT_EQ(found[0].defaultColor.g, c.green);
  } else {
    EXPECT_EQ(found[0].defaultValue, c.value);
  }
}
INSTANTIATE_TEST_SUITE_P(, ShaderDeclaredDefaults, ::testing::ValuesIn(kDeclaredDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EffectTypesTest, aShowOfTheNewTypesIsSavedByteForByte) {
  kesh::Ptr<Show> show = read(kShowFile);
  ASSERT_TRUE(show);
  // The unkeyed a and b come back as empty elements because tint.frag declares them and they are
  // therefore listed.
  EXPECT_EQ(write(*show), kShowFile);
  // "hills" is looked for when the scene first draws, not while reading.
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();

  const Effect* text = show->findEffect("credits");
  // The line break is written as a character reference in the file, since an XML parser turns a
  // plain one inside an attribute into a space.
  EXPECT_EQ(text->findProperty("Text")->getKeys()[0]->getValueText(), "brindel\nmade with Tovel");
  auto* camera = dynamic_cast<const Vector3Property*>(show->findEffect("flight")->findProperty("Camera position"));
  ASSERT_TRUE(camera);
  // Half way through an ease-in-out: exactly half way along.
  const kesh::Vector3 half = camera->getValue(3.0);
  // The keys are at 0 and 6, so 3 is the middle: x is half of -4.5, and z is 10 - 9.75 / 2 =
  // 5.125.
  EXPECT_FLOAT_EQ(half.x, -2.25f);
  EXPECT_FLOAT_EQ(half.z, 5.125f);
  // Slower than linear at first: a sixth of the time, less than a sixth
  // of the way.
  EXPECT_GT(camera->getValue(1.0).x, -4.5f / 6.f);
  // x falls from 0 towards -4.5, so lying between -0.75 and 0 means it has started but is behind
  // linear.
  EXPECT_LT(camera->getValue(1.0).x, 0.f);

  // A copy (cut and paste, duplicate) keeps every key of the new kinds.
  kesh::Ptr<Effect> copy = copyEffect(*show->findEffect("glow"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(names(*copy), names(*show->findEffect("glow")));
  // The second tint key is the one marked smooth in the file.
  EXPECT_EQ(copy->findProperty("tint")->getKeys()[1]->getInterpolation(), Interpolation::SMOOTH);
}

TEST_F(EffectTypesTest, keysOfUniformsNoProgramDeclaresAreKeptWithAWarning) {
  // The program's file is gone: the show still reads, every key is kept,
  // and it is written back as it was.
  const std::string file = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<show title="" music="" >
 <effect name="lost" type="Shader" start="0.000000" duration="1.000000" >
  <property name="Program" >
   <key moment="0.000000" value="gone" />
  </property>
  <property name="warmth" >
   <key moment="0.000000" value="0.7 0.2 0.1" interpolation="ease-in" />
   <key moment="1.000000" value="0.25" />
  </property>
 </effect>
</show>
)";
  kesh::Ptr<Show> show = read(file);
  ASSERT_TRUE(show);
  // Both messages come from reading alone, in this order: first the program that cannot be found,
  // then the uniform left without a declaration.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "Cannot find fragment shader gone for effect lost",
                             "Effect lost: no program it names declares uniform warmth; its keys are kept"}));
  // One warmth key has three numbers and the other a single one, and "0.25" is not rewritten as
  // "0.250000", so the values are kept as text and not forced into one type.
  EXPECT_EQ(write(*show), file);
}

TEST_F(EffectTypesTest, unknownPropertiesOfFixedTypesStillFailTheFile) {
  for (const char* type : {"Scene", "Text"}) {
    log.clear();
    const std::string xml = std::string(R"(<show><effect name="e" type=")") + type +
                            R"("><property name="Colour"/></effect></show>)";
    EXPECT_FALSE(read(xml)) << type;
    ASSERT_FALSE(log.texts().empty()) << type;
    EXPECT_EQ(log.texts()[0].rfind("Effect e does not have property Colour (", 0), 0u) << log.texts()[0];
  }
  // Program is no uniform a shader can make up.
  EXPECT_EQ(make("Shader")->createExtraProperty("Program"), nullptr);
}
