#pragma once

#include <tovel/GL/Context.h>

#include <kesh/Ptr.h>

namespace tovel {

namespace GL {
class Renderer;
}
namespace UI {
class Renderer;
}

// The window's objects, with one owner: the GL context with its window,
// the immediate renderer and the widget renderer. The engine makes one when
// a window opens (Engine::openWindow); a program or test without an engine
// makes its own. Each part, while it lives, is the current one of its kind
// (GL::Context::get(), GL::Renderer::get(), UI::Renderer::get()): those
// pointers never own.
//
// Start-up (create), in this order, each part needing the ones before:
//   1. the GL context and its window (the native window layer must be
//      initialised already);
//   2. the immediate renderer, with the texture "default";
//   3. the widget renderer, on the font named "default" (found through the
//      current codec registry's font search paths), with the widget input.
// A session asked for fewer parts stops after the last one asked for.
// Shutdown (the destructor) goes backwards, while the GL context is still
// current: widget renderer, immediate renderer, context, window. Whatever
// else holds GL objects of this context (an editor, a player, a show) is
// destroyed by its owner before the session.
//
// One session at a time: the window layer opens one window, so a second
// create while one lives fails ("Unable to create Ovik window") and leaves
// the first as it was. Sessions may follow one another in one process.
class Session {
public:
  enum Parts {
    CONTEXT,   // the context alone
    RENDERER,  // and the immediate renderer
    WIDGETS,   // and the widget renderer
  };

  // Null, with the failure logged by the part that failed and the parts
  // made before it taken down again in reverse order.
  [[nodiscard]] static kesh::Ptr<Session> create(const GL::ContextSettings& settings, Parts parts = WIDGETS);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  GL::Context& getContext() const { return *context; }
  // Null when the session was made without it.
  GL::Renderer* getRenderer() const { return renderer.get(); }
  UI::Renderer* getWidgetRenderer() const { return widgetRenderer.get(); }

private:
  Session();

  // Declared in the order they are made: members are destroyed backwards,
  // and the destructor says so once more.
  kesh::Ptr<GL::Context> context;
  kesh::Ptr<GL::Renderer> renderer;
  kesh::Ptr<UI::Renderer> widgetRenderer;
};

}  // namespace tovel
