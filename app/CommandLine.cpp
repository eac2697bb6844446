#include "CommandLine.h"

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
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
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
  return result;
}

const char* usageText() {
  return "Usage: brindel [OPTION]... [SHOW]\n"
         "Plays the show file SHOW, or the show \"brindel\" from the data folder when none\n"
         "is given. Tab opens the editor over the playing show; Escape quits.\n"
         "\n"
         "  --windowed   play in a window instead of full screen\n"
         "  --size WxH   the window's or the screen mode's size in pixels (default 640x480)\n"
         "  --help       print this help and exit\n"
         "\n"
         "Exit status: 0 when the show ended or the user quit, 1 when it could not be\n"
         "played (a missing or broken show file, no display), 2 for a wrong command line.\n";
}
