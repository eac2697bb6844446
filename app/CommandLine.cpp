#include "CommandLine.h"

#include <kesh/TcpSocket.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "WxH" with each side from 1 to 16384 pixels.
bool parseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
  std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size())
    return false;
  auto side = [](const std::string& digits, std::uint32_t& out) {
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 16384)
      return false;
    out = std::uint32_t(value);
    return true;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// A number of seconds, 0 or more, written plainly ("1.5", "90").
bool parseSeconds(const std::string& text, double& seconds) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && seconds >= 0.0 && seconds < 1e9;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  auto fail = [&](const std::string& error) {
    result.action = CommandAction::USAGE_ERROR;
    result.error = error;
    return result;
  };
  bool optionsEnded = false;
  bool showGiven = false;
  bool renderOptionGiven = false;
  bool syncOptionGiven = false;
  // For "--name VALUE" and "--name=VALUE": true with the value when
  // `argument` is that option; a missing value fails the whole line.
  std::string missing;
  auto option = [&](const char* name, int& i, std::string& value) {
    std::string argument = argv[i];
    std::string prefix = std::string(name) + "=";
    if (argument == name) {
      if (i + 1 >= argc) {
        missing = name;
        return false;
      }
      value = argv[++i];
      return true;
    }
    if (argument.rfind(prefix, 0) == 0) {
      value = argument.substr(prefix.size());
      return true;
    }
    return false;
  };
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    std::string value;
    if (!optionsEnded && option("--render", i, value)) {
      if (value.empty())
        return fail("option '--render' needs a file or folder to render into");
      result.action = CommandAction::RENDER;
      result.render.output = value;
      continue;
    }
    if (!optionsEnded && option("--fps", i, value)) {
      char* end = nullptr;
      unsigned long fps = value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 4
                              ? std::strtoul(value.c_str(), &end, 10)
                              : 0;
      if (fps < 1 || fps > 1000)
        return fail("invalid frame rate '" + value + "': give a whole number from 1 to 1000");
      result.render.fps = unsigned(fps);
      renderOptionGiven = true;
      continue;
    }
    if (!optionsEnded && (option("--from", i, value) || option("--to", i, value))) {
      const bool from = argument.rfind("--from", 0) == 0;
      double seconds = 0.0;
      if (!parseSeconds(value, seconds))
        return fail("invalid time '" + value + "': give seconds, such as 12.5");
      (from ? result.render.from : result.render.to) = seconds;
      renderOptionGiven = true;
      continue;
    }
    // --sync alone listens on the default port; a port after it listens
    // there, a host (with a port or not) makes this a player that follows
    // the editor there. Whatever else follows is not the option's.
    if (!optionsEnded && (argument == "--sync" || argument.rfind("--sync=", 0) == 0)) {
      const bool attached = argument != "--sync";
      std::string given = attached ? argument.substr(std::strlen("--sync=")) : std::string();
      if (!attached && i + 1 < argc && argv[i + 1][0] != '-') {
        std::string host;
        std::uint16_t port = 0;
        if (kesh::parseHostPort(argv[i + 1], host, port))
          given = argv[++i];
      }
      result.options.syncServer = true;
      if (!given.empty()) {
        std::string host;
        std::uint16_t port = result.options.syncPort;
        if (!kesh::parseHostPort(given, host, port))
          return fail("invalid sync address '" + given + "': give a port, or HOST[:PORT] of an editor");
        result.options.syncPort = port;
        if (!host.empty()) {
          result.options.syncServer = false;
          result.options.syncHost = host;
        }
      }
      continue;
    }
    if (!optionsEnded && option("--sync-address", i, value)) {
      std::string host;
      std::uint16_t port = 1;
      if (value.find(':') != std::string::npos || !kesh::parseHostPort(value, host, port) || host.empty())
        return fail("invalid listening address '" + value + "': give an IPv4 address, such as 0.0.0.0");
      result.options.syncAddress = host;
      syncOptionGiven = true;
      continue;
    }
    if (!optionsEnded && option("--rows-per-beat", i, value)) {
      const unsigned long rows = value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos
                                     ? std::strtoul(value.c_str(), nullptr, 10)
                                     : 0;
      if (rows < 1 || rows > 64)
        return fail("invalid rows per beat '" + value + "': give a whole number from 1 to 64");
      result.options.rowsPerBeat = unsigned(rows);
      syncOptionGiven = true;
      continue;
    }
    if (!missing.empty()) {
      return fail("option '" + missing + "' needs a value");
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--help") {
      result.action = CommandAction::HELP;
      return result;
    } else if (!optionsEnded && argument == "--windowed") {
      result.options.windowed = true;
    } else if (!optionsEnded && (argument == "--size" || argument.rfind("--size=", 0) == 0)) {
      std::string value;
      if (argument == "--size") {
        if (i + 1 >= argc)
          return fail("option '--size' needs a size, such as 800x600");
        value = argv[++i];
      } else {
        value = argument.substr(std::strlen("--size="));
      }
      if (!parseSize(value, result.options.width, result.options.height))
        return fail("invalid size '" + value + "': give WIDTHxHEIGHT, each from 1 to 16384");
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return fail("unknown option '" + argument + "'");
    } else if (showGiven) {
      return fail("only one show file can be given; '" + argument + "' is a second one");
    } else {
      result.options.showPath = argument;
      showGiven = true;
    }
  }
  if (!missing.empty())
    return fail("option '" + missing + "' needs a value");
  if (syncOptionGiven && !result.options.syncServer)
    return fail("options '--sync-address' and '--rows-per-beat' go with '--sync' on an editor");
  if (renderOptionGiven && result.action != CommandAction::RENDER)
    return fail("options '--fps', '--from' and '--to' go with '--render'");
  if (result.action == CommandAction::RENDER && result.render.to >= 0.0 &&
      result.render.to <= result.render.from)
    return fail("'--to' must come after '--from'");
  result.render.width = result.options.width;
  result.render.height = result.options.height;
  return result;
}

std::string showFileProblem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "it is a folder";
  if (!S_ISREG(info.st_mode))
    return "it is not a regular file";
  if (::access(path.c_str(), R_OK) != 0)
    return std::strerror(errno);
  if (info.st_size == 0)
    return "the file is empty";
  return {};
}

const char* usageText() {
  return "Usage: brindel [OPTION]... [SHOW]\n"
         "   or: brindel --render OUT [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS] [SHOW]\n"
         "Plays the show file SHOW, or the show \"brindel\" from the data folder when none\n"
         "is given. Tab opens the editor over the playing show; Escape quits.\n"
         "\n"
         "  --windowed   play in a window instead of full screen\n"
         "  --size WxH   the window's, the screen mode's or the render's size in pixels\n"
         "               (default 640x480)\n"
         "  --help       print this help and exit\n"
         "\n"
         "Sync with a demo of another engine (its tracks in the timeline's \"remote\"):\n"
         "  --sync [PORT]            listen for a demo on PORT (default 1338)\n"
         "  --sync-address ADDRESS   listen on ADDRESS instead of 127.0.0.1 (0.0.0.0:\n"
         "                           every interface)\n"
         "  --rows-per-beat N        rows of the demo per beat of the show's tempo\n"
         "                           (default 8; 120 bpm without a tempo)\n"
         "  --sync HOST[:PORT]       play following the editor at HOST\n"
         "\n"
         "Rendering, frame by frame at a fixed rate, offscreen and at any size:\n"
         "  --render OUT      OUT ending in .mp4 or .mkv: an H.264 video with the music\n"
         "                    as AAC; any other OUT: a folder of frame_000000.png\n"
         "                    onwards and music.wav\n"
         "  --fps N           frames per second (default 60)\n"
         "  --from SECONDS    the first frame's show time, before the show's end\n"
         "                    (default 0)\n"
         "  --to SECONDS      where the range ends (default, and at most: the show's end)\n"
         "  A video is written under a hidden name beside OUT and takes the name OUT\n"
         "  only once it is whole: a failed render leaves an earlier OUT as it was. A\n"
         "  folder first loses the frame_*.png and music.wav of an earlier render.\n"
         "  Ctrl+C stops a render early and keeps the frames done so far.\n"
         "\n"
         "Exit status: 0 when the show ended or the user quit, 1 when it could not be\n"
         "played or rendered (a missing or broken show file, no display, an unwritable\n"
         "OUT, a missing codec), 2 for a wrong command line, 130 for a render stopped\n"
         "by Ctrl+C.\n";
}
