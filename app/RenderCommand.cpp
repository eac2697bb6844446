#include "RenderCommand.h"

#include "HiddenSession.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/Resource.h>
#include <kesh/Timer.h>
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/video/RenderParts.h>
#include <tovel/video/ShowRenderer.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
  interrupted = 1;
}

// Installs the Ctrl+C handler for its lifetime and puts the old one back.
class InterruptCatcher {
public:
  InterruptCatcher() {
    interrupted = 0;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    // Writes under way (the encoder's own thread too) carry on rather
    // than fail with EINTR: the file must stay whole.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
  }
  ~InterruptCatcher() { sigaction(SIGINT, &previous, nullptr); }

private:
  struct sigaction previous = {};
};

std::string clock(double seconds) {
  long total = long(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
  return text;
}

// One line, rewritten in place: "frame 25 of 50, 12.3 fps, 0:02 left".
void showProgress(std::size_t done, std::size_t total, double elapsed, const char* doing = "Rendering") {
  double fps = elapsed > 0.0 ? double(done) / elapsed : 0.0;
  std::string left = fps > 0.0 ? clock(double(total - done) / fps) : "?";
  std::fprintf(stderr, "\r%s frame %zu of %zu, %.1f fps, %s left   ", doing, done, total, fps, left.c_str());
  std::fflush(stderr);
}

// Counts the errors logged while it lives and keeps the first, so that a
// render whose show names what cannot be found says so at its end too,
// after the progress line.
class ErrorCount : public kesh::Log::Observer {
public:
  ErrorCount() { kesh::Log::addObserver(this); }
  ~ErrorCount() override { kesh::Log::removeObserver(this); }
  void onEntry(kesh::Log::Level level, const std::string& text) override {
    if (level == kesh::Log::ERROR && count++ == 0)
      first = text;
  }
  std::size_t count = 0;
  std::string first;
};

// Everything the render needs, taken down in reverse order: the video
// renderer, the player, then the engine's window.
class RenderSession {
public:
  explicit RenderSession(tovel::Engine& engine) : engine(engine) {}
  ~RenderSession() {
    renderer.reset();
    player.reset();
    engine.closeWindow();
  }

  int run(const CommandLine& command) {
    // Every family: images, fonts, shows, shaders, programs, meshes,
    // terrains and styles. Said once when there is no such folder.
    kesh::CodecRegistry::getCurrent()->addSearchPathToAll("data");
    // The frames go to an offscreen framebuffer; the window only carries
    // the GL context, so it stays small whatever the render's size, and
    // is never shown.
    tovel::Session* session = openHiddenSession(engine, 160, 120);
    if (!session)
      return 1;
    session->getContext().setTitle("brindel: rendering");

    // Read once the context is there: the show's images become textures.
    kesh::Ptr<tovel::show::Show> show = loadCommandShow(command, "render");
    if (!show)
      return 1;

    player = kesh::Ptr<tovel::show::Player>(new tovel::show::Player(std::move(show)));
    std::string error;
    renderer = tovel::video::ShowRenderer::open(*player, command.render, error);
    if (!renderer) {
      std::fprintf(stderr, "brindel: %s\n", error.c_str());
      return 1;
    }

    InterruptCatcher catcher;
    kesh::Timer timer;
    timer.start();
    double shown = -1.0;
    const std::size_t total = renderer->getFrameCount();
    while (!renderer->isComplete() && !interrupted) {
      if (!renderer->renderFrame())
        break;
      double now = timer.getTime();
      if (now - shown >= 0.25 || renderer->isComplete()) {
        showProgress(renderer->getFramesDone(), total, now);
        shown = now;
      }
      // Keeps the window answering its manager; nothing is drawn there.
      if (!tovel::GL::Context::get()->update() && !renderer->isComplete())
        break;
    }
    std::fputc('\n', stderr);
    const bool failed = !renderer->finish();
    if (failed) {
      std::fprintf(stderr, "brindel: %s\n", renderer->getError().c_str());
      return 1;
    }
    if (!renderer->isComplete()) {
      if (renderer->getFramesDone() == 0)
        std::fprintf(stderr, "brindel: stopped before the first frame; '%s' is as it was\n",
                     command.render.output.c_str());
      else
        std::fprintf(stderr, "brindel: stopped after %zu of %zu frames; '%s' holds them\n",
                     renderer->getFramesDone(), total, command.render.output.c_str());
      return interrupted ? 130 : 1;
    }
    if (command.render.parts > 0 && total == 0)
      std::fprintf(stderr, "Rendered part %u of %u into '%s': no frame of the range falls to it\n",
                   command.render.part, command.render.parts, command.render.output.c_str());
    else if (command.render.parts > 0)
      std::fprintf(stderr, "Rendered %zu frames, part %u of %u (frames %zu to %zu of the range), into '%s'\n",
                   total, command.render.part, command.render.parts, renderer->getFirstFrame(),
                   renderer->getFirstFrame() + total - 1, command.render.output.c_str());
    else
      std::fprintf(stderr, "Rendered %zu frames into '%s'\n", total, command.render.output.c_str());
    if (errors.count)
      std::fprintf(stderr, "brindel: %zu error%s while rendering, the first: %s\n", errors.count,
                   errors.count > 1 ? "s" : "", errors.first.c_str());
    return 0;
  }

private:
  tovel::Engine& engine;
  ErrorCount errors;
  kesh::Ptr<tovel::show::Player> player;
  kesh::Ptr<tovel::video::ShowRenderer> renderer;
};

}  // namespace

int runRenderCommand(tovel::Engine& engine, const CommandLine& command) {
  RenderSession session(engine);
  return session.run(command);
}

int runJoinCommand(const CommandLine& command) {
  kesh::Timer timer;
  timer.start();
  double shown = -1.0;
  std::size_t frames = 0;
  auto progress = [&](std::size_t done, std::size_t total) {
    frames = total;
    const double now = timer.getTime();
    if (now - shown >= 0.25 || done == total) {
      showProgress(done, total, now, "Joining");
      shown = now;
    }
  };
  std::string error;
  tovel::video::JoinEncoding encoding;
  encoding.bits = command.render.bits;
  encoding.crf = command.render.crf;
  encoding.preset = command.render.preset;
  const bool joined = tovel::video::joinParts(command.render.output, command.parts, error, progress, encoding);
  if (frames > 0)
    std::fputc('\n', stderr);
  if (!joined) {
    std::fprintf(stderr, "brindel: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "Joined %zu parts, %zu frames, into '%s'\n", command.parts.size(), frames,
               command.render.output.c_str());
  return 0;
}
