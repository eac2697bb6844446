#pragma once

#include <tovel/GL/Key.h>
#include <tovel/GL/Limits.h>

#include <kesh/Ptr.h>
#include <kesh/Signal.h>
#include <kesh/Vector.h>

#include <cstdint>
#include <string>

namespace tovel::GL {

class LightingSource;
class StateCache;

// A requested window mode.
struct ContextSettings {
  // Bit 0 of flags: set for a window, clear for full screen.
  static constexpr std::uint32_t WINDOWED = 1;
  // Bit 1, with WINDOWED: the window is never shown; the context draws
  // into framebuffer canvases only.
  static constexpr std::uint32_t HIDDEN = 2;

  std::uint32_t width = 640;  // client pixels
  std::uint32_t height = 480;
  std::uint32_t colorBits = 0;  // red + green + blue, at most 24 are used
  std::uint32_t depthBits = 0;
  std::uint32_t stencilBits = 0;
  std::uint32_t samples = 1;  // multisample hint; 0 gives none
  std::uint32_t flags = WINDOWED;
};

// The one OpenGL context with its window and that window's input. create()
// makes it and hands it to its owner (tovel::Session in the engine and in
// every program and test); get() is the context that is current, a pointer
// that does not own: set when create() succeeds, cleared when that context
// is destroyed. Every other GL module tests get() before it touches OpenGL.
//
// It owns what belongs to this one GL context: its limits, asked once
// while it is created; the render state cache; and the lighting source
// programs read. Whatever holds GL objects of it (the renderers) is
// destroyed by its owner first. Destruction goes in this order, all while
// the GL context is still current: every program's variants, then the
// lighting source, then the state cache (with the last textures and
// programs it held and the program in use), then the window.
//
// Input arrives as signals, emitted inside update() while window events
// are pumped (and once each for size, cursor and wheel during create()).
// Cursor positions are window pixels, x to the right and y downwards from
// the top left corner.
class Context {
public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Opens the window and makes the context current. Null, with the
  // failure logged and the current context left as it was, when the
  // window or the extension loader cannot be set up (a second window while
  // one is open cannot). The native window layer must be initialised
  // already.
  [[nodiscard]] static kesh::Ptr<Context> create(const ContextSettings& settings);
  // The current context, or null; never owning.
  static Context* get() { return current; }

  // The per-frame step: emits frameSignal, presents the back buffer and
  // pumps window events, emits finishSignal. False when a frame slot asked
  // to stop or the window is gone.
  bool update();

  bool isKeyDown(Key key) const;
  // (0, 0) when no window is open.
  const kesh::Vector2& getCursorPosition();
  void setTitle(const std::string& newTitle);
  const std::string& getTitle() const { return title; }
  // The real client size, kept up to date by the window's size events.
  unsigned getWidth() const { return mode.width; }
  unsigned getHeight() const { return mode.height; }

  // Capabilities of the current context, from the extension loader's
  // flags (non-power-of-two textures from its limits); false without a
  // context.
  static bool hasGLSLPrograms();
  static bool hasShaderObjects();
  static bool hasBufferObjects();
  static bool hasNonPowerOfTwoTextures();
  static bool hasMultitexture();
  // The current context's limits.textureUnits; 0, with an error logged,
  // without a context.
  static unsigned getTextureUnitCount();

  const Limits& getLimits() const { return limits; }
  StateCache& getStateCache() const { return *stateCache; }
  // What GLSL programs built in this context read their lights from; null
  // until the rendering layer installs one (programs then see no lights).
  LightingSource* getLightingSource() const { return lightingSource.get(); }
  // Takes the source and deletes the previous one; null removes it.
  void setLightingSource(kesh::Ptr<LightingSource> source);

  // A slot returning false asks the main loop to stop.
  kesh::Signal0<bool>& getFrameSignal() { return frameSignal; }
  // After the buffers were swapped.
  kesh::Signal0<void>& getFinishSignal() { return finishSignal; }
  // Any slot returning false keeps the window open.
  kesh::Signal0<bool>& getCloseRequestSignal() { return closeRequestSignal; }
  kesh::Signal2<void, unsigned, unsigned>& getResizedSignal() { return resizedSignal; }
  // True on press, false on release.
  kesh::Signal2<void, Key, bool>& getKeyPressedSignal() { return keyPressedSignal; }
  kesh::Signal1<void, wchar_t>& getCharacterInputSignal() { return characterInputSignal; }
  // Buttons: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
  kesh::Signal2<void, unsigned, bool>& getButtonClickedSignal() { return buttonClickedSignal; }
  kesh::Signal1<void, const kesh::Vector2&>& getCursorMovedSignal() { return cursorMovedSignal; }
  // The wheel's movement since the last report; one notch forward is -1.
  kesh::Signal1<void, int>& getWheelTurnedSignal() { return wheelTurnedSignal; }

  kesh::Signal0<bool> frameSignal;
  kesh::Signal0<void> finishSignal;
  kesh::Signal0<bool> closeRequestSignal;
  kesh::Signal2<void, unsigned, unsigned> resizedSignal;
  kesh::Signal2<void, Key, bool> keyPressedSignal;
  kesh::Signal1<void, wchar_t> characterInputSignal;
  kesh::Signal2<void, unsigned, bool> buttonClickedSignal;
  kesh::Signal1<void, const kesh::Vector2&> cursorMovedSignal;
  kesh::Signal1<void, int> wheelTurnedSignal;

private:
  Context() = default;
  [[nodiscard]] bool init(const ContextSettings& settings);

  static void sizeCallback(int width, int height);
  static int closeCallback();
  static void keyCallback(int key, int action);
  static void characterCallback(int character, int action);
  static void cursorCallback(int x, int y);
  static void buttonCallback(int button, int action);
  static void wheelCallback(int position);

  void queryLimits();

  static Context* current;

  // Only width and height are live: the size callback keeps them.
  ContextSettings mode;
  Limits limits;
  kesh::Ptr<StateCache> stateCache;
  kesh::Ptr<LightingSource> lightingSource;
  std::string title;
  int wheelPosition = 0;
  kesh::Vector2 cursorPosition;
  // Whether this context opened the native window it now owns; a context
  // whose creation failed must not close another context's window.
  bool ownsWindow = false;
};

}  // namespace tovel::GL
