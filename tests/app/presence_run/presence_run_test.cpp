// `hv` on the synthetic game with a stand-in of the chat client's IPC
// endpoint in the run's runtime folder. In a window on a virtual X display:
// the handshake with the id of HV_DISCORD_CLIENT_ID, one SET_ACTIVITY with
// the run's start time, and the clear message before the program ends;
// nothing with presence off; the waiting line once without a client; and a
// test's run never reaches the client of the session the tests run in.
// Headless and scripted runs show no presence at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/net/chat_ipc_test_server.h"
#include "support/vulkan/x11_window.h"
#include "support/vulkan/xvfb.h"

namespace hv::test {
namespace {

constexpr const char* kClientId = "7744110099";

using Env = std::map<std::string, std::optional<std::string>>;

class PresenceRun : public testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::create_directories(runtime_);
    exe_ = InstallHvCopy(dir_ / "bin");
  }

  void WriteSettings(bool presence) {
    WriteFileText(ini_, std::string("[network]\ndiscord_presence = ") + (presence ? "1" : "0") + "\n");
  }
  // The environment of a run: its runtime folder is the fixture's, where
  // the stand-in listens, and the client id is ours.
  Env RunEnv() const {
    Env env = HeadlessRunEnv(dir_ / "appdata");
    env["XDG_RUNTIME_DIR"] = runtime_.string();
    env["HV_DISCORD_CLIENT_ID"] = kClientId;
    return env;
  }

  struct Run {
    int exitCode = -1;
    std::string log;
  };
  // A run in a window on `display` with `env`; once its first frame is
  // presented and `beforeClose` has returned, the window is closed as a
  // window manager would. The log is the whole run's.
  Run Windowed(const XvfbDisplay& display, Env env, const std::function<void(Child&)>& beforeClose) {
    env["DISPLAY"] = display.Name();
    env["SDL_VIDEODRIVER"] = "x11";
    Child child(exe_, {"--game", game_.string(), "--width", "320", "--height", "200", "--settings", ini_.string()},
                dir_.path(), env);
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(child.ReadUntil("renderer: first frame presented")) << child.text();
    beforeClose(child);
    EXPECT_TRUE(CloseX11Window(display.Name(), "Halvane")) << child.text();
    Run run;
    run.exitCode = child.Finish();
    run.log = child.text();
    return run;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
  std::filesystem::path runtime_ = dir_ / "runtime";
  std::filesystem::path ini_ = dir_ / "hv.ini";
  std::filesystem::path exe_;
};

constexpr const char* kWaiting = "discord: no Discord client running, rich presence waits for one";

// Reads on until a line holds `needle`, unless one read already does (the
// presence thread may say it before the first frame).
void ReadUntilSeen(Child& child, const std::string& needle) {
  if (child.text().find(needle) != std::string::npos) return;
  EXPECT_TRUE(child.ReadUntil(needle)) << child.text();
}

std::vector<ReceivedFrame> Commands(const std::vector<ReceivedFrame>& frames) {
  std::vector<ReceivedFrame> out;
  for (const ReceivedFrame& f : frames) {
    if (f.opcode == 1) out.push_back(f);
  }
  return out;
}

TEST_F(PresenceRun, HandshakeActivityAndClearAtExit) {
  XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ChatIpcTestServer server(runtime_ / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  WriteSettings(true);
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const Run run = Windowed(display, RunEnv(), [&](Child&) {
    EXPECT_TRUE(server.WaitFor([](const std::vector<ReceivedFrame>& f, int) { return !Commands(f).empty(); }));
  });
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("discord: rich presence connected"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(kClientId), std::string::npos) << "the application id is not logged";
  ASSERT_TRUE(server.WaitForClosed(1));
  const std::vector<ReceivedFrame> frames = server.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, std::string(R"({"v":1,"client_id":")") + kClientId + "\"}");
  // One SET_ACTIVITY (the activity does not change in the menus), then the
  // clear.
  const std::vector<ReceivedFrame> commands = Commands(frames);
  ASSERT_EQ(commands.size(), 2u);
  std::smatch m;
  const std::regex activity(
      R"re(\{"cmd":"SET_ACTIVITY","args":\{"pid":(\d+),"activity":\{"details":"([^"]*)",)re"
      R"re("timestamps":\{"start":(\d+)\},"assets":\{"large_image":"hv","large_text":"Halvane PC Zeda"\}\}\},"nonce":"1"\})re");
  ASSERT_TRUE(std::regex_match(commands[0].payload, m, activity)) << commands[0].payload;
  // Nobody plays: the game's start steps never reach the hallway, and the
  // frame loop's texts say the menus.
  EXPECT_EQ(m[2].str(), "In the menus");
  const std::int64_t start = std::stoll(m[3].str());
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_EQ(commands[1].payload, R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + m[1].str() + R"(},"nonce":"2"})");
}

TEST_F(PresenceRun, OffInTheSettingsConnectsNothing) {
  XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ChatIpcTestServer server(runtime_ / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  WriteSettings(false);
  const Run run = Windowed(display, RunEnv(), [](Child&) {});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(run.log.find("discord: "), std::string::npos) << run.log;
}

TEST_F(PresenceRun, WithoutAClientTheRunEndsAndSaysSoOnce) {
  XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  WriteSettings(true);
  const Run run = Windowed(display, RunEnv(), [](Child& child) { ReadUntilSeen(child, kWaiting); });
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(Count(run.log, kWaiting), 1) << run.log;
  EXPECT_NE(run.log.find("exit: code 0"), std::string::npos) << run.log;
}

// The test harness gives a run a runtime folder of its own, so a client of
// the session the tests run in (its endpoint in the test process's runtime
// folder) is not reached: the run finds no client in its folder.
TEST_F(PresenceRun, ARunNeverReachesTheSessionsClient) {
  XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  const std::filesystem::path session = dir_ / "session";
  std::filesystem::create_directories(session);
  ChatIpcTestServer server(session / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", session.string());
  WriteSettings(true);
  const Run run =
      Windowed(display, HeadlessRunEnv(dir_ / "appdata"), [](Child& child) { ReadUntilSeen(child, kWaiting); });
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(Count(run.log, kWaiting), 1) << run.log;
}

// A headless run and a scripted one are no player's play: with presence on
// and a client listening, neither connects.
TEST_F(PresenceRun, HeadlessAndScriptedRunsShowNone) {
  ChatIpcTestServer server(runtime_ / "discord-ipc-0", HandshakeScript::kReady);
  ASSERT_TRUE(server.Listening());
  WriteSettings(true);
  const std::vector<std::string> common = {"--game", game_.string(), "--settings", ini_.string()};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool window;
  };
  const Case cases[] = {
      {"headless", {"--headless", "--frames", "130"}, false},
      {"headless with an input script", {"--headless", "--frames", "130", "--input", "20 log"}, false},
      {"a window with an input script", {"--width", "320", "--height", "200", "--input", "90 squit"}, true},
  };
  XvfbDisplay display;
  std::string why;
  const bool haveDisplay = display.Start(&why);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options{dir_.path(), exe_};
    options.env = RunEnv();
    if (c.window) {
      if (!haveDisplay) {
        std::fprintf(stderr, "%s skipped: no virtual X display: %s\n", c.name, why.c_str());
        continue;
      }
      options.env["DISPLAY"] = display.Name();
      options.env["SDL_VIDEODRIVER"] = "x11";
    }
    options.timeLimitMs = 300000;
    std::vector<std::string> args = common;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = RunProgram(args, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("exit: code 0"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("discord: "), std::string::npos) << result.err;
  }
  EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace hv::test
