// The command line as it is read, without running anything: the render
// options (frame rates whole, fractional and decimal, the NTSC ones exact,
// and the encoder's options) and what the sync options choose.
#include <app/CommandLine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the argument list as main would get it, program name first, so the cases list just what
// follows it. The pointers lead into `arguments`, a local copy that ends on return, so the result
// must not lean on them.
CommandLine parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "brindel");
  std::vector<const char*> argv;
  // Runs after the insert, which may move the strings and would leave pointers taken earlier
  // dangling.
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  return parseCommandLine(int(argv.size()), argv.data());
}

// A rate as typed and the fraction expected from it, in lowest terms: "60000/2002" gives
// 30000/1001 and "12.5" gives 25/2.
struct Rate {
  const char* text;
  unsigned fps, denominator;  // 0 0: refused
};
// A short decimal of an NTSC rate stands for the exact fraction: 24000/1001 is 23.97602..., so
// 23.976 and 23.98 both give it, while 29.9 is no rounding of 30000/1001 (29.97003) and stays
// 299/10. The limits apply to the value, not the spelling: 1001 is above 1000, and 1000/1001 is
// below 1.
const Rate kRates[] = {
    {"25", 25, 1},           {"1000", 1000, 1},          {"29.97", 30000, 1001},   {"30000/1001", 30000, 1001},
    {"23.976", 24000, 1001}, {"23.98", 24000, 1001},     {"59.94", 60000, 1001},   {"119.88", 120000, 1001},
    {"29.970", 30000, 1001}, {"60000/2002", 30000, 1001}, {"12.5", 25, 2},          {"29.9", 299, 10},
    {"30.0", 30, 1},         {"50/2", 25, 1},            {"0", 0, 0},              {"1001", 0, 0},
    {"0.5", 0, 0},           {"1000/1001", 0, 0},        {"30/0", 0, 0},           {"29.", 0, 0},
    {".5", 0, 0},            {"29.9701", 0, 0},          {"30/", 0, 0},            {"abc", 0, 0},
    {"-30", 0, 0},           {"1e2", 0, 0},
};

TEST(CommandLineRate, takesWholeFractionalAndNtscDecimalRates) {
  for (const Rate& rate : kRates) {
    SCOPED_TRACE(rate.text);
    const CommandLine line = parse({"--render", "out.mp4", "--fps", rate.text});
    // Zero fps marks a refused row: the error has to quote the text as typed, and the render
    // fields are left unchecked.
    if (rate.fps == 0) {
      EXPECT_EQ(line.action, CommandAction::USAGE_ERROR);
      EXPECT_EQ(line.error, std::string("invalid frame rate '") + rate.text +
                                "': give frames a second from 1 to 1000, such as 25, 29.97 or 30000/1001");
      continue;
    }
    ASSERT_EQ(line.action, CommandAction::RENDER) << line.error;
    EXPECT_EQ(line.render.fps, rate.fps);
    EXPECT_EQ(line.render.fpsDenominator, rate.denominator);
  }
}

TEST(CommandLineRate, encoderOptionsReachTheRenderSettings) {
  // A crf of 0 is a real value and has to stay distinct from -1, which the settings hold when no
  // --crf is given.
  CommandLine line = parse({"--render", "out.mkv", "--bits", "10", "--crf=0", "--preset", "veryslow"});
  ASSERT_EQ(line.action, CommandAction::RENDER) << line.error;
  EXPECT_EQ(line.render.bits, 10u);
  EXPECT_EQ(line.render.crf, 0);
  EXPECT_EQ(line.render.preset, "veryslow");
  EXPECT_FALSE(line.render.alpha);
  EXPECT_EQ(line.render.fpsDenominator, 1u);

  // The whole result is replaced, so nothing from the first command line remains and the checks
  // below see the defaults beside --alpha.
  line = parse({"--render", "frames", "--alpha"});
  ASSERT_EQ(line.action, CommandAction::RENDER) << line.error;
  EXPECT_TRUE(line.render.alpha);
  EXPECT_EQ(line.render.crf, -1);
  EXPECT_EQ(line.render.preset, "");

  // A join chooses its encoder as a render does; its parts say the rest.
  line = parse({"--join", "out.mp4", "--crf", "30", "--preset", "ultrafast", "p1", "p2"});
  ASSERT_EQ(line.action, CommandAction::JOIN) << line.error;
  EXPECT_EQ(line.render.crf, 30);
  EXPECT_EQ(line.render.preset, "ultrafast");
  EXPECT_EQ(line.parts, (std::vector<std::string>{"p1", "p2"}));
}

}  // namespace

namespace {

struct SyncCase {
  const char* name;
  std::vector<const char*> arguments;
  bool server;
  const char* address;  // listening address, or the editor's host
  unsigned port;
  const char* show;
};

// What follows --sync decides the role: a number such as 4000 is a port to listen on, an address
// or host name makes a player, and x.show is neither, so it is left as the show. Where no port is
// named, 1338 is expected.
const SyncCase kSyncCases[] = {
    {"listensOnLoopback", {"--sync"}, true, "127.0.0.1", 1338, ""},
    {"aPortFollows", {"--sync", "4000", "x.show"}, true, "127.0.0.1", 4000, "x.show"},
    {"aShowIsNoPort", {"--sync", "x.show"}, true, "127.0.0.1", 1338, "x.show"},
    {"attachedPort", {"--sync=4001"}, true, "127.0.0.1", 4001, ""},
    {"elsewhereWhenAsked", {"--sync-address", "0.0.0.0", "--sync"}, true, "0.0.0.0", 1338, ""},
    {"aHostFollowsAnEditor", {"--sync", "127.0.0.1", "x.show"}, false, "127.0.0.1", 1338, "x.show"},
    {"aHostWithItsPort", {"--sync", "10.0.0.2:5000"}, false, "10.0.0.2", 5000, ""},
    {"localhost", {"--sync=localhost"}, false, "localhost", 1338, ""},
};

class CommandLineSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(CommandLineSync, choosesServerOrPlayer) {
  const SyncCase& c = GetParam();
  std::vector<const char*> argv = {"brindel"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const CommandLine line = parseCommandLine(int(argv.size()), argv.data());
  ASSERT_EQ(line.action, CommandAction::RUN) << line.error;
  EXPECT_EQ(line.options.syncServer, c.server);
  EXPECT_EQ(c.server ? line.options.syncAddress : line.options.syncHost, c.address);
  // A filled syncHost means following an editor, so a server has to leave it empty.
  if (c.server) {
    EXPECT_TRUE(line.options.syncHost.empty());
  }
  EXPECT_EQ(line.options.syncPort, c.port);
  EXPECT_EQ(line.options.showPath, c.show);
}

INSTANTIATE_TEST_SUITE_P(, CommandLineSync, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, withoutSyncNothingListensOrFollows) {
  const char* argv[] = {"brindel", "x.show"};
  const CommandLine line = parseCommandLine(2, argv);
  EXPECT_FALSE(line.options.syncServer);
  EXPECT_TRUE(line.options.syncHost.empty());
}

}  // namespace
