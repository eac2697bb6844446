#pragma once

#include <kesh/Trackable.h>

#include <cstdint>
#include <string>

// The production: sets the engine up around a show, and its destructor
// takes everything down again in reverse order, tolerating a start-up
// that stopped half way.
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
  };

  explicit Demo(const Options& options);
  ~Demo() override;

  // True when the editor can run.
  [[nodiscard]] bool init();

private:
  Options options;
};
