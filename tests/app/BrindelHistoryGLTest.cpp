// The production's show under a seeded random run of 300 edits of every
// kind the editor makes, some of them drags (groups) and some undone and
// redone on the way: undoing every step gives back the file's text byte
// for byte, and redoing them all gives the text saved right after the
// edits. A GL context is needed for the image keys' textures.
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/Shader.h>
#include <tovel/Engine.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/show/TextureProperty.h>

#include <kesh/Image.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tovel::show;

namespace {

void collect(Effect& effect, std::vector<Effect*>& all) {
  all.push_back(&effect);
  for (Effect* child : effect.getChildren())
    collect(*child, all);
}

// Makes random edits through a history, as the editor would: each checked
// to be possible before it is performed.
class RandomEditor {
public:
  RandomEditor(Show& show, History& history, unsigned seed) : show(show), history(history), random(seed) {}

  void edit() {
    std::vector<Effect*> effects;
    collect(show.getRoot(), effects);
    Effect& any = *effects[pick(effects.size())];
    Effect* child = effects.size() > 1 ? effects[1 + pick(effects.size() - 1)] : nullptr;
    switch (pick(17)) {
      case 0: {
        static const char* types[] = {"Null effect", "Clear screen", "Image"};
        kesh::Ptr<Effect> made = EffectType::find(types[pick(3)])->createEffect("Made " + std::to_string(++serial));
        made->setStart(time(-5.0, 40.0));
        made->setDuration(time(0.0, 20.0));
        history.perform(std::make_unique<edit::CreateEffect>(any, std::move(made)));
        break;
      }
      case 1:
        // Rarely, and mostly small subtrees: the show should keep content.
        if (child && (child->getChildren().empty() || pick(4) == 0))
          history.perform(std::make_unique<edit::DeleteEffect>(*child));
        break;
      case 2:
        if (child)
          history.perform(std::make_unique<edit::RenameEffect>(*child, "Renamed " + std::to_string(++serial)));
        break;
      case 3:
        if (child)
          history.perform(std::make_unique<edit::SetEffectTimes>(*child, time(-5.0, 50.0), time(0.0, 30.0)));
        break;
      case 4:
        if (child) {
          int delta = pick(2) ? 1 : -1;
          std::size_t index = child->getSiblingIndex();
          if ((delta < 0 && index > 0) || (delta > 0 && index + 1 < child->getParent()->getChildren().size()))
            history.perform(std::make_unique<edit::MoveEffectAmongSiblings>(*child, delta));
        }
        break;
      case 5:
      case 6:
        if (Property* property = propertyOf(any))
          history.perform(std::make_unique<edit::CreateKey>(*property, keyTime(*property), valueFor(*property)));
        break;
      case 7:
      case 8:
        if (PropertyKey* key = keyOf(any))
          history.perform(std::make_unique<edit::MoveKey>(*key, keyTime(key->getProperty())));
        break;
      case 9:
        if (PropertyKey* key = keyOf(any)) {
          if (auto* value = dynamic_cast<FloatKey*>(key); value && pick(2))
            history.perform(std::make_unique<edit::SetFloatKeyValue>(*value, float(pick(1000)) / 1000.f));
          else if (key->getProperty().isInterpolated())
            history.perform(std::make_unique<edit::SetKeyInterpolation>(
                *key, Interpolation(pick(INTERPOLATION_COUNT))));
          else
            history.perform(std::make_unique<edit::DeleteKey>(*key));
        }
        break;
      case 10:
        if (pick(2))
          history.perform(std::make_unique<edit::SetShowTitle>(show, "Title " + std::to_string(++serial)));
        else
          history.perform(std::make_unique<edit::SetShowMusic>(show, kesh::Path("music" + std::to_string(++serial) + ".ogg")));
        break;
      case 11:
        drag(any, child);
        break;
      case 13:
        // A paste or a duplicate of an effect: its subtree and keys, with
        // free names, somewhere among the children of another effect.
        if (child && !isAncestorOf(*child, any) && pick(2)) {
          kesh::Ptr<Effect> copy = copyEffect(*child);
          ASSERT_TRUE(copy);
          makeNamesUnique(*copy, show.getRoot());
          copy->setStart(time(0.0, 40.0));
          const std::size_t index = pick(any.getChildren().size() + 1);
          history.perform(std::make_unique<edit::CreateEffect>(any, std::move(copy), index));
        }
        break;
      case 14: {
        // A paste or a duplicate of keys: one step of several new keys,
        // each with its value and mode, often onto times already taken.
        std::vector<PropertyKey*> keys = someKeys(any);
        if (keys.empty())
          break;
        const double shift = pick(2) ? time(0.0, 10.0) : 0.0;
        auto group = std::make_unique<CommandGroup>();
        for (PropertyKey* key : keys)
          group->add(std::make_unique<edit::CreateKey>(key->getProperty(), key->getTime() + shift, key->getValueText(),
                                                       key->getInterpolation()));
        history.perform(std::move(group));
        break;
      }
      case 15: {
        // Delete of selected keys: one step.
        std::vector<PropertyKey*> keys = someKeys(any);
        if (keys.empty())
          break;
        auto group = std::make_unique<CommandGroup>();
        for (PropertyKey* key : keys)
          group->add(std::make_unique<edit::DeleteKey>(*key));
        history.perform(std::move(group));
        break;
      }
      case 16:
        dragKeys(any);
        break;
      case 12:
        // Back and forth: a later edit then drops what stays undone.
        for (std::size_t n = 1 + pick(3); n > 0; n--)
          history.undo();
        for (std::size_t n = pick(3); n > 0; n--)
          history.redo();
        break;
    }
  }

private:
  std::size_t pick(std::size_t n) { return std::size_t(random() % n); }
  double time(double low, double high) {
    // Whole sixteenths of a second, as the file keeps them exactly.
    return low + double(pick(std::size_t((high - low) * 16.0) + 1)) / 16.0;
  }
  Property* propertyOf(Effect& effect) {
    const auto& properties = effect.getProperties();
    return properties.empty() ? nullptr : properties[pick(properties.size())];
  }
  PropertyKey* keyOf(Effect& effect) {
    Property* property = propertyOf(effect);
    if (!property || property->getKeys().empty())
      return nullptr;
    return property->getKeys()[pick(property->getKeys().size())];
  }
  // Often the time of a key already there: equal times must keep their
  // order through undo and redo.
  double keyTime(Property& property) {
    const auto& keys = property.getKeys();
    if (!keys.empty() && pick(2))
      return keys[pick(keys.size())]->getTime();
    return time(0.0, 20.0);
  }
  std::string valueFor(Property& property) {
    if (dynamic_cast<TextureProperty*>(&property)) {
      static const char* images[] = {"title", "grid", "rings", ""};
      return images[pick(4)];
    }
    if (dynamic_cast<ColorPropertyRGB*>(&property))
      return std::to_string(pick(5) / 4.0) + " 0.5 " + std::to_string(pick(3) / 2.0);
    return std::to_string(pick(100) / 100.0);
  }
  bool isAncestorOf(const Effect& effect, const Effect& other) {
    for (const Effect* e = &other; e; e = e->getParent())
      if (e == &effect)
        return true;
    return false;
  }
  // A selection: a few keys of the effect's properties, each once, in no
  // particular order.
  std::vector<PropertyKey*> someKeys(Effect& effect) {
    std::vector<PropertyKey*> keys;
    for (std::size_t n = 1 + pick(4); n > 0; n--)
      if (PropertyKey* key = keyOf(effect); key && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    return keys;
  }
  // A drag of several selected keys, each step moving them all by one
  // time, often onto moments other keys hold.
  void dragKeys(Effect& effect) {
    std::vector<PropertyKey*> keys = someKeys(effect);
    if (keys.empty())
      return;
    std::vector<double> from;
    for (const PropertyKey* key : keys)
      from.push_back(key->getTime());
    history.beginGroup();
    for (std::size_t n = 1 + pick(10); n > 0; n--) {
      const double delta = pick(2) ? keyTime(keys.front()->getProperty()) - from.front() : time(-5.0, 5.0);
      std::vector<double> times;
      for (double t : from)
        times.push_back(std::max(t + delta, 0.0));
      history.perform(std::make_unique<edit::MoveKeys>(keys, times));
    }
    history.endGroup();
  }
  // A drag: many small changes of one bar or one key, one step.
  void drag(Effect& any, Effect* child) {
    history.beginGroup();
    PropertyKey* key = keyOf(any);
    for (std::size_t n = 2 + pick(20); n > 0; n--) {
      if (child && (!key || pick(2)))
        history.perform(std::make_unique<edit::SetEffectTimes>(*child, time(0.0, 40.0), child->getDuration()));
      else if (key)
        history.perform(std::make_unique<edit::MoveKey>(*key, keyTime(key->getProperty())));
    }
    history.endGroup();
  }

  Show& show;
  History& history;
  std::mt19937 random;
  int serial = 0;
};

std::string textOf(const Show& show) {
  ShowCodec codec;
  kesh::MemoryStream out;
  EXPECT_TRUE(codec.write(out, show));
  return std::string(out.getBytes());
}

class BrindelHistory : public ::testing::TestWithParam<unsigned> {};

TEST_P(BrindelHistory, undoAllGivesTheFileRedoAllTheEdits) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
  // The show's shader effects read their programs' uniforms as it is read.
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath("data"));
  tovel::GL::ContextSettings settings;
  settings.width = 320;
  settings.height = 240;
  ASSERT_TRUE(engine->openWindow(settings, tovel::Session::RENDERER));
  {
    kesh::Ptr<Show> show = Show::read(kesh::Path("data/brindel.show"));
    ASSERT_TRUE(show);
    const std::string original = textOf(*show);
    ASSERT_EQ(original, test::readFile("data/brindel.show"));

    History history;
    RandomEditor editor(*show, history, GetParam());
    for (int i = 0; i < 300; i++)
      editor.edit();
    // The run may end on undone steps: they count among the edits.
    while (history.redo()) {
    }
    const std::string edited = textOf(*show);
    ASSERT_NE(edited, original);
    ASSERT_GT(history.getUndoCount(), 100u);

    while (history.undo()) {
    }
    EXPECT_EQ(textOf(*show), original);
    EXPECT_FALSE(history.isModified());
    while (history.redo()) {
    }
    EXPECT_EQ(textOf(*show), edited);
    // Steps go before the show: they may hold its effects and keys.
    history.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(, BrindelHistory, ::testing::Values(14u, 300u, 2026u));

}  // namespace
