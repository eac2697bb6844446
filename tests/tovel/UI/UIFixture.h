#pragma once

// A window with both renderers and the default font, real input through
// XTest in widget coordinates (y upwards from the bottom left), and a
// recorder of widget signals.

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Widget.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Format.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "WindowFixture.h"
#include "XInput.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test::ui {

inline void pump() {
  if (tovel::GL::Context* context = tovel::GL::Context::get())
    context->update();
}

inline std::string point(const kesh::Vector2& p) {
  return kesh::format("%g,%g", p.x, p.y);
}

class UIFixture : public test::gl::WindowFixture, public kesh::Trackable {
protected:
  static constexpr unsigned kWidth = 400;
  static constexpr unsigned kHeight = 300;

  UIFixture() : WindowFixture(kWidth, kHeight, tovel::Session::WIDGETS) { settings.depthBits = 24; }

  void SetUp() override {
    // A fresh base library per test, for the default font and its image.
    // A test that takes the window down and calls SetUp again keeps it.
    if (!library) {
      library = kesh::Library::create();
      ASSERT_TRUE(library);
      ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
      ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
    }
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_TRUE(test::gl::waitFor([] { return tovel::GL::Ovik::isWindowActive(); }, pump));
    test::gl::giveFocus(tovel::GL::Ovik::getNativeWindow());
    test::gl::settle(pump, 0.1);
    context = tovel::GL::Context::get();
    context->getKeyPressedSignal().connectFunction([this](tovel::GL::Key, bool) { ++keyEvents; }, this);
    context->getCharacterInputSignal().connectFunction([this](wchar_t) { ++keyEvents; }, this);
    context->getButtonClickedSignal().connectFunction([this](unsigned, bool) { ++buttonEvents; }, this);
    context->getWheelTurnedSignal().connectFunction([this](int) { ++buttonEvents; }, this);
    em = tovel::UI::Renderer::get()->getEm();
    ASSERT_GT(em, 0.f);
    // A corner no test places a widget on.
    moveTo(395, 295);
  }

  void TearDown() override {
    WindowFixture::TearDown();
    library.reset();
  }

  // Moves the pointer to a window position in widget coordinates and waits
  // until the context has seen it there.
  void moveTo(float x, float y) {
    test::gl::moveInWindow(tovel::GL::Ovik::getNativeWindow(), kHeight, x, y,
                           [this](float wx, float wy) { waitForCursor(wx, wy); });
  }

  // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
  void button(unsigned xButton, bool press) {
    const int before = buttonEvents;
    test::gl::fakeButton(xButton, press);
    ASSERT_TRUE(test::gl::waitFor([&] { return buttonEvents > before; }, pump));
  }
  void clickAt(float x, float y, unsigned xButton = 1) {
    moveTo(x, y);
    button(xButton, true);
    button(xButton, false);
  }
  // Each notch is one wheel signal, sent on the press.
  void wheel(int notches) {
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
      const int before = buttonEvents;
      test::gl::fakeButton(notches < 0 ? 4 : 5, true);
      test::gl::fakeButton(notches < 0 ? 4 : 5, false);
      ASSERT_TRUE(test::gl::waitFor([&] { return buttonEvents > before; }, pump));
    }
  }
  // A press and release; waits for the press to arrive (and the character
  // a printable key makes).
  void type(unsigned long keySym) {
    const int before = keyEvents;
    test::gl::fakeKey(keySym, true);
    test::gl::fakeKey(keySym, false);
    ASSERT_TRUE(test::gl::waitFor([&] { return keyEvents > before + 1; }, pump));
    test::gl::settle(pump, 0.05);
  }

  // Records each signal of a widget as "<name> <event> ...".
  void record(tovel::UI::Widget& widget, const std::string& name) {
    using tovel::UI::Widget;
    widget.getFocusChangedSignal().connectFunction(
        [this, name](Widget&, bool on) { events.push_back(name + (on ? " focus" : " unfocus")); }, this);
    widget.getKeyPressedSignal().connectFunction(
        [this, name](Widget&, tovel::GL::Key key, bool pressed) {
          events.push_back(kesh::format("%s key %u %d", name.c_str(), unsigned(key), int(pressed)));
        },
        this);
    widget.getCharacterInputSignal().connectFunction(
        [this, name](Widget&, wchar_t c) { events.push_back(kesh::format("%s char %d", name.c_str(), int(c))); },
        this);
    widget.getCursorMovedSignal().connectFunction(
        [this, name](Widget&, const kesh::Vector2& p) { events.push_back(name + " move " + point(p)); }, this);
    widget.getButtonClickedSignal().connectFunction(
        [this, name](Widget&, const kesh::Vector2& p, unsigned b, bool down) {
          events.push_back(kesh::format("%s %s %u ", name.c_str(), down ? "press" : "release", b) + point(p));
        },
        this);
    widget.getWheelTurnedSignal().connectFunction(
        [this, name](Widget&, int offset) { events.push_back(kesh::format("%s wheel %d", name.c_str(), offset)); },
        this);
    widget.getCursorEnteredSignal().connectFunction([this, name](Widget&) { events.push_back(name + " enter"); },
                                                    this);
    widget.getCursorLeftSignal().connectFunction([this, name](Widget&) { events.push_back(name + " leave"); },
                                                 this);
    widget.getDragBegunSignal().connectFunction(
        [this, name](Widget&, const kesh::Vector2& p) { events.push_back(name + " dragBegin " + point(p)); }, this);
    widget.getDragMovedSignal().connectFunction(
        [this, name](Widget&, const kesh::Vector2& p) { events.push_back(name + " dragMove " + point(p)); }, this);
    widget.getDragEndedSignal().connectFunction(
        [this, name](Widget&, const kesh::Vector2& p) { events.push_back(name + " dragEnd " + point(p)); }, this);
  }

  // Events of one kind only ("move" events are many when the pointer is
  // moved in two steps).
  std::vector<std::string> without(const std::string& kind) const {
    std::vector<std::string> kept;
    for (const std::string& e : events) {
      if (e.find(" " + kind) == std::string::npos)
        kept.push_back(e);
    }
    return kept;
  }

  kesh::Ptr<kesh::Library> library;
  tovel::GL::Context* context = nullptr;
  float em = 0.f;
  int keyEvents = 0;
  int buttonEvents = 0;
  std::vector<std::string> events;

private:
  void waitForCursor(float x, float y) {
    ASSERT_TRUE(test::gl::waitFor(
        [&] { return context->getCursorPosition() == kesh::Vector2(x, y); }, pump));
  }
};

}  // namespace test::ui
