#include <tovel/Session.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>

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
  if (parts >= WIDGETS) {
    session->widgetRenderer = UI::Renderer::create();
    if (!session->widgetRenderer)
      return nullptr;
  }
  return session;
}

Session::~Session() {
  widgetRenderer.reset();
  renderer.reset();
  context.reset();
}

}  // namespace tovel
