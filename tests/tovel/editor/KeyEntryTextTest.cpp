// How key values show in a one-line entry and come back from it.
#include <tovel/show/EffectTypes.h>
#include <tovel/editor/KeyEditors.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/StringProperty.h>

#include <kesh/Ptr.h>

#include <gtest/gtest.h>

using namespace tovel::show;
using tovel::editor::getKeyEntryText;
using tovel::editor::parseKeyEntryText;

namespace {

class Words : public Effect {
public:
  Words(EffectType& type, const std::string& name) : Effect(type, name) {}
  StringProperty text{"Text", *this};
  ColorPropertyRGB color{"Color", *this};
};

struct Case {
  const char* value;
  const char* shown;
};
const Case kCases[] = {
    {"plain", "plain"},
    {"two\nlines", "two\\nlines"},
    {"a \\ and \\n kept", "a \\\\ and \\\\n kept"},
    {"\n\n", "\\n\\n"},
    {"", ""},
};

TEST(KeyEntryText, textsShowLineFeedsAsEscapesAndReadThemBack) {
  tovel::show::EffectTypes types;
  EffectTemplate<Words>* type = &types.add<Words>("Key entry text test effect");
  kesh::Ptr<Effect> made = type->createEffect("");
  auto& words = static_cast<Words&>(*made);
  for (const Case& c : kCases) {
    PropertyKey* key = words.text.createKey(0, c.value);
    EXPECT_EQ(getKeyEntryText(*key), c.shown) << c.value;
    EXPECT_EQ(parseKeyEntryText(*key, c.shown), c.value) << c.shown;
  }
  // A lone backslash or one before another letter is typed as it stands.
  EXPECT_EQ(parseKeyEntryText(*words.text.getKeys()[0], "C:\\temp\\"), "C:\\temp\\");
  // Other kinds pass their text through.
  PropertyKey* colour = words.color.createKey(0, "1 0.5 0");
  EXPECT_EQ(getKeyEntryText(*colour), "1 0.5 0");
  EXPECT_EQ(parseKeyEntryText(*colour, "0 \\n 1"), "0 \\n 1");
}

}  // namespace
