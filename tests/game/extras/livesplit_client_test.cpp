/*
 * Drives LiveSplitClient over loopback sockets against a small test server, on a clock that the
 * tests move by hand. Send only queues a line, ended by CR LF, in `pending`; Pump, run once a
 * frame, connects, retries, writes from the front of the queue and notices a lost connection.
 * `frontSent` counts the bytes of the front line that are already out, and while it isn't zero
 * that line may be neither replaced nor dropped. The server lists complete lines in Lines() and
 * damaged ones in Faults(), so most checks compare the order and wholeness of what arrived. Some
 * tests put SpeedrunTimer in front of the client to check the commands of a whole run.
 */
#include "game/extras/livesplit_client.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/extras/speedrun_timer.h"
#include "support/common/log_capture.h"
#include "support/net/http_test_server.h"
#include "support/net/livesplit_test_server.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> LiveSplitLines(const test::LogCapture& log) { return log.LinesStartingWith("livesplit: "); }

std::string NoServerLine(int port) {
  return "livesplit: no server at 127.0.0.1:" + std::to_string(port) +
         " (Control > Start TCP Server in LiveSplit), retrying";
}

// A client on a clock the test moves, so that retries come without waiting.
class LiveSplitClientTest : public ::testing::Test {
 protected:
  LiveSplitClientTest() {
    // The clock reads `now` through `this` at every call, so changing the field is all it takes to
    // move the client's time.
    client.SetClock([this] { return now; });
  }
  // One frame: the clock moves on by `ms`, then the pump.
  void Frame(std::uint64_t ms = 16) {
    // The time moves before the pump, so Frame(kRetryMs) makes a retry due within the same call.
    now += ms;
    client.Pump();
  }
  // Pumps until the client is connected to `server`.
  void Connect(test::LiveSplitTestServer& server) {
    ASSERT_TRUE(server.started()) << server.error();
    client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
    ASSERT_TRUE(server.WaitFor("accepted", [this] { Frame(); }));
    // The server can accept before the client has seen its own connect finish, so a few more
    // frames may be needed. The limit of 1000 keeps a failure from hanging the run.
    for (int i = 0; i < 1000 && client.state != LiveSplitConnState::Connected; ++i) Frame();
    ASSERT_EQ(client.state, LiveSplitConnState::Connected);
  }

  std::uint64_t now = 1'000'000;
  LiveSplitClient client;
};

// ---------------------------------------------------------------- configure

TEST_F(LiveSplitClientTest, ConfigureFillsInTheDefaultHostAndPort) {
  struct Case {
    const char* host;
    std::uint32_t port;
    const char* wantHost;
    std::uint32_t wantPort;
  };
  // Ports 1 and 65535 are the ends of the valid range and are kept, while 0 and 65536 fall back to
  // 16834. The port is passed as 32 bits, so 65536 arrives as itself and isn't cut to 0.
  // "localhost" becomes the numeric address, since only IPv4 addresses are accepted.
  const Case cases[] = {
      {"", 0, "127.0.0.1", 16834},
      {"localhost", 65536, "127.0.0.1", 16834},
      {"10.1.2.3", 65535, "10.1.2.3", 65535},
      {"10.1.2.3", 1, "10.1.2.3", 1},
  };
  for (const Case& c : cases) {
    LiveSplitClient fresh;
    test::LogCapture log;
    fresh.Configure(true, c.host, c.port);
    EXPECT_EQ(fresh.host, c.wantHost) << c.host;
    EXPECT_EQ(fresh.port, c.wantPort) << c.host;
    // Configure only records the settings and logs them. Connecting is left to Pump, so the state
    // is Waiting.
    EXPECT_EQ(fresh.state, LiveSplitConnState::Waiting);
    EXPECT_THAT(LiveSplitLines(log), ElementsAre("livesplit: server client on, " + std::string(c.wantHost) + ":" +
                                                 std::to_string(c.wantPort)));
  }
}

TEST_F(LiveSplitClientTest, TheSameValuesKeepTheConnectionAndAChangeDropsIt) {
  test::LiveSplitTestServer server;
  test::LogCapture log;
  Connect(server);
  const int socket = client.socket;
  client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
  EXPECT_EQ(client.state, LiveSplitConnState::Connected);
  // The same socket number and a single "client on" line show that repeating the settings is not
  // treated as a change.
  EXPECT_EQ(client.socket, socket);
  EXPECT_EQ(log.LinesStartingWith("livesplit: server client on").size(), 1u);

  client.Send("split");
  // A changed port closes the socket and empties the queue inside Configure, without a pump. The
  // queued "split" was meant for the old server, so it may reach neither.
  client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(test::ClosedPort()));
  EXPECT_EQ(client.state, LiveSplitConnState::Waiting);
  EXPECT_EQ(client.socket, kInvalidSocket);
  EXPECT_THAT(client.pending, IsEmpty());
  EXPECT_TRUE(server.WaitFor("eof", {}));
  EXPECT_THAT(server.Lines(), IsEmpty());
}

TEST_F(LiveSplitClientTest, DisabledDropsLinesAndPumpDoesNothing) {
  test::LiveSplitTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  test::LogCapture log;
  client.Configure(false, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
  client.Send("reset");
  // Each frame is longer than the retry time, so a client that still tried to connect would do so
  // within these five.
  for (int i = 0; i < 5; ++i) Frame(5000);
  EXPECT_THAT(client.pending, IsEmpty());
  EXPECT_EQ(client.state, LiveSplitConnState::Off);
  EXPECT_EQ(client.socket, kInvalidSocket);
  EXPECT_THAT(LiveSplitLines(log), IsEmpty());

  // Switched on and off again: the socket goes and nothing is kept.
  Connect(server);
  client.Send("reset");
  client.Configure(false, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
  EXPECT_EQ(client.state, LiveSplitConnState::Off);
  EXPECT_EQ(client.socket, kInvalidSocket);
  EXPECT_THAT(client.pending, IsEmpty());
}

// ---------------------------------------------------------------- server down

TEST_F(LiveSplitClientTest, AMissingServerIsReportedOnceThenTheQueueArrivesInOrder) {
  test::LiveSplitTestServer server(/*late=*/true);
  ASSERT_TRUE(server.started()) << server.error();
  test::LogCapture log;
  client.Configure(true, "", static_cast<std::uint32_t>(server.port()));
  client.Send("reset");
  client.Send("initgametime");
  // Ten retry periods go by with the port closed, yet only one "no server" line may be logged.
  for (int i = 0; i < 10; ++i) Frame(LiveSplitClient::kRetryMs);
  client.Send("starttimer");
  EXPECT_NE(client.state, LiveSplitConnState::Connected);
  EXPECT_THAT(LiveSplitLines(log), ElementsAre("livesplit: server client on, 127.0.0.1:" +
                                                   std::to_string(server.port()),
                                               NoServerLine(server.port())));

  // No retry before 3 s have passed since the last one.
  server.Command("listen");
  ASSERT_TRUE(server.WaitFor("listening", {}));
  // 2984 + 15 = 2999 ms since the last attempt, one short of the retry time, so no socket may be
  // open yet. The first 16 ms frame below crosses the limit.
  Frame(LiveSplitClient::kRetryMs - 16);
  Frame(15);
  EXPECT_EQ(client.socket, kInvalidSocket);

  ASSERT_TRUE(server.WaitFor("line starttimer", [this] { Frame(); }));
  EXPECT_THAT(server.Lines(), ElementsAre("reset", "initgametime", "starttimer"));
  EXPECT_EQ(log.LinesStartingWith("livesplit: no server").size(), 1u);
  EXPECT_THAT(log.LinesStartingWith("livesplit: connected"),
              ElementsAre("livesplit: connected to 127.0.0.1:" + std::to_string(server.port())));
}

TEST_F(LiveSplitClientTest, ThreeHundredLinesWhileDisconnectedKeepTheNewest256) {
  test::LiveSplitTestServer server(/*late=*/true);
  ASSERT_TRUE(server.started()) << server.error();
  client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
  Frame();
  std::vector<std::string> kept;
  for (int i = 0; i < 300; ++i) {
    client.Send("split " + std::to_string(i));
    // 300 lines into a queue of 256 push out the oldest 44, numbers 0 to 43, so the first one kept
    // is "split 44".
    if (i >= 44) kept.push_back("split " + std::to_string(i));
  }
  EXPECT_EQ(client.pending.size(), 256u);
  server.Command("listen");
  ASSERT_TRUE(server.WaitFor("line " + kept.back(), [this] { Frame(LiveSplitClient::kRetryMs); }));
  EXPECT_THAT(server.Lines(), ElementsAreArray(kept));
}

TEST_F(LiveSplitClientTest, GameTimesWhileDisconnectedKeepOnlyTheLatestBehindTheOtherLines) {
  // Pump is not called in this test, so the queue shows purely what Send does.
  client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(test::ClosedPort()));
  client.Send("reset");
  client.Send("setgametime 0:00:00.500");
  // A game time replaces the last queued line only when that is a game time too. 1.000 takes the
  // place of 0.500, but 1.100 comes after "split" and is added, then gives way to 1.600. The time
  // that belongs to the split therefore stays in front of it.
  client.Send("setgametime 0:00:01.000");
  client.Send("split");
  client.Send("setgametime 0:00:01.100");
  client.Send("setgametime 0:00:01.600");
  EXPECT_THAT(client.pending, ElementsAre("reset\r\n", "setgametime 0:00:01.000\r\n", "split\r\n",
                                          "setgametime 0:00:01.600\r\n"));
}

TEST_F(LiveSplitClientTest, ARunStartedLongBeforeTheServerListensKeepsItsOpeningCommands) {
  test::LiveSplitTestServer server(/*late=*/true);
  ASSERT_TRUE(server.started()) << server.error();
  client.Configure(true, "127.0.0.1", static_cast<std::uint32_t>(server.port()));
  std::int64_t ns = 0;
  game::SpeedrunTimer timer([&ns] { return ns; });
  timer.SetMode(2);
  timer.SetLiveSplit(&client);
  timer.StartRun("f000", true);
  // 200 s of a run in steps of 1/8 s with no server listening.
  for (int tick = 1; tick <= 1600; ++tick) {
    // Three clocks move in step: the timer's nanoseconds, the client's milliseconds and the game
    // time. 0.125 is exact in binary, so 1600 steps add up to exactly 200 s, or 0:03:20.000.
    ns += 125'000'000;
    now += 125;
    timer.AddGameTime(0.125f, false);
    timer.PumpLiveSplit();
  }
  EXPECT_NE(client.state, LiveSplitConnState::Connected);
  server.Command("listen");
  ASSERT_TRUE(server.WaitFor("line setgametime 0:03:20.000", [&] {
    now += LiveSplitClient::kRetryMs;
    timer.PumpLiveSplit();
  }));
  // With a game time about every half second, the run produces some 400 of them, more than the
  // queue holds. Because each replaces the one before, "reset" and the other opening commands are
  // never pushed out.
  EXPECT_THAT(server.Lines(),
              ElementsAre("reset", "initgametime", "starttimer", "pausegametime", "setgametime 0:03:20.000"));
  EXPECT_THAT(server.Faults(), IsEmpty());
}

// ---------------------------------------------------------------- sending

TEST_F(LiveSplitClientTest, APartSentLineIsFinishedBeforeAnyLaterLine) {
  test::LiveSplitTestServer server;
  Connect(server);
  int calls = 0;
  client.SetSendCall([&calls](int socket, const char* data, std::size_t size) {
    // The first send takes only 5 bytes.
    return SendNoSignal(socket, data, ++calls == 1 && size > 5 ? 5 : size);
  });
  client.Send("starttimer");
  client.Send("split");
  client.Pump();
  EXPECT_EQ(calls, 1) << "a short send ends the frame's sending";
  EXPECT_EQ(client.pending.size(), 2u);
  EXPECT_EQ(client.frontSent, 5u);
  // Queued while the front line is half sent, so it has to wait behind both earlier lines.
  client.Send("reset");
  client.Pump();
  ASSERT_TRUE(server.WaitFor("line reset", [this] { Frame(); }));
  EXPECT_THAT(server.Lines(), ElementsAre("starttimer", "split", "reset"));
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, AGameTimeNeverReplacesAPartSentFrontLine) {
  test::LiveSplitTestServer server;
  Connect(server);
  bool blocked = true;
  client.SetSendCall([&blocked](int socket, const char* data, std::size_t) {
    // The first send takes 5 bytes, then the socket takes nothing more.
    if (blocked) {
      blocked = false;
      return SendNoSignal(socket, data, 5);
    }
    // EAGAIN means the socket takes nothing at the moment. It is not a lost connection, so the
    // client keeps its place in the front line.
    return SocketSendResult{-1, EAGAIN};
  });
  client.Send("setgametime 0:00:00.500");
  client.Pump();
  ASSERT_EQ(client.frontSent, 5u);
  client.Send("setgametime 0:00:01.000");
  // 1.000 could not replace the half-sent 0.500 and went behind it; 1.500 may replace 1.000, of
  // which nothing has been sent.
  client.Send("setgametime 0:00:01.500");
  EXPECT_THAT(client.pending, ElementsAre("setgametime 0:00:00.500\r\n", "setgametime 0:00:01.500\r\n"));
  // An empty function brings back the normal send, and the rest of the front line follows.
  client.SetSendCall({});
  ASSERT_TRUE(server.WaitFor("line setgametime 0:00:01.500", [this] { Frame(); }));
  EXPECT_THAT(server.Lines(), ElementsAre("setgametime 0:00:00.500", "setgametime 0:00:01.500"));
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, AFullQueueNeverDropsAPartSentFrontLine) {
  test::LiveSplitTestServer server;
  Connect(server);
  bool shortSend = true;
  bool wouldBlock = false;
  client.SetSendCall([&](int socket, const char* data, std::size_t size) {
    if (wouldBlock) return SocketSendResult{-1, EAGAIN};
    if (shortSend) {
      shortSend = false;
      wouldBlock = true;
      return SendNoSignal(socket, data, 3);
    }
    return SendNoSignal(socket, data, size);
  });
  // Mirrors what should arrive. With "spl" of "split 0" already out, dropping that line would glue
  // its first bytes to the next one.
  std::vector<std::string> sent;
  for (int i = 0; i < 256; ++i) sent.push_back("split " + std::to_string(i));
  for (const std::string& line : sent) client.Send(line);
  client.Pump();
  ASSERT_EQ(client.frontSent, 3u);
  // Ten more lines on a full queue: the ten oldest behind the front go.
  for (int i = 256; i < 266; ++i) {
    sent.push_back("split " + std::to_string(i));
    client.Send(sent.back());
  }
  EXPECT_EQ(client.pending.size(), 256u);
  EXPECT_EQ(client.pending.front(), "split 0\r\n");
  // Takes out "split 1" to "split 10". The front line stays, so 256 + 10 - 10 lines are left.
  sent.erase(sent.begin() + 1, sent.begin() + 11);
  wouldBlock = false;
  ASSERT_TRUE(server.WaitFor("line split 265", [this] { Frame(); }));
  EXPECT_THAT(server.Lines(), ElementsAreArray(sent));
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, AServerThatStopsReadingNeverHoldsUpThePump) {
  test::LiveSplitTestServer server;
  Connect(server);
  server.Command("stop");
  ASSERT_TRUE(server.WaitFor("stopped", {}));
  // Long lines fill the socket's buffers quickly; each pump returns with
  // lines left over once the socket takes no more.
  const std::string filler(1000, 'x');
  std::vector<std::string> sent;
  int frames = 0;
  for (; frames < 20000; ++frames) {
    // Fills the queue to its limit but not beyond, so no line is dropped and `sent` can be
    // compared with everything the server reads later.
    while (client.pending.size() < LiveSplitClient::kMaxPending) {
      sent.push_back("split " + std::to_string(sent.size()) + " " + filler);
      client.Send(sent.back());
    }
    Frame();
    // Still full after a frame means that not one whole line got through, so the socket's buffers
    // are full. Pump has returned all the same, which is the point of the test.
    if (client.pending.size() == LiveSplitClient::kMaxPending) break;
  }
  ASSERT_LT(frames, 20000) << "the socket never stopped taking bytes";
  EXPECT_EQ(client.state, LiveSplitConnState::Connected);
  server.Command("read");
  ASSERT_TRUE(server.WaitFor("line " + sent.back(), [this] { Frame(); }, 60000));
  EXPECT_EQ(server.Lines(), sent);
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, AConnectedClientWithNothingQueuedMakesNoCall) {
  test::LiveSplitTestServer server;
  Connect(server);
  int calls = 0;
  client.SetSendCall([&calls](int socket, const char* data, std::size_t size) {
    ++calls;
    return SendNoSignal(socket, data, size);
  });
  for (int i = 0; i < 10; ++i) Frame();
  // Idle frames go by without the send call, so the check for a closed connection doesn't use it
  // either.
  EXPECT_EQ(calls, 0);
  client.Send("split");
  Frame();
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(calls, 1);
}

TEST_F(LiveSplitClientTest, ALostConnectionResendsTheLineThatFailed) {
  test::LiveSplitTestServer server;
  test::LogCapture log;
  Connect(server);
  server.Command("close");
  ASSERT_TRUE(server.WaitFor("closed", {}));
  // The first line after the close may still be taken by the system; the
  // send that fails leaves its line at the front.
  std::string failed;
  for (int i = 0; i < 1000 && failed.empty(); ++i) {
    client.Send("split " + std::to_string(i));
    Frame();
    // The pump that finds the connection gone leaves the undelivered line in the queue. Lines
    // taken by the system before that are not sent again, so only this one is looked for.
    if (client.state != LiveSplitConnState::Connected) failed = client.pending.front();
  }
  ASSERT_FALSE(failed.empty());
  EXPECT_THAT(log.LinesStartingWith("livesplit: connection lost"),
              ElementsAre("livesplit: connection lost; reconnecting"));
  EXPECT_EQ(client.socket, kInvalidSocket);
  // Queued lines carry CR LF, while the server reports them without it.
  failed.resize(failed.size() - 2);
  ASSERT_TRUE(server.WaitFor("line " + failed, [this] { Frame(LiveSplitClient::kRetryMs); }));
  EXPECT_EQ(log.LinesStartingWith("livesplit: connected").size(), 2u);
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, AServerThatClosesWhileNothingIsQueuedGetsTheNextLineOnItsNextConnection) {
  test::LiveSplitTestServer server;
  test::LogCapture log;
  Connect(server);
  server.Command("close");
  ASSERT_TRUE(server.WaitFor("closed", {}));
  // Idle frames: nothing to send, yet the close is seen.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(client.state, LiveSplitConnState::Waiting);
  EXPECT_EQ(client.socket, kInvalidSocket);
  EXPECT_THAT(log.LinesStartingWith("livesplit: connection lost"),
              ElementsAre("livesplit: connection lost; reconnecting"));

  client.Send("reset");
  ASSERT_TRUE(server.WaitFor("line reset", [this] { Frame(LiveSplitClient::kRetryMs); }));
  EXPECT_THAT(server.Lines(), ElementsAre("reset"));
  EXPECT_EQ(log.LinesStartingWith("livesplit: connected").size(), 2u);
  EXPECT_THAT(server.Faults(), IsEmpty());
}

TEST_F(LiveSplitClientTest, ALineCutShortByALostConnectionGoesOutWholeOnTheNextOne) {
  test::LiveSplitTestServer server;
  Connect(server);
  int calls = 0;
  client.SetSendCall([&calls](int socket, const char* data, std::size_t size) {
    ++calls;
    // Three bytes go out in the first frame, and the second frame's send reports a reset. From the
    // third call on, the data goes through on the new connection.
    if (calls == 1) return SendNoSignal(socket, data, 3);
    if (calls == 2) return SocketSendResult{-1, ECONNRESET};
    return SendNoSignal(socket, data, size);
  });
  client.Send("split");
  Frame();
  Frame();
  ASSERT_EQ(client.state, LiveSplitConnState::Waiting);
  // The count of sent bytes belongs to the old connection. Keeping it at 3 would make the new one
  // begin with "it".
  EXPECT_EQ(client.frontSent, 0u);
  ASSERT_TRUE(server.WaitFor("line split", [this] { Frame(LiveSplitClient::kRetryMs); }));
  // The old connection ended with its cut line; the new one got it whole.
  EXPECT_THAT(server.Lines(), ElementsAre("split"));
  EXPECT_THAT(server.Faults(), ElementsAre("partial spl"));
}

TEST_F(LiveSplitClientTest, AHostNameIsRefusedOnceAndNeverConnects) {
  test::LogCapture log;
  client.Configure(true, "pc-name", 16834);
  client.Send("reset");
  // Twenty retry periods with one warning in total: the host can't become valid until it is
  // configured again. The client stays in Waiting and keeps its line.
  for (int i = 0; i < 20; ++i) Frame(LiveSplitClient::kRetryMs);
  EXPECT_EQ(client.state, LiveSplitConnState::Waiting);
  EXPECT_EQ(client.socket, kInvalidSocket);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("livesplit: 'pc-name' is not an IPv4 address"));
  EXPECT_EQ(client.pending.size(), 1u);
}

// ---------------------------------------------------------------- with the timer

TEST_F(LiveSplitClientTest, AWholeTimerRunReachesTheServerInOrder) {
  test::LiveSplitTestServer server;
  Connect(server);
  std::int64_t ns = 0;
  game::SpeedrunTimer timer([&ns] { return ns; });
  timer.SetMode(2);
  timer.SetLiveSplit(&client);
  timer.StartRun("f000", true);
  // 120 ticks of 1/60 s make 2 seconds. The split at tick 70 falls at 70/60 = 1.167 s, and its
  // time is sent just before it.
  for (int tick = 1; tick <= 120; ++tick) {
    ns += 16'666'667;
    timer.AddGameTime(1.0f / 60.0f, false);
    if (tick == 70) timer.Split("f010", 1);
    timer.PumpLiveSplit();
  }
  timer.Finish("ending", 1);
  // Finish only queues its line, so the pumps made while waiting send it. The clock can stand
  // still, as a connected client has no retry to wait for.
  ASSERT_TRUE(server.WaitFor("line setgametime 0:00:02.000", [&] { timer.PumpLiveSplit(); }));
  // The half-second spacing restarts at the split: after 1.167 comes 1.667, not 1.500. The next
  // would be due at 2.167, so the 2.000 comes from Finish.
  EXPECT_THAT(server.Lines(),
              ElementsAre("reset", "initgametime", "starttimer", "pausegametime", "setgametime 0:00:00.500",
                          "setgametime 0:00:01.000", "setgametime 0:00:01.167", "split",
                          "setgametime 0:00:01.667", "setgametime 0:00:02.000"));
  EXPECT_THAT(server.Faults(), IsEmpty());
}

}  // namespace
}  // namespace hv
