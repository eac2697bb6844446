#include <tovel/Session.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>

// The release player builds the engine without the widget toolkit
// (TOVEL_WIDGETS=0): a session then stops at the immediate renderer, and
// nothing here names a widget symbol (the member, never set, is deleted
// through its virtual destructor).
#ifndef TOVEL_WIDGETS
#define TOVEL_WIDGETS 1
#endif

namespace tovel {

Session::Session() = default;

kesh::Ptr<Session> Session::create(const GL::ContextSettings& settings, Parts parts) {
  kesh::Ptr<Session> session(new Session());
  session->context = GL::Context::create(settings);
  if (!session->context)
    return nullptr;
  if (parts >= RENDERER) {
    session->renderer = GL::Renderer::create();
    if (!session->renderer)
      return nullptr;
  }
#if TOVEL_WIDGETS
  if (parts >= WIDGETS) {
    session->widgetRenderer = UI::Renderer::create();
    if (!session->widgetRenderer)
      return nullptr;
  }
#endif
  return session;
}

Session::~Session() {
#if TOVEL_WIDGETS
  widgetRenderer.reset();
#endif
  renderer.reset();
  context.reset();
}

}  // namespace tovel
