#include "../UI/UIFixture.h"

#include <tovel/show/EffectTypes.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Slider.h>
#include <tovel/editor/KeyEditors.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>
#include <tovel/UI/List.h>

#include "TempDir.h"

#include <kesh/Image.h>

#include <algorithm>

#include <kesh/Ptr.h>

#include <memory>

using namespace tovel::show;
using namespace tovel::editor;

namespace {

class Ranged : public Effect {
public:
  Ranged(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty level{"Level", *this, 2.f, 6.f};
  ColorPropertyRGB tint{"Tint", *this};
};

class FloatKeyEditorTest : public test::ui::UIFixture {
protected:
  EffectTemplate<Ranged>& effectType() { return ranged; }
  // The test's own type, gone with the test (after what it made).
  tovel::show::EffectTypes types;
  EffectTemplate<Ranged>& ranged = types.add<Ranged>("Float key editor test effect");
  History history;
};

// The editor is a slider over the property's range; each change is stored
// in the key as a step that undoes, until the key goes, and the slider
// outlives it harmlessly.
TEST_F(FloatKeyEditorTest, sliderWritesIntoTheKeyWhileItLives) {
  kesh::Ptr<Ranged> effect(static_cast<Ranged*>(effectType().createEffect("").release()));
  auto* key = new FloatKey(effect->level, 1.0);
  key->setValue(4.5f);
  std::unique_ptr<tovel::UI::Widget> editor(createKeyEditor(*key, history));
  auto* slider = dynamic_cast<tovel::UI::Slider*>(editor.get());
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->getMinValue(), 2.f);
  EXPECT_EQ(slider->getMaxValue(), 6.f);
  EXPECT_EQ(key->getValue(), 4.5f);  // the range clamp wrote nothing: not taken from the slider
  EXPECT_EQ(slider->getValue(), 2.f);
  slider->setStepSize(0.5f);
  slider->activate();
  type(XK_End);
  EXPECT_EQ(key->getValue(), 6.f);
  type(XK_Left);
  EXPECT_EQ(key->getValue(), 5.5f);
  EXPECT_EQ(history.getUndoCount(), 2u);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(key->getValue(), 6.f);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(key->getValue(), 4.5f);
  history.clear();
  delete key;
  type(XK_Home);  // no key to write into any more
  EXPECT_EQ(slider->getValue(), 2.f);
}

// A press on the slider and the drag that follows are one step, however
// far the handle went; undone, the key has its value from before the
// press.
TEST_F(FloatKeyEditorTest, pressAndDragAreOneStep) {
  kesh::Ptr<Ranged> effect(static_cast<Ranged*>(effectType().createEffect("").release()));
  auto* key = new FloatKey(effect->level, 1.0);
  key->setValue(4.5f);
  std::unique_ptr<tovel::UI::Widget> editor(createKeyEditor(*key, history));
  editor->setArea(kesh::Rectangle(20, 20, 200, 20));
  const float length = 200 - em;
  auto at = [&](float fraction) { return 20 + em * 0.5f + length * fraction; };
  moveTo(at(0.25f), 30);
  button(1, true);
  EXPECT_NEAR(key->getValue(), 3.f, 4.f / length);  // the press moved the handle: 2 + 4 * 0.25
  moveTo(at(0.5f), 30);
  moveTo(at(0.75f), 30);
  button(1, false);
  EXPECT_NEAR(key->getValue(), 5.f, 4.f / length);
  EXPECT_EQ(history.getUndoCount(), 1u);
  EXPECT_FALSE(history.isGrouping());
  clickAt(at(0.5f), 30);  // a click alone is a step of its own
  EXPECT_EQ(history.getUndoCount(), 2u);
  ASSERT_TRUE(history.undo());
  EXPECT_NEAR(key->getValue(), 5.f, 4.f / length);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(key->getValue(), 4.5f);
  history.clear();
  delete key;
}

// Colours (as names, words and points) are edited as text: Enter makes
// what was typed the value, one step that undoes.
TEST_F(FloatKeyEditorTest, colourKeysAreEditedAsText) {
  kesh::Ptr<Ranged> effect(static_cast<Ranged*>(effectType().createEffect("").release()));
  PropertyKey* key = effect->tint.createKey(0.0, "1 1 1");
  std::unique_ptr<tovel::UI::Widget> editor(createKeyEditor(*key, history));
  auto* entry = dynamic_cast<tovel::UI::Entry*>(editor.get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->getText(), "1 1 1");
  entry->activate();
  type(XK_End);
  type(XK_BackSpace);
  type(XK_0);
  EXPECT_EQ(key->getValueText(), "1 1 1");  // nothing until Enter
  type(XK_Return);
  EXPECT_EQ(key->getValueText(), "1 1 0");
  EXPECT_EQ(history.getUndoCount(), 1u);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(key->getValueText(), "1 1 1");
  history.clear();
}

}  // namespace

// A shader's input lists what it may name: the canvas, its own previous
// frame, the show's layers and the images on the search paths. Picking
// one is a step that undoes.
class InputKeyEditor : public test::ui::UIFixture {};

TEST_F(InputKeyEditor, listsTheLayersAndImagesAnInputMayName) {
  test::TempDir dir;
  dir.write("stone.png", "");
  dir.write("moss.png", "");
  dir.write("notes.txt", "");
  ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath(kesh::Path(dir.path())));
  tovel::show::EffectTypes types;
  types.addBuiltIn();
  kesh::Ptr<Show> show = Show::create("");
  ASSERT_TRUE(show);
  Effect* glow = EffectType::find("Layer")->createEffect("glow").release();
  show->getRoot().addChild(glow);
  Effect* shader = EffectType::find("Shader")->createEffect("post").release();
  glow->addChild(EffectType::find("Layer")->createEffect("inner").release());
  show->getRoot().addChild(shader);
  PropertyKey* key = shader->findProperty("iChannel1")->createKey(0, "canvas");
  // The fixture's image folder, data, comes first.
  std::vector<std::string> choices = getInputChoices(*key);
  ASSERT_GE(choices.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(choices.begin(), choices.begin() + 5),
            (std::vector<std::string>{"canvas", "previous", "glow", "inner", "music"}));
  EXPECT_NE(std::find(choices.begin(), choices.end(), "gradient"), choices.end());
  EXPECT_EQ(std::vector<std::string>(choices.end() - 2, choices.end()), (std::vector<std::string>{"moss", "stone"}));
  // Other keys have no choices.
  EXPECT_TRUE(getInputChoices(*shader->findProperty("Program")->createKey(0, "x")).empty());

  History history;
  std::unique_ptr<tovel::UI::Widget> editor(createKeyEditor(*key, history));
  auto* list = dynamic_cast<tovel::UI::List*>(editor.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getSelection(), 0u);
  EXPECT_EQ(history.getUndoCount(), 0u);
  list->setSelection(2);
  EXPECT_EQ(key->getValueText(), "glow");
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(key->getValueText(), "canvas");
}
