// Rich presence against a stand-in of the chat client's IPC endpoint in a
// scratch runtime folder: the frames byte for byte, the handshake's outcomes,
// the send spacing and the retry times on a clock of the test's own, the
// frame reader, and the clear message at Stop.
#include "game/extras/rich_presence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/net/chat_ipc_test_server.h"

namespace hv::discord {
namespace {

using test::ChatIpcTestServer;
using test::HandshakeScript;
using test::ReceivedFrame;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kPid = 4242;
constexpr const char* kAssets = R"(,"assets":{"large_image":"hv","large_text":"Halvane PC Zeda"}})";

// The presence thread's clock, waits and folder, run by the test. The clock
// moves only when the test advances it or when a socket wait times out (by
// `ioStep`); Settle waits (with a bound) until the thread idles in its wait
// for news, and Tick ends that wait as its 2 s would.
class TestHost final : public PresenceHost {
 public:
  explicit TestHost(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::int64_t SteadyNanoseconds() override {
    const std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }
  void WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t timeoutNs,
                   const std::function<bool()>& woken) override {
    const std::int64_t until = SteadyNanoseconds() + timeoutNs;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      clientMutex_ = lock.mutex();
      clientWake_ = &wake;
      woken_ = &woken;
      waitingUntil_ = until;
      waiting_ = true;
      ++waitSeq_;
    }
    changed_.notify_all();
    wake.wait(lock, [&] { return woken() || SteadyNanoseconds() >= until; });
    const bool early = woken();
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      waiting_ = false;
      woken_ = nullptr;
      if (early) ++wakes_;
    }
    changed_.notify_all();
  }
  std::filesystem::path EndpointFolder() override { return folder_; }
  SocketReady WaitSocket(const LocalSocket& socket, bool write, int milliseconds) override {
    const SocketReady ready = WaitLocalSocket(socket, write, milliseconds);
    if (ready == SocketReady::kTimedOut) {
      const std::lock_guard<std::mutex> guard(mutex_);
      now_ += ioStep_;
    }
    return ready;
  }
  std::uint64_t ProcessId() override { return kPid; }
  void Launch(std::thread& thread, std::function<void()> run) override {
    if (failLaunch_.exchange(false)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    PresenceHost::Launch(thread, std::move(run));
  }
  // The next Launch fails as a system out of threads would.
  void FailNextLaunch() { failLaunch_ = true; }

  // Until the thread waits for news with nothing to wake it; false after 20 s.
  bool Settle() {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::mutex* client;
      {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!changed_.wait_until(guard, bound, [&] { return waiting_; })) return false;
        client = clientMutex_;
      }
      // woken() reads the client's state: under the client's lock, taken
      // before ours as the thread does.
      const std::lock_guard<std::mutex> clientGuard(*client);
      const std::lock_guard<std::mutex> guard(mutex_);
      if (waiting_ && !(*woken_)()) return true;
      if (std::chrono::steady_clock::now() > bound) return false;
    }
  }
  // Ends the thread's current wait for news as its timeout would (the clock
  // then stands at least at that wait's end) and waits until the thread has
  // left it. Settles first; false when it cannot.
  bool Tick() {
    if (!Settle()) return false;
    std::mutex* client;
    std::condition_variable* wake;
    std::uint64_t seq;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      now_ = std::max(now_, waitingUntil_);
      client = clientMutex_;
      wake = clientWake_;
      seq = waitSeq_;
    }
    { const std::lock_guard<std::mutex> clientGuard(*client); }
    wake->notify_all();
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return !waiting_ || waitSeq_ != seq; });
  }
  // Ticks until `done()` holds with the thread idle, or until `seconds` of
  // the test clock have passed.
  bool TickUntil(const std::function<bool()>& done, double seconds) {
    const std::int64_t end = SteadyNanoseconds() + static_cast<std::int64_t>(seconds * kSecond);
    for (;;) {
      if (!Settle()) return false;
      if (done()) return true;
      if (SteadyNanoseconds() >= end || !Tick()) return false;
    }
  }
  void Advance(std::int64_t ns) {
    const std::lock_guard<std::mutex> guard(mutex_);
    now_ += ns;
  }
  void SetIoStep(std::int64_t ns) {
    const std::lock_guard<std::mutex> guard(mutex_);
    ioStep_ = ns;
  }
  int Wakes() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return wakes_;
  }

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t now_ = 1000 * kSecond;
  std::int64_t ioStep_ = kSecond / 20;
  bool waiting_ = false;
  std::uint64_t waitSeq_ = 0;
  std::int64_t waitingUntil_ = 0;
  std::mutex* clientMutex_ = nullptr;
  std::condition_variable* clientWake_ = nullptr;
  const std::function<bool()>* woken_ = nullptr;
  int wakes_ = 0;
  std::atomic<bool> failLaunch_{false};
};

std::vector<ReceivedFrame> Commands(const std::vector<ReceivedFrame>& frames) {
  std::vector<ReceivedFrame> out;
  for (const ReceivedFrame& f : frames) {
    if (f.opcode == kOpFrame) out.push_back(f);
  }
  return out;
}

class RichPresence : public testing::Test {
 protected:
  std::filesystem::path Endpoint(int i) const { return runtime_ / ("discord-ipc-" + std::to_string(i)); }
  std::unique_ptr<ChatIpcTestServer> Serve(HandshakeScript script, int i = 0) {
    auto server = std::make_unique<ChatIpcTestServer>(Endpoint(i), script, [this] { return host_.SteadyNanoseconds(); });
    EXPECT_TRUE(server->Listening());
    return server;
  }
  // Until the server holds `n` commands.
  static bool HasCommands(ChatIpcTestServer& server, std::size_t n) {
    return server.WaitFor([n](const std::vector<ReceivedFrame>& f, int) { return Commands(f).size() >= n; });
  }

  test::LogCapture log_;
  test::ScratchDir runtime_;
  TestHost host_{runtime_.path()};
  Activity hallway_{"Loop 3", "New Game+ 2/4", 1700000000};
};

TEST(RichPresenceMessages, JsonQuoting) {
  EXPECT_EQ(JsonString("a\"b\\c\td"), R"("a\"b\\c d")");
  EXPECT_EQ(JsonString("\x01\n\x1f "), "\"    \"");
  EXPECT_EQ(JsonString("Flur \xc3\xa4 \xe2\x80\x94"), "\"Flur \xc3\xa4 \xe2\x80\x94\"");
  EXPECT_EQ(JsonString(""), "\"\"");
}

TEST(RichPresenceMessages, ActivityMembers) {
  EXPECT_EQ(ActivityJson({"Loop 1", "Photo mode", 1700000000}),
            std::string(R"({"details":"Loop 1","state":"Photo mode","timestamps":{"start":1700000000})") + kAssets);
  EXPECT_EQ(ActivityJson({"In the menus", "", 0}), std::string(R"({"details":"In the menus")") + kAssets);
  EXPECT_EQ(ActivityJson({"x", "", -5}), std::string(R"({"details":"x")") + kAssets);
  EXPECT_EQ(ActivityJson({"x", "", 1}), std::string(R"({"details":"x","timestamps":{"start":1})") + kAssets);
}

TEST(RichPresenceMessages, FramesByteForByte) {
  EXPECT_EQ(FrameBytes(kOpHandshake, HandshakePayload("123")),
            std::string("\x00\x00\x00\x00\x19\x00\x00\x00", 8) + R"({"v":1,"client_id":"123"})");
  EXPECT_EQ(ClearActivityPayload(77, 9), R"({"cmd":"SET_ACTIVITY","args":{"pid":77},"nonce":"9"})");
  EXPECT_EQ(SetActivityPayload(77, {"d", "", 0}, 1),
            std::string(R"({"cmd":"SET_ACTIVITY","args":{"pid":77,"activity":{"details":"d")") + kAssets +
                R"(},"nonce":"1"})");
  const std::string big(300, 'x');
  const std::string frame = FrameBytes(kOpFrame, big);
  EXPECT_EQ(frame.substr(0, 8), std::string("\x01\x00\x00\x00\x2c\x01\x00\x00", 8));
}

TEST(RichPresenceMessages, ReadyAnswer) {
  struct Case {
    const char* answer;
    bool ready;
  };
  for (const Case& c : std::initializer_list<Case>{{R"({"evt":"READY"})", true},
                                                   {R"("READY")", true},
                                                   {R"(READY)", false},
                                                   {R"({"evt":"READ"})", false},
                                                   {R"({"evt":"ready"})", false},
                                                   {R"({"code":4000})", false},
                                                   {"", false}}) {
    EXPECT_EQ(IsReadyAnswer(c.answer), c.ready) << c.answer;
  }
}

TEST(RichPresenceMessages, ErrorAnswer) {
  struct Case {
    const char* answer;
    bool error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"cmd":"SET_ACTIVITY","data":{"code":4000,"message":"bad"},"evt":"ERROR","nonce":"1"})", true},
           {R"({"evt" : "ERROR"})", true},
           {"{\"evt\":\n\t\"ERROR\"}", true},
           {R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"1"})", false},
           {R"({"evt":"READY"})", false},
           {R"({"evt":"error"})", false},
           {R"({"message":"ERROR","evt":null})", false},
           {R"({"evt")", false},
           {"", false}}) {
    EXPECT_EQ(IsErrorAnswer(c.answer), c.error) << c.answer;
  }
}

TEST_F(RichPresence, StartAndSetActivityGuards) {
  PresenceClient client(&host_);
  client.SetActivity(hallway_);  // before Start: ignored
  client.Start("");
  EXPECT_FALSE(client.Running());
  auto server = Serve(HandshakeScript::kReady);
  client.Start("123");
  ASSERT_TRUE(client.Running());
  client.Start("456");  // no second thread, no second id
  ASSERT_TRUE(host_.Settle());
  EXPECT_EQ(server->Connections(), 0) << "nothing pending: nothing to connect for";
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  const std::vector<ReceivedFrame> frames = server->Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"123"})");
  ASSERT_TRUE(host_.Settle());  // the answer is in: connected
  client.Stop();
  EXPECT_FALSE(client.Running());
  client.SetActivity({"after", "", 0});  // after Stop: ignored
  ASSERT_TRUE(server->WaitFor([](const std::vector<ReceivedFrame>& f, int) { return Commands(f).size() >= 2; }));
  for (const ReceivedFrame& f : server->Frames()) EXPECT_EQ(f.payload.find("after"), std::string::npos);
  EXPECT_EQ(server->Connections(), 1);
}

TEST_F(RichPresence, HandshakeThenActivityByteForByte) {
  auto server = Serve(HandshakeScript::kReady);
  PresenceClient client(&host_);
  client.Start("1234567890");
  client.SetActivity({"Loop \"3\"", "", 1700000000});
  ASSERT_TRUE(HasCommands(*server, 1));
  const std::vector<ReceivedFrame> frames = server->Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, kOpHandshake);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"1234567890"})");
  EXPECT_EQ(frames[1].opcode, kOpFrame);
  EXPECT_EQ(frames[1].payload,
            std::string(R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"details":"Loop \"3\"",)"
                        R"("timestamps":{"start":1700000000})") +
                kAssets + R"(},"nonce":"1"})");
  EXPECT_TRUE(log_.Contains("info  discord: rich presence connected"));
  ASSERT_TRUE(host_.Settle());
  // Stop while connected: the clear message, pid only, then the close.
  client.Stop();
  ASSERT_TRUE(server->WaitFor([](const std::vector<ReceivedFrame>& f, int) { return Commands(f).size() >= 2; }));
  EXPECT_EQ(Commands(server->Frames()).back().payload, R"({"cmd":"SET_ACTIVITY","args":{"pid":4242},"nonce":"2"})");
  ASSERT_TRUE(server->WaitForClosed(1));
}

TEST_F(RichPresence, EqualActivitiesWakeOnceAndSendOnce) {
  auto server = Serve(HandshakeScript::kReady);
  PresenceClient client(&host_);
  client.Start("1");
  ASSERT_TRUE(host_.Settle());
  const int before = host_.Wakes();
  client.SetActivity(hallway_);
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  ASSERT_TRUE(host_.Settle());
  EXPECT_EQ(host_.Wakes() - before, 1);
  // Twenty more seconds of looking: nothing new to say.
  ASSERT_FALSE(host_.TickUntil([&] { return Commands(server->Frames()).size() > 1; }, 20));
  EXPECT_EQ(Commands(server->Frames()).size(), 1u);
}

TEST_F(RichPresence, ChangesWithinFifteenSecondsSendTheNewestOnce) {
  auto server = Serve(HandshakeScript::kReady);
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  const std::int64_t first = Commands(server->Frames())[0].stamp;
  ASSERT_TRUE(host_.Settle());
  host_.Advance(3 * kSecond);
  client.SetActivity({"Loop 4", "", 1700000000});
  ASSERT_TRUE(host_.Settle());
  host_.Advance(4 * kSecond);
  client.SetActivity({"Loop 5", "", 1700000000});
  ASSERT_TRUE(host_.TickUntil([&] { return Commands(server->Frames()).size() >= 2; }, 30));
  ASSERT_TRUE(host_.Settle());
  const std::vector<ReceivedFrame> commands = Commands(server->Frames());
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_NE(commands[1].payload.find(R"("details":"Loop 5")"), std::string::npos) << commands[1].payload;
  EXPECT_NE(commands[1].payload.find(R"("nonce":"2")"), std::string::npos);
  const std::int64_t gap = commands[1].stamp - first;
  EXPECT_GE(gap, 15 * kSecond);
  EXPECT_LE(gap, 17 * kSecond);
}

TEST_F(RichPresence, NoClientIsSaidOnceAndTriedEveryTwentySeconds) {
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(host_.Settle());
  const std::int64_t firstTry = host_.SteadyNanoseconds();
  // A minute of waiting says it once.
  ASSERT_FALSE(host_.TickUntil([] { return false; }, 60));
  EXPECT_EQ(test::Count(log_.Text(), "discord: no Discord client running, rich presence waits for one"), 1);
  // The last endpoint counts too; it is found at the next 20 s mark.
  auto server = Serve(HandshakeScript::kReady, 9);
  const std::int64_t listening = host_.SteadyNanoseconds();
  ASSERT_TRUE(host_.TickUntil([&] { return server->Connections() > 0; }, 30));
  ASSERT_TRUE(HasCommands(*server, 1));
  // When the handshake came (a socket wait that timed out may add its step).
  const std::int64_t found = server->Frames()[0].stamp;
  EXPECT_LT((found - firstTry) % (20 * kSecond), kSecond) << "tries only on the 20 s marks";
  EXPECT_LE(found - listening, 21 * kSecond);
  EXPECT_EQ(test::Count(log_.Text(), "no Discord client running"), 1);
}

TEST_F(RichPresence, HandshakeRefusedWaitsADay) {
  auto server = Serve(HandshakeScript::kRefuse);
  PresenceClient client(&host_);
  client.Start("999");
  client.SetActivity(hallway_);
  ASSERT_TRUE(server->WaitFor([](const std::vector<ReceivedFrame>& f, int) { return !f.empty(); }));
  ASSERT_TRUE(host_.Settle());
  const std::vector<std::string> warnings = log_.LinesStartingWith("discord: the handshake failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], R"(discord: the handshake failed: {"code":4000,"message":"Invalid Client ID"})");
  // 23 hours and 59 minutes in big steps: no new connection.
  for (int i = 0; i < 1439; ++i) {
    ASSERT_TRUE(host_.Settle());  // its wait's end is set before the clock jumps
    host_.Advance(60 * kSecond);
    ASSERT_TRUE(host_.Tick());
  }
  ASSERT_TRUE(host_.Settle());
  EXPECT_EQ(server->Connections(), 1);
  ASSERT_TRUE(host_.TickUntil([&] { return server->Connections() == 2; }, 120));
}

TEST_F(RichPresence, HandshakeAnswerIsShownUpTo200Bytes) {
  auto server = Serve(HandshakeScript::kSilent);
  server->SendRawOnConnect(test::ChatFrame(1, std::string(250, 'e')));
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(host_.TickUntil([&] { return log_.Contains("handshake failed"); }, 10));
  EXPECT_EQ(log_.LinesStartingWith("discord: the handshake failed")[0],
            "discord: the handshake failed: " + std::string(200, 'e'));
}

TEST_F(RichPresence, HandshakeUnansweredRetriesAfterTwentySeconds) {
  auto server = Serve(HandshakeScript::kSilent);
  host_.SetIoStep(kSecond / 2);  // the 2 s transfer limit passes in four socket waits
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(host_.TickUntil([&] { return log_.Contains("handshake failed"); }, 10));
  const std::vector<std::string> warnings = log_.LinesStartingWith("discord: the handshake failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "discord: the handshake failed");
  ASSERT_TRUE(host_.TickUntil([&] { return server->Frames().size() == 2; }, 40));
  const std::vector<ReceivedFrame> frames = server->Frames();
  EXPECT_EQ(server->Connections(), 2);
  const std::int64_t gap = frames[1].stamp - frames[0].stamp;
  EXPECT_GE(gap, 19 * kSecond);
  EXPECT_LE(gap, 21 * kSecond);
}

TEST_F(RichPresence, ClientGoneReconnectsAndNoncesKeepCounting) {
  auto server = Serve(HandshakeScript::kReadyThenClose);
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(host_.TickUntil([&] { return log_.Contains("discord: the client went away"); }, 10));
  server.reset();
  auto ready = Serve(HandshakeScript::kReady);
  ASSERT_TRUE(host_.TickUntil([&] { return !Commands(ready->Frames()).empty(); }, 30));
  EXPECT_NE(Commands(ready->Frames())[0].payload.find(R"("nonce":"2")"), std::string::npos)
      << Commands(ready->Frames())[0].payload;
  EXPECT_EQ(test::Count(log_.Text(), "discord: rich presence connected"), 2);
}

// A client that quits while the connection idles, after it took the
// activity: the next look finds it gone, and a client started again gets the
// same activity without any change to it.
TEST_F(RichPresence, AClientThatQuitsAfterTakingTheActivityGetsItAgainWhenBack) {
  auto server = Serve(HandshakeScript::kReady);
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  ASSERT_TRUE(host_.Settle());
  server.reset();
  auto again = Serve(HandshakeScript::kReady);
  ASSERT_TRUE(host_.TickUntil([&] { return !Commands(again->Frames()).empty(); }, 60));
  EXPECT_EQ(Commands(again->Frames())[0].payload, SetActivityPayload(kPid, hallway_, 2));
  EXPECT_EQ(test::Count(log_.Text(), "discord: the client went away"), 1);
  EXPECT_EQ(test::Count(log_.Text(), "discord: rich presence connected"), 2);
  client.Stop();
}

// A client that quits after one frame more than the answer (a close as it
// goes): the frame left unread does not hide the end of the stream behind
// it, and the successor gets the activity.
TEST_F(RichPresence, AClientThatQuitsAfterAnUnaskedFrameIsSeenGone) {
  auto server = Serve(HandshakeScript::kReady);
  server->AnswerNextCommands({test::ChatFrame(kOpFrame, R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"1"})") +
                              test::ChatFrame(kOpClose, "{}")});
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  ASSERT_TRUE(host_.Settle());
  server.reset();
  auto again = Serve(HandshakeScript::kReady);
  ASSERT_TRUE(host_.TickUntil([&] { return !Commands(again->Frames()).empty(); }, 60));
  EXPECT_EQ(Commands(again->Frames())[0].payload, SetActivityPayload(kPid, hallway_, 2));
  EXPECT_EQ(test::Count(log_.Text(), "discord: the client went away"), 1);
  client.Stop();
}

// A frame the client sent unasked while the link idled (here an error event)
// is not taken as the answer to the next activity: that activity is
// answered by its own answer and counts as shown.
TEST_F(RichPresence, AnUnaskedFrameIsNotTakenAsTheNextAnswer) {
  auto server = Serve(HandshakeScript::kReady);
  server->AnswerNextCommands({test::ChatFrame(kOpFrame, R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"1"})") +
                              test::ChatFrame(kOpFrame, R"({"cmd":"DISPATCH","data":{"code":4000},"evt":"ERROR"})")});
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
  ASSERT_TRUE(host_.Settle());
  host_.Advance(16 * kSecond);
  client.SetActivity({"Loop 4", "", 1700000000});
  ASSERT_TRUE(HasCommands(*server, 2));
  // Twenty more seconds of looking: the second activity was taken, so
  // nothing goes out again and the connection stays.
  ASSERT_FALSE(host_.TickUntil([&] { return Commands(server->Frames()).size() > 2; }, 20));
  EXPECT_EQ(test::Count(log_.Text(), "discord: the activity was refused"), 0) << log_.Text();
  EXPECT_EQ(server->Connections(), 1);
  EXPECT_EQ(server->Closed(), 0);
  client.Stop();
}

// An error event or a close in answer to the activity: the profile does not
// show it. It is said once, the connection is closed, and the same activity
// goes out again on the next connection, until an answer takes it.
TEST_F(RichPresence, ARefusedActivityIsSentAgainOnANewConnection) {
  struct Case {
    const char* name;
    std::string answer;  // the whole frame
    std::string warning;
  };
  const std::string error =
      R"({"cmd":"SET_ACTIVITY","data":{"code":4000,"message":"child \"activity\" fails"},"evt":"ERROR","nonce":"1"})";
  const std::string close = R"({"code":1003,"message":"Unknown command"})";
  const Case cases[] = {
      {"error", test::ChatFrame(kOpFrame, error), "discord: the activity was refused (opcode 1): " + error},
      {"close", test::ChatFrame(kOpClose, close), "discord: the activity was refused (opcode 2): " + close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    auto server = Serve(HandshakeScript::kReady);
    server->AnswerNextCommands({c.answer, c.answer});
    PresenceClient client(&host_);
    client.Start("1");
    client.SetActivity(hallway_);
    ASSERT_TRUE(host_.TickUntil([&] { return Commands(server->Frames()).size() >= 3; }, 60));
    ASSERT_TRUE(host_.Settle());
    const std::vector<ReceivedFrame> commands = Commands(server->Frames());
    ASSERT_EQ(commands.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(commands[i].connection, i + 1) << "each refusal closes the connection";
      EXPECT_EQ(commands[i].payload, SetActivityPayload(kPid, hallway_, i + 1));
    }
    EXPECT_GE(commands[1].stamp - commands[0].stamp, 15 * kSecond);
    EXPECT_LE(commands[1].stamp - commands[0].stamp, 21 * kSecond);
    EXPECT_TRUE(server->WaitForClosed(2));
    EXPECT_EQ(log.LinesStartingWith("discord: the activity was refused"), std::vector<std::string>{c.warning})
        << "a row of refusals is said once";
    // The third answer took it: nothing more to send.
    ASSERT_FALSE(host_.TickUntil([&] { return Commands(server->Frames()).size() > 3; }, 40));
    EXPECT_EQ(server->Connections(), 3);
    client.Stop();
  }
}

TEST_F(RichPresence, StopWhileTheClientNeverAnswersReturns) {
  auto server = Serve(HandshakeScript::kSilent);
  PresenceClient client(&host_);
  client.Start("1");
  client.SetActivity(hallway_);
  ASSERT_TRUE(server->WaitFor([](const std::vector<ReceivedFrame>& f, int) { return !f.empty(); }));
  client.Stop();  // the pending read gives up on the running flag
  EXPECT_FALSE(client.Running());
}

TEST_F(RichPresence, AThreadThatCannotStartLeavesPresenceStopped) {
  auto server = Serve(HandshakeScript::kReady);
  PresenceClient client(&host_);
  host_.FailNextLaunch();
  client.Start("1");
  EXPECT_FALSE(client.Running());
  EXPECT_EQ(log_.LinesStartingWith("discord: the presence thread cannot start").size(), 1u);
  client.Stop();  // nothing to join
  client.Start("1");  // a later start runs
  ASSERT_TRUE(client.Running());
  client.SetActivity(hallway_);
  ASSERT_TRUE(HasCommands(*server, 1));
}

TEST_F(RichPresence, DestroyedWithoutStopJoins) {
  auto server = Serve(HandshakeScript::kReady);
  {
    PresenceClient client(&host_);
    client.Start("1");
    client.SetActivity(hallway_);
    ASSERT_TRUE(HasCommands(*server, 1));
    ASSERT_TRUE(host_.Settle());
  }
  ASSERT_TRUE(HasCommands(*server, 2));
  EXPECT_EQ(Commands(server->Frames()).back().payload, R"({"cmd":"SET_ACTIVITY","args":{"pid":4242},"nonce":"2"})");
}

// ReadFrame on a connection to a server that sends fixed bytes.
class FrameReading : public RichPresence {
 protected:
  std::optional<Frame> ReadFrom(const std::string& bytes) {
    auto server = Serve(HandshakeScript::kSilent);
    server->SendRawOnConnect(bytes);
    std::optional<LocalSocket> socket = LocalSocket::Connect(Endpoint(0));
    if (!socket) return Frame{~0u, "no connection"};
    const std::atomic<bool> running{true};
    return ReadFrame({*socket, host_, running});
  }
};

TEST_F(FrameReading, ByteByByteIsReadWhole) {
  EXPECT_EQ(ReadFrom(test::ChatFrame(1, "{\"evt\":\"READY\"}")), (Frame{1, "{\"evt\":\"READY\"}"}));
}

TEST_F(FrameReading, TheOpcodeComesWithThePayload) {
  EXPECT_EQ(ReadFrom(test::ChatFrame(2, "{\"code\":1000}")), (Frame{2, "{\"code\":1000}"}));
  EXPECT_EQ(ReadFrom(test::ChatFrame(0x04030201u, "x")), (Frame{0x04030201u, "x"}));
}

TEST_F(FrameReading, EmptyPayload) { EXPECT_EQ(ReadFrom(test::ChatFrame(1, "")), (Frame{1, ""})); }

TEST_F(FrameReading, LengthLimit) {
  const std::string over("\x01\x00\x00\x00\x01\x00\x10\x00", 8);  // 1 MiB + 1
  EXPECT_EQ(ReadFrom(over + "abc"), std::nullopt);
}

TEST_F(FrameReading, CutShortIsNoFrame) {
  host_.SetIoStep(kSecond);
  EXPECT_EQ(ReadFrom(test::ChatFrame(1, "abcdef").substr(0, 10)), std::nullopt);
}

}  // namespace
}  // namespace hv::discord
