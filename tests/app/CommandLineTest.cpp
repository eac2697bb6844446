// What the sync options of the command line choose, read without running
// anything.
#include "../../app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SyncCase {
  const char* name;
  std::vector<const char*> arguments;
  bool server;
  const char* address;  // listening address, or the editor's host
  unsigned port;
  const char* show;
};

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
