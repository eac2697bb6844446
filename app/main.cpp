#include "CommandLine.h"
#include "Demo.h"
#if TOVEL_EDITOR
#include "PackCommand.h"
#include "RenderCommand.h"
#endif

#if TOVEL_LAZY_MEDIA
#include "media/MediaModule.h"
#endif

#include <tovel/Engine.h>
#include <tovel/GL/Ovik/Ovik.h>
#if TOVEL_EDITOR
#include <tovel/editor/Editor.h>
#endif

#include <kesh/Log.h>
#include <kesh/PackFiles.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// The termination signal that arrived, 0 for none; static because a
// signal handler reaches nothing else. The handler only notes it: the
// editor's loop sees it at its next frame and keeps the unsaved edits
// before the program shuts down in order.
volatile std::sig_atomic_t stopSignal = 0;

void noteStopSignal(int signal) {
  stopSignal = signal;
}

// While the editor runs; afterwards a second signal ends a slow shutdown
// at once, as it would any program.
void catchStopSignals(bool catching) {
  struct sigaction action = {};
  action.sa_handler = catching ? noteStopSignal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal, &action, nullptr);
}

// The display is gone and the process ends from inside the window layer:
// the unsaved edits are written first (a failure has logged why).
void keepEditsOnLostDisplay() {
#if TOVEL_EDITOR
  if (tovel::editor::Editor* editor = tovel::editor::Editor::get())
    (void)editor->keepUnsavedEdits();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command = parseCommandLine(argc, argv);
  if (command.action == CommandAction::HELP) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (command.action == CommandAction::USAGE_ERROR) {
    std::fprintf(stderr, "brindel: %s\nTry 'brindel --help' for more information.\n", command.error.c_str());
    return 2;
  }
#if !TOVEL_EDITOR
  if (command.action == CommandAction::RENDER || command.action == CommandAction::PACK) {
    std::fprintf(stderr, "brindel: this player only plays; '%s' belongs to the editor's build\n",
                 command.action == CommandAction::RENDER ? "--render" : "--pack");
    return 2;
  }
#endif
  const std::string& showPath = command.options.showPath;
  const std::string problem = showPath.empty() ? std::string() : showFileProblem(showPath);
  if (!problem.empty()) {
    std::fprintf(stderr, "brindel: cannot read show file '%s': %s\n", showPath.c_str(), problem.c_str());
    return 1;
  }

  // A render, a join or a pack needs no display: without one the show is
  // drawn through EGL.
  if (command.action == CommandAction::RENDER || command.action == CommandAction::JOIN ||
      command.action == CommandAction::PACK)
    tovel::GL::Ovik::setOffscreenFallback(true);
  // A pack stands in for the files it holds until after the engine has
  // gone, whose resources were read from it.
  kesh::Ptr<kesh::PackFiles> pack;
  if (kesh::Path(showPath).getSuffix() == "pack") {
    if (command.action == CommandAction::PACK) {
      std::fprintf(stderr, "brindel: '%s' is a pack already\n", showPath.c_str());
      return 1;
    }
    std::string error;
    pack = kesh::PackFiles::mount(kesh::Path(showPath), error);
    if (!pack) {
      std::fprintf(stderr, "brindel: cannot read pack '%s': %s\n", showPath.c_str(), error.c_str());
      return 1;
    }
    command.options.showPath = pack->getShowPath().asString();
  }

  // The engine goes last, whatever way main is left: it puts the display
  // back in order.
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  if (!engine)
    return 1;
  try {
#if TOVEL_EDITOR
#if TOVEL_LAZY_MEDIA
    // A render encodes and resamples through the media module: said at
    // once when it is missing, before any frame.
    if (command.action == CommandAction::RENDER || command.action == CommandAction::JOIN) {
      const std::string missing = openMediaModule();
      if (!missing.empty()) {
        std::fprintf(stderr, "brindel: %s\n", missing.c_str());
        return 1;
      }
    }
#endif
    if (command.action == CommandAction::RENDER)
      return runRenderCommand(*engine, command);
    if (command.action == CommandAction::JOIN)
      return runJoinCommand(command);
    if (command.action == CommandAction::PACK)
      return runPackCommand(*engine, command);
#endif
    kesh::Ptr<Demo> demo(new Demo(*engine, command.options));
    if (!demo->init()) {
      // The production takes down what it made, the editor and the
      // window, before the engine goes.
      demo.reset();
      return 1;
    }
    catchStopSignals(true);
    tovel::GL::Ovik::setConnectionLostCallback(keepEditsOnLostDisplay);
#if TOVEL_LAZY_MEDIA
    // A detection or a music decode that finds no media module ends the
    // program: the edits are kept first.
    setMediaModuleFailureCallback(keepEditsOnLostDisplay);
#endif
    demo->run(&stopSignal);
    tovel::GL::Ovik::setConnectionLostCallback(nullptr);
    catchStopSignals(false);
    if (stopSignal) {
      // Ended by a signal: the exit code a shell gives a killed program.
      const int signal = stopSignal;
      demo.reset();
      return 128 + signal;
    }
  } catch (const std::exception& e) {
    // A fault must never leave the display switched: shut down in order.
    kesh::Log::error("%s", e.what());
    return 1;
  }
  return 0;
}
