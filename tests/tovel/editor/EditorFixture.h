#pragma once

// The editor in a real window, driven a frame at a time with real input
// (XTest). Every input helper waits until the window layer has seen the
// event (the pointer where it was sent, the button or key arrived), running
// editor frames meanwhile, so the handlers have run when it returns.
// Positions are widget coordinates: y upwards from the window's bottom left.

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Page.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Widget.h>
#include <tovel/editor/Editor.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/editor/Timeline.h>
#include <tovel/Engine.h>
#include <tovel/editor/EffectTrack.h>
#include <tovel/editor/TimelineRuler.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Resource.h>

#include "WindowFixture.h"
#include "XInput.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace test::editor {

constexpr unsigned kWidth = 800, kHeight = 600;
// Generous: a frame of the sanitizer build on a loaded machine is slow.
constexpr double kTimeout = 30.0;

inline void pump() {
  if (tovel::GL::Context* context = tovel::GL::Context::get())
    context->update();
}

// The input helpers are public so that tables of cases can drive them.
class EditorFixture : public test::gl::WindowFixture, public kesh::Trackable {
public:
  EditorFixture() : WindowFixture(kWidth, kHeight, tovel::Session::WIDGETS) { settings.depthBits = 24; }

  // A fresh engine per test: every codec (fonts, images, shows) and no
  // search path but "." and the data folder. The engine starts the window
  // layer, so it comes before the window and goes after it.
  void SetUp() override {
    engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_TRUE(test::gl::waitFor([] { return tovel::GL::Ovik::isWindowActive(); }, pump, kTimeout));
    test::gl::giveFocus(tovel::GL::Ovik::getNativeWindow());
    context = tovel::GL::Context::get();
    context->getKeyPressedSignal().connectFunction([this](tovel::GL::Key, bool) { ++keyEvents; }, this);
    context->getButtonClickedSignal().connectFunction([this](unsigned, bool) { ++buttonEvents; }, this);
  }

  void TearDown() override {
    // Buttons or keys a failed check left down would reach the next test.
    test::gl::fakeButton(1, false);
    test::gl::fakeButton(3, false);
    test::gl::fakeKey(XK_Shift_L, false);
    test::gl::fakeKey(XK_Control_L, false);
    editorObject.reset();
    WindowFixture::TearDown();
    engine.reset();
  }

  tovel::editor::Editor& editor() { return *tovel::editor::Editor::get(); }

  // Makes the test's editor (Editor::create) and keeps it until
  // destroyEditor() or the end of the test; false when it cannot be made.
  template <typename ShowSource>
  [[nodiscard]] bool createEditor(ShowSource&& source) {
    editorObject = tovel::editor::Editor::create(std::forward<ShowSource>(source));
    return bool(editorObject);
  }
  void destroyEditor() { editorObject.reset(); }

  // One frame of the editor; when its loop would end (a show of duration 0
  // before the interface was shown) the window's events are still read.
  void frame() {
    if (!editor().step())
      pump();
  }

  // Frames until the condition holds or the time-out passed.
  bool frameUntil(const std::function<bool()>& condition) {
    return test::gl::waitFor(condition, [this] { frame(); }, kTimeout);
  }

  // Shows the interface with Tab (it starts hidden).
  void showInterface() {
    type(XK_Tab);
    ASSERT_TRUE(editor().isInterfaceVisible());
  }

  void moveTo(float x, float y) {
    test::gl::moveInWindow(tovel::GL::Ovik::getNativeWindow(), kHeight, x, y,
                           [this](float wx, float wy) { waitForCursor(wx, wy); });
  }
  void moveTo(const kesh::Vector2& p) { moveTo(p.x, p.y); }

  // X buttons: 1 left, 3 right.
  void button(bool down, unsigned xButton = 1) {
    const int before = buttonEvents;
    test::gl::fakeButton(xButton, down);
    ASSERT_TRUE(frameUntil([&] { return buttonEvents > before; })) << "button " << xButton;
  }
  void clickAt(float x, float y, unsigned xButton = 1) {
    moveTo(x, y);
    button(true, xButton);
    button(false, xButton);
  }
  void clickAt(const kesh::Vector2& p, unsigned xButton = 1) { clickAt(p.x, p.y, xButton); }
  void clickOn(const tovel::UI::Widget& widget, unsigned xButton = 1) { clickAt(centre(widget), xButton); }
  // A left press at `from`, a first small motion that begins the drag,
  // then steps to `to` and the release there.
  void drag(const kesh::Vector2& from, const kesh::Vector2& to, int steps = 4) {
    moveTo(from);
    button(true);
    moveTo(from.x + (to.x > from.x ? 1.f : -1.f), from.y);
    for (int i = 1; i <= steps; i++)
      moveTo(from.x + (to.x - from.x) * float(i) / float(steps), from.y + (to.y - from.y) * float(i) / float(steps));
    button(false);
  }

  void key(unsigned long keySym, bool down) {
    const int before = keyEvents;
    test::gl::fakeKey(keySym, down);
    ASSERT_TRUE(frameUntil([&] { return keyEvents > before; })) << "key " << keySym;
  }
  void type(unsigned long keySym) {
    key(keySym, true);
    key(keySym, false);
  }
  // Lower-case letters, digits and spaces, one key each.
  void typeText(const std::string& text) {
    for (char c : text)
      type(c == ' ' ? XK_space : (unsigned long)(unsigned char)c);
  }
  // Clicks into an entry, deletes what it holds key by key and types
  // `text`, as a person does; the keyboard stays there.
  void retype(tovel::UI::Entry& entry, const std::string& text) {
    clickOn(entry);
    type(XK_End);
    for (std::size_t i = entry.getText().size(); i > 0; i--)
      type(XK_BackSpace);
    ASSERT_EQ(entry.getText(), "");
    typeText(text);
  }
  // Ctrl with a letter (and shift), as a person types it.
  void control(unsigned long keySym, bool withShift = false) {
    test::gl::fakeKey(XK_Control_L, true);
    ASSERT_TRUE(frameUntil([&] { return context->isKeyDown(tovel::GL::Key::LCTRL); }));
    if (withShift)
      holdShift(true);
    type(keySym);
    if (withShift)
      holdShift(false);
    test::gl::fakeKey(XK_Control_L, false);
    ASSERT_TRUE(frameUntil([&] { return !context->isKeyDown(tovel::GL::Key::LCTRL); }));
  }
  void holdShift(bool down) {
    test::gl::fakeKey(XK_Shift_L, down);
    ASSERT_TRUE(frameUntil([&] { return context->isKeyDown(tovel::GL::Key::LSHIFT) == down; }));
  }
  void holdControl(bool down) {
    test::gl::fakeKey(XK_Control_L, down);
    ASSERT_TRUE(frameUntil([&] { return context->isKeyDown(tovel::GL::Key::LCTRL) == down; }));
  }

  static kesh::Vector2 centre(const tovel::UI::Widget& widget) {
    const kesh::Rectangle& a = widget.getGlobalArea();
    return kesh::Vector2(a.position.x + a.size.x / 2, a.position.y + a.size.y / 2);
  }

  // The first widget of that class (and text, for buttons) under root, in
  // depth-first child order.
  template <typename W>
  static W* find(tovel::UI::Widget& root, const std::function<bool(W&)>& match = nullptr) {
    if (auto* w = dynamic_cast<W*>(&root); w && (!match || match(*w)))
      return w;
    for (tovel::UI::Widget* child : root.getChildren())
      if (W* found = find<W>(*child, match))
        return found;
    return nullptr;
  }
  tovel::UI::Button* findButton(const std::string& text) {
    return find<tovel::UI::Button>(*editor().getBook(),
                                   [&](tovel::UI::Button& b) { return b.getText() == text; });
  }
  tovel::editor::Timeline& timeline() { return *editor().getTimeline(); }

  // The track of an effect at the current level; null when it has none.
  tovel::editor::EffectTrack* trackOf(const tovel::show::Effect& effect) {
    for (tovel::UI::Widget* track : timeline().getTracks())
      if (auto* t = dynamic_cast<tovel::editor::EffectTrack*>(track); t && &t->getEffect() == &effect)
        return t;
    return nullptr;
  }
  // A point on an effect's bar, `fraction` of its duration from its start,
  // half way up.
  kesh::Vector2 onBar(const tovel::show::Effect& effect, float fraction = 0.5f) {
    tovel::editor::EffectTrack* track = trackOf(effect);
    EXPECT_TRUE(track) << effect.getName();
    if (!track)
      return kesh::Vector2();
    const kesh::Rectangle& a = track->getGlobalArea();
    const double t = effect.getStart() + effect.getDuration() * fraction - timeline().getViewStart();
    return kesh::Vector2(a.position.x + timeline().getScale() * float(t), a.position.y + a.size.y / 2);
  }
  // The middle of a shown menu's item of that text.
  static kesh::Vector2 itemCentre(const tovel::UI::Menu& menu, const std::string& text) {
    const kesh::Rectangle& a = menu.getGlobalArea();
    float top = a.position.y + a.size.y - 1;  // below the frame's edge
    for (unsigned i = 0; i < menu.getItemCount(); i++) {
      const float h = menu.getItem(i)->getHeight();
      if (menu.getItem(i)->asString() == text)
        return kesh::Vector2(a.position.x + a.size.x / 2, top - h / 2);
      top -= h;
    }
    ADD_FAILURE() << "no menu item " << text;
    return kesh::Vector2();
  }
  // The menu that is the active widget, or null.
  static tovel::UI::Menu* activeMenu() { return dynamic_cast<tovel::UI::Menu*>(tovel::UI::Widget::getActive()); }
  // A right press at `at` opens a context menu there; the button is
  // released over its item `text`.
  void chooseFromContextMenu(const kesh::Vector2& at, const std::string& text) {
    moveTo(at);
    button(true, 3);
    tovel::UI::Menu* menu = activeMenu();
    ASSERT_TRUE(menu && menu->isShown()) << "no menu at " << at.x << "," << at.y;
    moveTo(itemCentre(*menu, text));
    button(false, 3);
    EXPECT_FALSE(menu->isVisible());
  }
  // The names of the current level's children, in order.
  std::vector<std::string> childNames() {
    std::vector<std::string> names;
    for (const tovel::show::Effect* child : timeline().getParent()->getChildren())
      names.push_back(child->getName());
    return names;
  }

  // Shows a page of the interface by a click on its tab.
  void openPage(const std::string& title) {
    tovel::UI::Book& book = *editor().getBook();
    std::vector<tovel::UI::Page*> pages = book.getPages();
    for (std::size_t i = 0; i < pages.size(); i++) {
      if (pages[i]->getTitle() != title)
        continue;
      // The tabs share the strip along the book's top edge in page order.
      const kesh::Rectangle& a = book.getGlobalArea();
      const float em = tovel::UI::Widget::getEm();
      const float tab = a.size.x / float(pages.size());
      clickAt(a.position.x + tab * (float(i) + 0.5f), a.position.y + a.size.y - em);
      ASSERT_EQ(book.getActivePage(), pages[i]) << title;
      return;
    }
    FAIL() << "no page " << title;
  }

  // With TOVEL_UI_SCREENSHOT_DIR set, runs a frame and writes what the
  // window shows (as the X server holds it) there as a binary PPM, for a
  // person to look at.
  void screenshot(const std::string& name) {
    const char* dir = std::getenv("TOVEL_UI_SCREENSHOT_DIR");
    if (!dir)
      return;
    frame();
    const std::vector<unsigned long> pixels =
        test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
    FILE* file = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!file || pixels.empty())
      return;
    std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
    for (unsigned long p : pixels) {
      const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
  }

  kesh::Ptr<tovel::Engine> engine;
  kesh::Ptr<tovel::editor::Editor> editorObject;
  tovel::GL::Context* context = nullptr;
  int keyEvents = 0;
  int buttonEvents = 0;

private:
  void waitForCursor(float x, float y) {
    ASSERT_TRUE(frameUntil([&] { return context->getCursorPosition() == kesh::Vector2(x, y); }))
        << "pointer at " << x << "," << y;
  }
};

}  // namespace test::editor
