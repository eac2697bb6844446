#include <tovel/demo/Editor.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/demo/Effect.h>
#include <tovel/demo/EffectType.h>
#include <tovel/demo/Show.h>

#include <kesh/Log.h>

#include <algorithm>
#include <vector>

namespace tovel::demo {

Editor::~Editor() = default;

bool Editor::create(const std::string& showName) {
  if (get())
    return true;
  kesh::Ptr<Editor> editor(new Editor());
  if (!editor->init(showName))
    return false;
  set(editor.release());
  return true;
}

bool Editor::init(const std::string& showName) {
  show = showName.empty() ? Show::create(std::string()) : kesh::Resource<Show>::load(showName);
  if (!show)
    return false;

  GL::Context* context = GL::Context::get();
  if (context) {
    context->resizedSignal.connect(this, &Editor::onResized);
    context->keyPressedSignal.connect(this, &Editor::onKeyPressed);
    context->closeRequestSignal.connect(this, &Editor::onCloseRequest);
  }

  std::vector<EffectType*> types;
  EffectType::collect(types);
  if (types.empty()) {
    kesh::Log::error("No point in running editor without effect types");
    return false;
  }

  if (context)
    onResized(context->getWidth(), context->getHeight());
  updateTitle();

  timer.start();
  timer.setPaused(true);
  setTime(0.0);

  setInterfaceVisible(false);
  return true;
}

void Editor::run() {
  togglePause();
  for (;;) {
    double duration = show->getDuration();
    time = timer.getTime();
    if (quitAtEnd && time >= duration)
      return;

    Effect& root = show->getRoot();
    root.setDuration(duration);
    root.invalidate();
    Show::updateEffect(root, std::max(time, 0.0));
    root.prepare();

    {
      GL::ScreenCanvas canvas;
      canvas.begin();
      root.render();
      canvas.end();
    }

    if (quit)
      return;
    GL::Context* context = GL::Context::get();
    if (!context || !context->update())
      return;
  }
}

void Editor::setTime(double newTime) {
  timer.setTime(newTime);
  time = newTime;
  timeChangedSignal.emit();
}

void Editor::togglePause() {
  if (timer.isPaused()) {
    timer.setPaused(false);
    resumedSignal.emit();
  } else {
    timer.setPaused(true);
    pausedSignal.emit();
  }
}

void Editor::setInterfaceVisible(bool visible) {
  interfaceVisible = visible;
  if (visible)
    quitAtEnd = false;
  updateTitle();
}

void Editor::updateTitle() {
  GL::Context* context = GL::Context::get();
  if (!context)
    return;
  std::string title = show->getTitle();
  if (interfaceVisible)
    title += " - Tovel Editor";
  context->setTitle(title);
}

bool Editor::onCloseRequest() {
  // Refuse the close itself: the loop ends after this frame and the
  // program shuts down in order.
  quit = true;
  return false;
}

void Editor::onResized(unsigned, unsigned) {}

void Editor::onKeyPressed(GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (key == GL::Key::ESCAPE)
    quit = true;
  else if (key == GL::Key::TAB)
    setInterfaceVisible(!interfaceVisible);
}

}  // namespace tovel::demo
