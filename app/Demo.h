#pragma once

#include <kesh/Ptr.h>
#include <kesh/Trackable.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

// 1 for the editor's program, 0 for the release player (the build option
// TOVEL_EDITOR=OFF, or the brindel-player target), which plays a show and
// holds neither the editor nor the widget toolkit.
#ifndef TOVEL_EDITOR
#define TOVEL_EDITOR 1
#endif

namespace tovel {
class Engine;
}
namespace tovel::editor {
class Editor;
}
namespace tovel::show {
class Player;
class PlayerSync;
}
namespace tovel::GL {
enum Key : std::uint32_t;
}

// The production: opens the engine's window (its session) around a show
// and owns the editor (the player alone in the release player); its
// destructor takes them down again in reverse order (the editor, then the
// window), tolerating a start-up that stopped half way. It lives within
// the engine's lifetime.
class Demo : public kesh::Trackable {
public:
  // What the command line chose.
  struct Options {
    // A show file to play; empty plays the show "brindel", found through
    // the show search paths.
    std::string showPath;
    bool windowed = false;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    // --sync [PORT]: the editor listens for a demo of another engine on
    // syncAddress (loopback unless --sync-address asks otherwise).
    bool syncServer = false;
    std::string syncAddress = "127.0.0.1";
    std::uint16_t syncPort = 1338;
    unsigned rowsPerBeat = 8;
    // --sync HOST[:PORT]: this player follows the editor at that address.
    std::string syncHost;
  };

  Demo(tovel::Engine& engine, const Options& options);
  ~Demo() override;

  // True when the editor (or the player) can run.
  [[nodiscard]] bool init();

  // Plays until the user quits or, full screen and never edited, the show
  // ends; returns early once *stop is set, the unsaved edits kept.
  void run(const volatile std::sig_atomic_t* stop);

#if TOVEL_EDITOR
  // Null until init() made it.
  tovel::editor::Editor* getEditor() const { return editor.get(); }
#endif

private:
  tovel::Engine& engine;
  Options options;
#if TOVEL_EDITOR
  kesh::Ptr<tovel::editor::Editor> editor;
#else
  // The release player's keys: Escape (or a close request) quits; Tab,
  // which opens the editor elsewhere, says once that there is none.
  void onKeyPressed(tovel::GL::Key key, bool pressed);
  bool onCloseRequest();

  kesh::Ptr<tovel::show::Player> player;
  // --sync HOST[:PORT]: the editor this player follows; null otherwise.
  std::unique_ptr<tovel::show::PlayerSync> follower;
  bool quit = false;
  bool toldNoEditor = false;
#endif
};
