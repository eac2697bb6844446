/*
 * Renders the show to a file in slices between the editor's frames, using the player itself as the
 * source. start() notes the player's time and pause state, pauses it and opens the renderer;
 * step() then renders until its budget is spent. Completion, an error and a stop by the user all
 * pass through end(), which closes the output and restores the player. A non-null `renderer` is
 * what marks a render as running.
 */
#include <tovel/editor/RenderPanel.h>

#include <tovel/GL/Context.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Layout.h>
#include <tovel/show/Player.h>
#include <tovel/video/ShowRenderer.h>

#include <kesh/Format.h>
#include <kesh/Timer.h>

namespace tovel::editor {

RenderPanel::RenderPanel(show::Player& player, UI::Layout& column) : player(player) {
  auto* label = new UI::Label("Render File");
  column.addChild(*label);
  fileEntry = new UI::Entry();
  fileEntry->setText("render.mp4");
  column.addChild(*fileEntry);
  button = new UI::Button("Render");
  column.addChild(*button);
  progress = new UI::Label();
  column.addChild(*progress);
  button->getPushedSignal().connect(this, &RenderPanel::onButton);
}

RenderPanel::~RenderPanel() {
  // The widgets may be gone already: only the output is closed.
  if (renderer) {
    (void)renderer->finish();
    renderer.reset();
  }
}

void RenderPanel::onButton(UI::Button&) {
  if (isRendering())
    stop();
  else
    (void)start();
}

bool RenderPanel::start() {
  if (isRendering())
    return false;
  // Clearing the lowest bit rounds down to even, so a width of 1281 becomes 1280. Without a
  // context the size is 640 by 480.
  GL::Context* context = GL::Context::get();
  video::RenderSettings settings;
  settings.output = fileEntry->getText();
  // The window's size, made even for H.264's halved colour planes.
  settings.width = context ? context->getWidth() & ~1u : 640;
  settings.height = context ? context->getHeight() & ~1u : 480;
  settings.fps = FRAME_RATE;
  settings.from = 0.0;
  settings.to = player.getDuration();
  if (settings.output.empty()) {
    progress->setText("Render failed: name a file or folder to render into");
    return false;
  }
  // Saved before the pause and the opening, since both the failure path below and end() restore
  // from these two values.
  savedTime = player.getTime();
  wasPaused = player.isPaused();
  if (!wasPaused)
    player.togglePause();
  std::string error;
  renderer = video::ShowRenderer::open(player, settings, error);
  if (!renderer) {
    progress->setText("Render failed: " + error);
    player.setTime(savedTime);
    if (!wasPaused)
      player.togglePause();
    return false;
  }
  button->setText("Stop");
  progress->setText(kesh::format("Rendering frame 0 of %zu", renderer->getFrameCount()));
  return true;
}

void RenderPanel::step(double budgetSeconds) {
  if (!renderer)
    return;
  kesh::Timer timer;
  timer.start();
  // The budget is checked after a frame, so a call can overrun it by one frame's time, but each
  // call makes progress even with a budget of zero.
  do {
    if (!renderer->renderFrame())
      break;
  } while (!renderer->isComplete() && timer.getTime() < budgetSeconds);
  // A failed frame ends the render only if the renderer also reports an error; otherwise the next
  // call tries again.
  if (renderer->isComplete() || !renderer->getError().empty()) {
    end();
    return;
  }
  progress->setText(
      kesh::format("Rendering frame %zu of %zu", renderer->getFramesDone(), renderer->getFrameCount()));
}

void RenderPanel::stop() {
  if (renderer)
    end();
}

void RenderPanel::end() {
  // finish() comes before the messages because its result decides between them, and the renderer
  // is released only after its error and counts were read.
  const bool ok = renderer->finish();
  const std::string output = renderer->getSettings().output;
  if (!ok)
    progress->setText("Render failed: " + renderer->getError());
  else if (renderer->isComplete())
    progress->setText(kesh::format("Rendered %zu frames into '%s'", renderer->getFrameCount(), output.c_str()));
  else
    progress->setText(kesh::format("Stopped after %zu of %zu frames; '%s' holds them", renderer->getFramesDone(),
                                   renderer->getFrameCount(), output.c_str()));
  renderer.reset();
  button->setText("Render");
  // The time is put back before the clock resumes, so playing goes on from where it was. A player
  // that was paused beforehand stays paused.
  player.setTime(savedTime);
  if (!wasPaused)
    player.togglePause();
}

}  // namespace tovel::editor
