// `hv --headless` on the synthetic game with a stand-in of the chat client's
// IPC endpoint in the run's runtime folder: the handshake with the id of
// HV_DISCORD_CLIENT_ID, one SET_ACTIVITY with the run's start time, and the
// clear message before the program ends; nothing with presence off; the
// waiting line once without a client; and a test's run never reaches the
// client of the session the tests run in.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/net/chat_ipc_test_server.h"

namespace hv::test {
namespace {

constexpr const char* kClientId = "7744110099";

class PresenceRun : public testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::create_directories(runtime_);
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  Run Play(bool presence) {
    WriteFileText(dir_ / "hv.ini", std::string("[network]\ndiscord_presence = ") + (presence ? "1" : "0") + "\n");
    RunOptions options{dir_.path()};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["XDG_RUNTIME_DIR"] = runtime_.string();
    options.env["HV_DISCORD_CLIENT_ID"] = kClientId;
    options.timeLimitMs = 300000;
    Run run{RunProgram({"--headless", "--game", game_.string(), "--frames", "130", "--settings",
                        (dir_ / "hv.ini").string()},
                       options),
            ""};
    run.log = ReadFileText(dir_ / "hv.log");
    return run;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
  std::filesystem::path runtime_ = dir_ / "runtime";
};

std::vector<ReceivedFrame> Commands(const std::vector<ReceivedFrame>& frames) {
  std::vector<ReceivedFrame> out;
  for (const ReceivedFrame& f : frames) {
    if (f.opcode == 1) out.push_back(f);
  }
  return out;
}

TEST_F(PresenceRun, HandshakeActivityAndClearAtExit) {
  ChatIpcTestServer server(runtime_ / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const Run run = Play(true);
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("discord: rich presence connected"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(kClientId), std::string::npos) << "the application id is not logged";
  ASSERT_TRUE(server.WaitForClosed(1));
  const std::vector<ReceivedFrame> frames = server.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, std::string(R"({"v":1,"client_id":")") + kClientId + "\"}");
  // One SET_ACTIVITY (the activity does not change in 130 frames), then the clear.
  const std::vector<ReceivedFrame> commands = Commands(frames);
  ASSERT_EQ(commands.size(), 2u);
  std::smatch m;
  const std::regex activity(
      R"re(\{"cmd":"SET_ACTIVITY","args":\{"pid":(\d+),"activity":\{"details":"([^"]*)",)re"
      R"re("timestamps":\{"start":(\d+)\},"assets":\{"large_image":"hv","large_text":"Halvane PC Zeda"\}\}\},"nonce":"1"\})re");
  ASSERT_TRUE(std::regex_match(commands[0].payload, m, activity)) << commands[0].payload;
  // 130 frames end before the game's start steps reach the hallway (step 13
  // at most): the frame loop's texts say the menus.
  EXPECT_EQ(m[2].str(), "In the menus");
  const std::int64_t start = std::stoll(m[3].str());
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_EQ(commands[1].payload, R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + m[1].str() + R"(},"nonce":"2"})");
}

TEST_F(PresenceRun, OffInTheSettingsConnectsNothing) {
  ChatIpcTestServer server(runtime_ / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  const Run run = Play(false);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(run.log.find("discord: "), std::string::npos) << run.log;
}

TEST_F(PresenceRun, WithoutAClientTheRunEndsAndSaysSoOnce) {
  const Run run = Play(true);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(Count(run.log, "discord: no Discord client running, rich presence waits for one"), 1) << run.log;
  EXPECT_NE(run.log.find("exit: code 0"), std::string::npos) << run.log;
}

// A headless run reads no hv.ini, so presence is on; a client of the session
// the tests run in (its endpoint in the test process's runtime folder) is
// not reached: the run has a runtime folder of its own and finds no client
// there.
TEST_F(PresenceRun, AHeadlessRunNeverReachesTheSessionsClient) {
  const std::filesystem::path session = dir_ / "session";
  std::filesystem::create_directories(session);
  ChatIpcTestServer server(session / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", session.string());
  RunOptions options{dir_.path()};
  options.env = HeadlessRunEnv(dir_ / "appdata");
  options.timeLimitMs = 300000;
  const RunResult result = RunProgram({"--headless", "--game", game_.string(), "--frames", "130"}, options);
  const std::string log = ReadFileText(dir_ / "hv.log");
  ASSERT_EQ(result.exitCode, 0) << result.err << log;
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(Count(log, "discord: no Discord client running, rich presence waits for one"), 1) << log;
}

}  // namespace
}  // namespace hv::test
