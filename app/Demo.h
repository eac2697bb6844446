#pragma once

#include <kesh/Ptr.h>
#include <kesh/Trackable.h>

#include <cstdint>
#include <string>

namespace tovel {
class Engine;
}
namespace tovel::editor {
class Editor;
}

// The production: opens the engine's window (its session) around a show
// and owns the editor; its destructor takes them down again in reverse
// order (the editor, then the window), tolerating a start-up that stopped
// half way. It lives within the engine's lifetime.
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

  // True when the editor can run.
  [[nodiscard]] bool init();

  // Null until init() made it.
  tovel::editor::Editor* getEditor() const { return editor.get(); }

private:
  tovel::Engine& engine;
  Options options;
  kesh::Ptr<tovel::editor::Editor> editor;
};
