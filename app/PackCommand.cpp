#include "PackCommand.h"

#include "HiddenSession.h"

#include <kesh/Pack.h>
#include <kesh/PackFiles.h>
#include <kesh/Resource.h>
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The time pass and a draw at this rate find what effects load only once
// they are active (programs, a scene's model).
constexpr double kStepsPerSecond = 60.0;

// The whole file, or false with the system's reason.
bool readWholeFile(const kesh::Path& path, std::string& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed)
    error = "it cannot be read";
  return !failed;
}

std::string currentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// The player, the show and the window, taken down in reverse order.
class PackSession {
public:
  explicit PackSession(tovel::Engine& engine) : engine(engine) {}
  ~PackSession() {
    player.reset();
    engine.closeWindow();
  }

  int run(const CommandLine& command) {
    kesh::FileReadLog reads;
    // As the player looks: the data folder for every family.
    kesh::CodecRegistry::getCurrent()->addSearchPathToAll("data");
    if (!openHiddenSession(engine, 64, 48))
      return 1;

    kesh::Ptr<tovel::show::Show> show = loadCommandShow(command, "pack");
    if (!show)
      return 1;
    const kesh::Path showPath = show->getPath();
    // Notes the music as the player finds it.
    (void)show->locate(show->getMusicPath());

    player = kesh::Ptr<tovel::show::Player>(new tovel::show::Player(std::move(show)));
    const double duration = player->getDuration();
    const long steps = long(std::ceil(duration * kStepsPerSecond));
    for (long step = 0; step <= steps; step++) {
      player->setTime(std::min(duration, double(step) / kStepsPerSecond));
      player->advance();
      tovel::GL::ScreenCanvas screen;
      screen.begin();
      player->render();
      screen.end();
      if (!tovel::GL::Context::get()->update())
        return 1;
    }

    const std::string folder = currentFolder();
    kesh::PackWriter writer;
    std::vector<kesh::Path> files{showPath};
    for (const kesh::Path& path : reads.getPaths())
      if (!(path == showPath))
        files.push_back(path);
    std::uint64_t total = 0;
    for (const kesh::Path& path : files) {
      std::string bytes;
      std::string error;
      if (!readWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "brindel: cannot pack '%s': %s\n", path.c_str(), error.c_str());
        return 1;
      }
      const std::string name = kesh::packEntryName(path, folder);
      // The same file read under two spellings goes in once.
      if (writer.contains(name))
        continue;
      if (!writer.add(name, bytes, error)) {
        std::fprintf(stderr, "brindel: cannot pack '%s': %s\n", path.c_str(), error.c_str());
        return 1;
      }
      total += bytes.size();
    }
    if (!writer.write(kesh::Path(command.packOutput))) {
      std::fprintf(stderr, "brindel: cannot write the pack '%s'\n", command.packOutput.c_str());
      return 1;
    }
    std::fprintf(stderr, "Packed %zu files (%llu bytes) into '%s'\n", writer.getCount(),
                 static_cast<unsigned long long>(total), command.packOutput.c_str());
    return 0;
  }

private:
  tovel::Engine& engine;
  kesh::Ptr<tovel::show::Player> player;
};

}  // namespace

int runPackCommand(tovel::Engine& engine, const CommandLine& command) {
  PackSession session(engine);
  return session.run(command);
}
