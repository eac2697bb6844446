/*
 * Turns the program's arguments into one CommandLine for main() to act on. A loop takes the
 * arguments from left to right, passes values to small strict parsers, stores them and notes which
 * kinds of option appeared. Apart from '--render' with '--join', checks on how options combine
 * wait until after the loop, where their order no longer matters. The first mistake found ends
 * parsing with USAGE_ERROR and a message in the result. CommandLine.h must stay ahead of the `#if`
 * below: through Demo.h it defines TOVEL_EDITOR when the build does not.
 */
#include "CommandLine.h"

#include <kesh/TcpSocket.h>

#include <sys/stat.h>
#include <unistd.h>

#if TOVEL_EDITOR
#include <tovel/video/VideoEncoder.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "WxH" with each side from 1 to 16384 pixels.
bool parseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
  // The first 'x' splits the text, so "800x600" gives "800" and "600". A second one, as in
  // "1x2x3", lands in the right half and fails the digit test.
  std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size())
    return false;
  auto side = [](const std::string& digits, std::uint32_t& out) {
    // Five digits are enough for the limit 16384 and keep strtoul far from overflow. The digit
    // test shuts out signs and spaces, which strtoul would accept.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 16384)
      return false;
    out = std::uint32_t(value);
    return true;
  };
  // `width` is written before the height is checked, so after a false return the outputs must not
  // be used.
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// A number of seconds, 0 or more, written plainly ("1.5", "90").
bool parseSeconds(const std::string& text, double& seconds) {
  // The character test is needed because strtod alone would also take signs, exponents, "inf" and
  // "nan".
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  // `end` has to reach the end of the text: with "1.2.3" strtod stops after "1.2", and with "." it
  // converts nothing, so both are refused.
  return end == text.c_str() + text.size() && seconds >= 0.0 && seconds < 1e9;
}

// Frames a second from 1 to 1000 as a whole number ("25"), a fraction
// ("30000/1001") or a decimal ("12.5"). A decimal that is a whole rate
// slowed by 1000/1001 to its digits ("29.97", "23.976", "59.94") is that
// rate exactly, as video people mean it: 30000/1001, not 2997/100.
bool parseRate(const std::string& text, unsigned& rate, unsigned& denominator) {
  auto whole = [](const std::string& digits, unsigned long& out) {
    // Seven digits at most, so the conversion cannot overflow.
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::strtoul(digits.c_str(), nullptr, 10);
    return true;
  };
  auto fits = [&](unsigned long n, unsigned long d) {
    // The range is tested without division: n > 1000 * d is a rate above 1000, and n < d is one
    // below 1, such as 1/2.
    if (n == 0 || d == 0 || n > 1000 * d || n < d)
      return false;
    unsigned long a = n, b = d;
    // Euclid's algorithm leaves the greatest common divisor in `a`, so equal rates are stored
    // alike: 50/2 becomes 25/1, and 125/10 becomes 25/2.
    while (b) {
      unsigned long t = a % b;
      a = b;
      b = t;
    }
    rate = unsigned(n / a);
    denominator = unsigned(d / a);
    return true;
  };
  unsigned long n = 0, d = 0;
  const std::size_t slash = text.find('/');
  if (slash != std::string::npos)
    return whole(text.substr(0, slash), n) && whole(text.substr(slash + 1), d) && fits(n, d);
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos)
    return whole(text, n) && fits(n, 1);
  const std::string fraction = text.substr(dot + 1);
  // `d` takes the digits after the point as a whole number. Both sides of the point need digits,
  // so "12." and ".5" are refused, and three decimals at most keep `scale` within 1000.
  if (fraction.empty() || fraction.size() > 3 || !whole(text.substr(0, dot), n) || !whole(fraction, d))
    return false;
  // `scale` is ten to the number of decimals, which keeps leading zeros in the count: "12.05" has
  // n = 12, d = 5 and scale = 100, so `exact` is 1205 and not 125.
  unsigned long scale = 1;
  for (std::size_t k = 0; k < fraction.size(); k++)
    scale *= 10;
  const unsigned long exact = n * scale + d;  // the rate times `scale`
  // The whole rate r whose r · 1000/1001, rounded to as many digits, is
  // what was written ("23.98" too; "29.9" is not 29.97).
  const unsigned long r = (exact * 1001 + 500 * scale) / (1000 * scale);
  // For "29.97", `exact` is 2997 and r is (2997 * 1001 + 50000) / 100000 = 30. `slowed` is then
  // about 2997.003, within half a last digit, so the rate is 30000/1001. "29.9" also has r = 30,
  // but its `slowed` is about 299.7 against 299, so it stays 299/10.
  const double slowed = double(r) * 1000.0 / 1001.0 * double(scale);
  // Without d != 0 a plain "25.0" would match as well: its `slowed` of about 249.75 lies within
  // 0.5 of 250, and the rate would become 25000/1001.
  if (d != 0 && std::fabs(slowed - double(exact)) <= 0.5)
    return fits(r * 1000, 1001);
  return fits(exact, scale);
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  // Marks the shared result as an error and returns a copy, so callers can write `return
  // fail(...)`. Values stored before the mistake stay in it, which leaves `action` as the field to
  // look at first.
  auto fail = [&](const std::string& error) {
    result.action = CommandAction::USAGE_ERROR;
    result.error = error;
    return result;
  };
  // The flags record that an option was given, because its value cannot tell: '--bits 8' asks for
  // the default and must still be refused without '--render'.
  bool optionsEnded = false;
  bool showGiven = false;
  bool renderOptionGiven = false;
  // --fps, --from, --to, --alpha: what the parts of a join say themselves.
  bool rangeOptionGiven = false;
  bool videoOptionGiven = false;
  bool partGiven = false;
  bool syncOptionGiven = false;
  // For "--name VALUE" and "--name=VALUE": true with the value when
  // `argument` is that option; a missing value fails the whole line.
  std::string missing;
  auto option = [&](const char* name, int& i, std::string& value) {
    std::string argument = argv[i];
    std::string prefix = std::string(name) + "=";
    if (argument == name) {
      // The next argument is taken whatever it looks like, so "--from -5" hands "-5" to
      // parseSeconds, which refuses it. When nothing follows, the name goes into `missing`; no
      // other option matches the argument, so the loop falls through to the test that reports it.
      if (i + 1 >= argc) {
        missing = name;
        return false;
      }
      value = argv[++i];
      return true;
    }
    if (argument.rfind(prefix, 0) == 0) {
      // "--fps=" counts as given with an empty value, so the branches that use `option` have to
      // deal with an empty string.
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
      // The '--join' branch holds the mirror of this test, so the pair is refused in either order.
      if (result.action == CommandAction::JOIN)
        return fail("'--render' and '--join' do not go together");
      result.action = CommandAction::RENDER;
      result.render.output = value;
      continue;
    }
    if (!optionsEnded && option("--part", i, value)) {
      unsigned part = 0, parts = 0;
      int end = -1;
      // The character test keeps out the signs and spaces that %u would accept. Eleven characters
      // fit "10000/10000" and leave at most nine digits to a number, which cannot overflow 32
      // bits. `end` shows where scanning stopped: "2/4/" stops at 3 of 4 characters and is
      // refused.
      if (value.find_first_not_of("0123456789/") != std::string::npos || value.size() > 11 ||
          std::sscanf(value.c_str(), "%u/%u%n", &part, &parts, &end) != 2 || end != int(value.size()) ||
          parts < 1 || parts > 10000 || part < 1 || part > parts)
        return fail("invalid part '" + value + "': give K/N, part K of N, such as 2/4");
      result.render.part = part;
      result.render.parts = parts;
      partGiven = true;
      continue;
    }
    if (!optionsEnded && option("--join", i, value)) {
      if (value.empty())
        return fail("option '--join' needs the video to write");
      if (result.action == CommandAction::RENDER)
        return fail("'--render' and '--join' do not go together");
      result.action = CommandAction::JOIN;
      result.render.output = value;
      continue;
    }
    if (!optionsEnded && option("--pack", i, value)) {
      if (value.empty())
        return fail("option '--pack' needs a file to write the pack into");
      result.action = CommandAction::PACK;
      result.packOutput = value;
      continue;
    }
    if (!optionsEnded && option("--fps", i, value)) {
      if (!parseRate(value, result.render.fps, result.render.fpsDenominator))
        return fail("invalid frame rate '" + value +
                    "': give frames a second from 1 to 1000, such as 25, 29.97 or 30000/1001");
      renderOptionGiven = rangeOptionGiven = true;
      continue;
    }
    if (!optionsEnded && argument == "--alpha") {
      result.render.alpha = true;
      renderOptionGiven = rangeOptionGiven = true;
      continue;
    }
    if (!optionsEnded && option("--bits", i, value)) {
      if (value != "8" && value != "10")
        return fail("invalid bit depth '" + value + "': give 8 or 10");
      result.render.bits = unsigned(std::stoul(value));
      renderOptionGiven = videoOptionGiven = true;
      continue;
    }
    if (!optionsEnded && option("--crf", i, value)) {
      // The length and digit tests come before std::stoi, which would throw on an empty or
      // non-numeric value.
      if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) > 51)
        return fail("invalid quality '" + value + "': give a CRF from 0 (lossless) to 51 (worst)");
      result.render.crf = std::stoi(value);
      renderOptionGiven = videoOptionGiven = true;
      continue;
    }
    if (!optionsEnded && option("--preset", i, value)) {
#if TOVEL_EDITOR
      // The release player has no encoder: it refuses every render option.
      if (!tovel::video::VideoEncoder::isPreset(value))
        return fail("invalid preset '" + value + "': give one of " + tovel::video::VideoEncoder::presetNames());
#endif
      result.render.preset = value;
      renderOptionGiven = videoOptionGiven = true;
      continue;
    }
    if (!optionsEnded && (option("--from", i, value) || option("--to", i, value))) {
      // `argument` still holds the option's own text, although `option` may have moved `i` on to
      // the value.
      const bool from = argument.rfind("--from", 0) == 0;
      double seconds = 0.0;
      if (!parseSeconds(value, seconds))
        return fail("invalid time '" + value + "': give seconds, such as 12.5");
      (from ? result.render.from : result.render.to) = seconds;
      renderOptionGiven = rangeOptionGiven = true;
      continue;
    }
    // --sync alone listens on the default port; a port after it listens
    // there, a host (with a port or not) makes this a player that follows
    // the editor there. Whatever else follows is not the option's.
    if (!optionsEnded && (argument == "--sync" || argument.rfind("--sync=", 0) == 0)) {
      const bool attached = argument != "--sync";
      std::string given = attached ? argument.substr(std::strlen("--sync=")) : std::string();
      // The next argument is consumed only when it parses as an address. Otherwise `i` stays put
      // and the next round reads that argument as usual, for instance as the show file.
      if (!attached && i + 1 < argc && argv[i + 1][0] != '-') {
        std::string host;
        std::uint16_t port = 0;
        if (kesh::parseHostPort(argv[i + 1], host, port))
          given = argv[++i];
      }
      // Listening is assumed first and withdrawn if a host was given, so "--sync 1400" listens on
      // port 1400, while "--sync HOST" leaves syncServer false and fills syncHost.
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
      // A colon is refused because the port belongs to '--sync', and a value that yields no host
      // gives nothing to listen on.
      if (value.find(':') != std::string::npos || !kesh::parseHostPort(value, host, port) || host.empty())
        return fail("invalid listening address '" + value + "': give an IPv4 address, such as 0.0.0.0");
      result.options.syncAddress = host;
      syncOptionGiven = true;
      continue;
    }
    if (!optionsEnded && option("--rows-per-beat", i, value)) {
      // Text that is too long or not all digits becomes 0, as does an empty value, so the range
      // test below refuses them together with a real 0.
      const unsigned long rows = value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos
                                     ? std::strtoul(value.c_str(), nullptr, 10)
                                     : 0;
      if (rows < 1 || rows > 64)
        return fail("invalid rows per beat '" + value + "': give a whole number from 1 to 64");
      result.options.rowsPerBeat = unsigned(rows);
      syncOptionGiven = true;
      continue;
    }
    // This has to come before the branches below, or '--fps' at the end of the line would be
    // reported as an unknown option.
    if (!missing.empty()) {
      return fail("option '" + missing + "' needs a value");
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--help") {
      // Help returns at once, so later arguments are not looked at and the checks on combinations
      // are skipped. A mistake earlier on the line still wins.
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
      // A lone "-" does not get here: it counts as a file name, as does an argument with a leading
      // dash after "--".
      return fail("unknown option '" + argument + "'");
    } else if (result.action == CommandAction::JOIN) {
      // This holds only for arguments after '--join'. A folder named before it was stored as the
      // show file, which makes the join fail below.
      result.parts.push_back(argument);
    } else if (showGiven) {
      return fail("only one show file can be given; '" + argument + "' is a second one");
    } else {
      result.options.showPath = argument;
      showGiven = true;
    }
  }
  if (!missing.empty())
    return fail("option '" + missing + "' needs a value");
  if (result.action == CommandAction::JOIN) {
    // The parts say their range, size and rate themselves; the encoder's
    // options are the join's to choose.
    if (rangeOptionGiven || partGiven || !result.options.showPath.empty())
      return fail("'--join' takes only the video, the encoder's options '--bits', '--crf' and '--preset', "
                  "and the parts' folders");
    if (result.parts.empty())
      return fail("option '--join' needs the parts' folders after the video");
    // A join leaves before the checks below, which would refuse the encoder's options for an
    // action other than RENDER.
    return result;
  }
  // syncServer is also false for "--sync HOST", so a player that follows an editor cannot take
  // these two options.
  if (syncOptionGiven && !result.options.syncServer)
    return fail("options '--sync-address' and '--rows-per-beat' go with '--sync' on an editor");
  if (renderOptionGiven && result.action != CommandAction::RENDER)
    return fail("options '--fps', '--from', '--to', '--alpha', '--bits', '--crf' and '--preset' go with '--render'");
#if TOVEL_EDITOR
  // The check above has already made sure that these options come with RENDER, so render.output is
  // set here.
  if (videoOptionGiven && !tovel::video::ShowRenderer::isVideoPath(result.render.output))
    return fail("options '--bits', '--crf' and '--preset' set a video's encoder; '" + result.render.output +
                "' is a folder of PNG frames");
  if (result.render.alpha && tovel::video::ShowRenderer::isVideoPath(result.render.output) &&
      videoOptionGiven)
    return fail("options '--bits', '--crf' and '--preset' set H.264; a video with '--alpha' is lossless FFV1 "
                "(.mkv) or ProRes 4444 (.mov)");
  // '--part' does not set renderOptionGiven, so it needs a check of its own.
  if (partGiven && result.action != CommandAction::RENDER)
    return fail("option '--part' goes with '--render'");
  if (result.render.parts > 0 && tovel::video::ShowRenderer::isVideoPath(result.render.output))
    return fail("a part renders into a folder: give '--render' a folder, then join the parts with '--join'");
  if (result.render.parts > 0 && result.render.alpha)
    return fail("options '--part' and '--alpha' do not go together: parts are joined into an opaque video");
#endif
  // The later of the two options decides `action`, so each order needs its own test: '--pack' last
  // leaves render.output filled, and '--render' last leaves packOutput filled.
  if (result.action == CommandAction::PACK && !result.render.output.empty())
    return fail("options '--pack' and '--render' go separately");
  if (result.action == CommandAction::RENDER && !result.packOutput.empty())
    return fail("options '--pack' and '--render' go separately");
  // parseSeconds never gives a negative number, so a negative `to` was not set on the command line
  // and has nothing to compare. Equal times are refused, as the range would be empty.
  if (result.action == CommandAction::RENDER && result.render.to >= 0.0 &&
      result.render.to <= result.render.from)
    return fail("'--to' must come after '--from'");
  // '--size' writes into `options` alone; copying here, after the loop, lets it stand before or
  // after '--render'.
  result.render.width = result.options.width;
  result.render.height = result.options.height;
  return result;
}

std::string showFileProblem(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link is judged by its target. errno has to be read before
  // another call can change it.
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "it is a folder";
  // Devices, pipes and sockets end here; the folder test comes first to give folders their clearer
  // message.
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
         "   or: brindel --render OUT [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS]\n"
         "                        [--alpha] [--bits 8|10] [--crf N] [--preset NAME] [SHOW]\n"
         "   or: brindel --render FOLDER --part K/N [OPTION]... [SHOW]\n"
         "   or: brindel --join OUT [--bits 8|10] [--crf N] [--preset NAME] PART...\n"
         "   or: brindel --pack OUT.pack [SHOW]\n"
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
         "  --render OUT      OUT ending in .mp4, .mkv or .mov: an H.264 video with the\n"
         "                    music as AAC; any other OUT: a folder of\n"
         "                    frame_000000.png onwards and music.wav\n"
         "  --fps N           frames per second, from 1 to 1000 (default 60): whole,\n"
         "                    a fraction (30000/1001) or a decimal; 23.976, 29.97 and\n"
         "                    59.94 are the NTSC rates 24000/1001, 30000/1001, 60000/1001\n"
         "  --from SECONDS    the first frame's show time, before the show's end\n"
         "                    (default 0)\n"
         "  --to SECONDS      where the range ends (default, and at most: the show's end)\n"
         "  --alpha           a transparent background: each frame starts transparent\n"
         "                    and keeps the alpha the show draws (a Clear screen is\n"
         "                    opaque); RGBA PNG frames, or OUT ending in .mkv (FFV1,\n"
         "                    lossless) or .mov (ProRes 4444)\n"
         "  --bits 8|10       H.264's bits a sample (default 8; 10 is High 10)\n"
         "  --crf N           H.264's quality, 0 (lossless) to 51 (default 18)\n"
         "  --preset NAME     H.264's speed, ultrafast to placebo (default superfast)\n"
         "  --part K/N        only part K of N of the range's frames, into the folder\n"
         "                    OUT; part 1 adds the music of the whole range\n"
         "  A video is written under a hidden name beside OUT and takes the name OUT\n"
         "  only once it is whole: a failed render leaves an earlier OUT as it was. A\n"
         "  folder first loses the frame_*.png and music.wav of an earlier render.\n"
         "  Ctrl+C stops a render early and keeps the frames done so far.\n"
         "\n"
         "Joining the parts of a render, made here or on other machines:\n"
         "  brindel --join OUT [--bits 8|10] [--crf N] [--preset NAME] PART...\n"
         "                    encodes the frames of every part, in order, with\n"
         "                    the music once into the video OUT (.mp4 or .mkv): the file\n"
         "                    a single render of the range writes\n"
         "\n"
         "Packing, for a show to hand in as one file:\n"
         "  --pack OUT.pack   writes the show and every file it reads (images, programs,\n"
         "                    fonts, models, terrains, music) into the one file OUT.pack;\n"
         "                    'brindel OUT.pack' plays it, and '--render' renders it,\n"
         "                    without any of those files beside it\n"
         "\n"
         "Exit status: 0 when the show ended or the user quit, 1 when it could not be\n"
         "played or rendered (a missing or broken show file, no display to play on, an\n"
         "unwritable OUT, a missing codec, parts that do not join), 2 for a wrong\n"
         "command line, 130 for a render stopped by Ctrl+C.\n";
}
