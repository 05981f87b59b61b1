// The player's log report: its envelope byte for byte (the event id given),
// and the report against the test server on 127.0.0.1 standing in for the
// crash-report service. The report runs on the calling thread here (threads/
// has it on a thread of its own).
#include "update/report/log_report.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <system_error>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The fixture passes this key in the service settings, and AcceptedReportWithTheNewestDump expects
// it back in the query of the request target.
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
// Given to LogReportEnvelope so that its output is fixed. The expected texts below spell out the
// same digits again, so a change here has to be made there too.
constexpr char kId[] = "00112233445566778899aabbccddeeff";

// The event item when the log has no third party line: no "third_party" tag and no "extra" object.
// The adjacent literals join into one line without spaces, and the tests take its length from
// size().
const std::string kEventNoThirdParty =
    R"({"event_id":"00112233445566778899aabbccddeeff","level":"info","logger":"hv-port",)"
    R"("message":{"formatted":"hv.log sent by the player"},"release":"hv-port@1.1.3",)"
    R"("tags":{"report":"player","os":"linux"}})";

// Takes the fields without braces. The line end closes the header only; the one after a payload is
// added by the callers and isn't counted in "length".
std::string Header(const std::string& fields) { return "{" + fields + "}\n"; }

// ---------------------------------------------------------------- the envelope

TEST(LogReportEnvelope, EveryItemByteForByte) {
  const test::ScratchDir dir;
  // The third party line is used twice in the event: the tag holds the name before the
  // parenthesis, "overlay-a", and "extra" holds the whole "overlay-a (a.so)".
  const std::string log = "info  start\ninfo  third party: overlay-a (a.so)\ninfo  more\n";
  test::WriteFileText(dir / "hv.log", log);
  // Two builds; the newest stamp is listed first. It was sent before and a
  // later one declined: neither matters here.
  const fs::path newest = dir / "hv-crash-a1-20260301-101010.dmp";
  // 4 + 1 + 5 = 10 bytes, the length expected below. The line end and quotes inside show that the
  // dump goes out raw, framed by its length and not escaped.
  test::WriteFileText(newest, "MDMP\n\"new\"");
  test::WriteFileText(dir / "hv-crash-b2-20260201-090000.dmp", "MDMP old");
  // One second older than the newest dump, but its name sorts after it because b2 follows a1.
  // Picking by plain file name would choose this one.
  test::WriteFileText(dir / "hv-crash-b2-20260301-101009-hang.dmp", "MDMP hang");
  test::WriteFileText(SentMarkerOf(newest), "1");
  // 16 bytes with its own line end. The item's closing line end follows, which is why the expected
  // text ends in two.
  test::WriteFileText(dir / "hv-crash-a1-20260301-101010.log", "the crashed run\n");

  // The last literal needs the delimiter j: the text (a.so)" contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  const std::string event =
      R"({"event_id":"00112233445566778899aabbccddeeff","level":"info","logger":"hv-port",)"
      R"("message":{"formatted":"hv.log sent by the player"},"release":"hv-port@1.1.3",)"
      R"("tags":{"report":"player","os":"linux","third_party":"overlay-a"},)"
      R"j("extra":{"third_party":"overlay-a (a.so)"}})j";
  const std::string expected =
      Header(R"("event_id":"00112233445566778899aabbccddeeff")") +
      Header(R"("type":"event","length":)" + std::to_string(event.size())) + event + "\n" +
      Header(R"("type":"attachment","length":)" + std::to_string(log.size()) +
             R"(,"filename":"hv.log","content_type":"text/plain")") +
      log + "\n" +
      Header(R"("type":"attachment","length":10,"filename":"hv-crash-a1-20260301-101010.dmp",)"
             R"("attachment_type":"event.minidump")") +
      "MDMP\n\"new\"\n" +
      Header(R"("type":"attachment","length":16,"filename":"crash-hv.log","content_type":"text/plain")") +
      "the crashed run\n\n";
  EXPECT_EQ(LogReportEnvelope(kId, dir / "hv.log", dir.path(), "1.1.3"), expected);
}

TEST(LogReportEnvelope, NoDumpAndAnUnreadableLog) {
  const test::ScratchDir dir;
  // hv.log missing: its item is empty and there is no third party part.
  const std::string expected =
      Header(R"("event_id":"00112233445566778899aabbccddeeff")") +
      Header(R"("type":"event","length":)" + std::to_string(kEventNoThirdParty.size())) + kEventNoThirdParty +
      "\n" + Header(R"("type":"attachment","length":0,"filename":"hv.log","content_type":"text/plain")") + "\n";
  EXPECT_EQ(LogReportEnvelope(kId, dir / "hv.log", dir.path(), "1.1.3"), expected);
}

TEST(LogReportEnvelope, OversizedDumpIsLeftOutButItsLogIsSent) {
  const test::ScratchDir dir;
  test::WriteFileText(dir / "hv.log", "");
  const fs::path dump = dir / "hv-crash-dev-20260301-101010.dmp";
  // The file has to exist first, since resize_file only changes the size of an existing file.
  test::WriteFileText(dump, "");
  fs::resize_file(dump, 65 * 1048576);  // sparse
  test::WriteFileText(CrashLogOf(dump), "x");
  // Has to be in place before the envelope is built, as the warning checked at the end is logged
  // during that call.
  test::LogCapture capture;
  const std::string expected =
      Header(R"("event_id":"00112233445566778899aabbccddeeff")") +
      Header(R"("type":"event","length":)" + std::to_string(kEventNoThirdParty.size())) + kEventNoThirdParty +
      "\n" + Header(R"("type":"attachment","length":0,"filename":"hv.log","content_type":"text/plain")") + "\n" +
      Header(R"("type":"attachment","length":1,"filename":"crash-hv.log","content_type":"text/plain")") + "x\n";
  EXPECT_EQ(LogReportEnvelope(kId, dir / "hv.log", dir.path(), "1.1.3"), expected);
  EXPECT_EQ(capture.Lines("warn"), std::vector<std::string>{
                                       "crash report: hv-crash-dev-20260301-101010.dmp exceeds the upload limit, "
                                       "not truncated"});
}

// A second copy of the game crashed while this one runs: no start has copied
// its log beside the dump yet, so its own log, which names the dump, goes as
// crash-hv.log. A dump that only this run's log names has no crash-hv.log.
TEST(LogReportEnvelope, ASecondCopysCrashCarriesThatCopysLog) {
  const test::ScratchDir dir;
  // An empty hv.log names no dump, so the crash log can only come from hv-4242.log.
  test::WriteFileText(dir / "hv.log", "");
  const fs::path dump = dir / "hv-crash-dev-20260301-101010.dmp";
  test::WriteFileText(dump, "MDMP");
  const std::string other = "error crash: x, dump " + dump.string() + "\n";
  test::WriteFileText(dir / "hv-4242.log", other);
  // Stops before the line end that closes the event item; both expectations below add it
  // themselves.
  const std::string head =
      Header(R"("event_id":"00112233445566778899aabbccddeeff")") +
      Header(R"("type":"event","length":)" + std::to_string(kEventNoThirdParty.size())) + kEventNoThirdParty;
  const std::string dumpItem =
      Header(R"("type":"attachment","length":4,"filename":"hv-crash-dev-20260301-101010.dmp",)"
             R"("attachment_type":"event.minidump")") +
      "MDMP\n";
  EXPECT_EQ(LogReportEnvelope(kId, dir / "hv.log", dir.path(), "1.1.3"),
            head + "\n" + Header(R"("type":"attachment","length":0,"filename":"hv.log","content_type":"text/plain")") +
                "\n" + dumpItem +
                Header(R"("type":"attachment","length":)" + std::to_string(other.size()) +
                       R"(,"filename":"crash-hv.log","content_type":"text/plain")") +
                other + "\n");

  // The same dump named by the report's own log only.
  fs::remove(dir / "hv-4242.log");
  // The same text now goes out once, as the hv.log item, and the envelope ends with the dump.
  test::WriteFileText(dir / "hv.log", other);
  EXPECT_EQ(LogReportEnvelope(kId, dir / "hv.log", dir.path(), "1.1.3"),
            head + "\n" +
                Header(R"("type":"attachment","length":)" + std::to_string(other.size()) +
                       R"(,"filename":"hv.log","content_type":"text/plain")") +
                other + "\n" + dumpItem);
}

TEST(LogReportEnvelope, NewestDumpByItsStamp) {
  // Bare names with no files behind them: the choice rests on the stamp in the name. The build
  // part would mislead, since d is the last letter but has the oldest stamp.
  const std::vector<fs::path> dumps = {"hv-crash-a-20260102-000000.dmp", "hv-crash-b-20260101-235959-hang.dmp",
                                       "hv-crash-c-20260102-000000-hang.dmp", "hv-crash-d-20251231-000000.dmp"};
  EXPECT_EQ(NewestCrashDump(dumps), dumps[2]);  // same stamp as the first: the later one
  EXPECT_EQ(NewestCrashDump({dumps[3], dumps[1]}), dumps[1]);
}

TEST(LogReportEvent, EventIdsAreNewEachTime) {
  // regex_match has to cover the whole string, so an id is exactly 32 lowercase hex digits without
  // dashes, the form kId has.
  const std::regex hex("[0-9a-f]{32}");
  const std::string a = NewLogReportEventId();
  const std::string b = NewLogReportEventId();
  EXPECT_TRUE(std::regex_match(a, hex)) << a;
  EXPECT_TRUE(std::regex_match(b, hex)) << b;
  EXPECT_NE(a, b);
}

TEST(LogReportState, SettingsRowTextFollowsTheState) {
  EXPECT_EQ(LogReportValueKey(LogReportState::kNotStarted), "pc_send_log_value");
  EXPECT_EQ(LogReportValueKey(LogReportState::kSending), "pc_send_log_sending");
  EXPECT_EQ(LogReportValueKey(LogReportState::kSent), "pc_send_log_sent");
  EXPECT_EQ(LogReportValueKey(LogReportState::kFailed), "pc_send_log_failed");
}

// ---------------------------------------------------------------- against the service

class LogReportTest : public ::testing::Test {
 protected:
  // The server has to be up before its CA file and address are asked for. If it isn't, the ASSERT
  // leaves SetUp and GoogleTest skips the test body, but still runs TearDown.
  void SetUp() override {
    // A proxy set in the environment could otherwise take the requests meant for the local server.
    test::ClearProxyEnvironment();
    ASSERT_TRUE(server_.started()) << server_.error();
    net::SetTestCertificateAuthority(server_.CaFile());
    hooks_.service = {server_.HttpsUrl("").substr(std::string("https://").size()), "42", kKey};
    // Runs the report inside SendLogReport, so the tests can read the status, log lines and
    // requests right after Send() without waiting.
    hooks_.startReport = [](std::function<void()> report) { report(); };
    test::WriteFileText(dir_ / "hv.log", "info  the running game\n");
  }
  // The authority is set through a free function, not held by the fixture, so it would otherwise
  // outlast this test's server.
  void TearDown() override { net::SetTestCertificateAuthority({}); }

  void Send() { SendLogReport(dir_ / "hv.log", dir_.path(), "1.1.3", hooks_); }

  // The event ids of the "sent" lines.
  std::vector<std::string> SentIds() const {
    std::vector<std::string> ids;
    for (const std::string& line : capture_.LinesStartingWith("log report: sent (")) {
      // The prefix is 18 characters and the closing parenthesis 1. For a 32-digit id the line has
      // 51, and substr(18, 32) leaves just the id.
      ids.push_back(line.substr(18, line.size() - 19));
    }
    return ids;
  }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
  LogReportHooks hooks_;
  test::LogCapture capture_;
};

TEST_F(LogReportTest, AcceptedReportWithTheNewestDump) {
  test::WriteFileText(dir_ / "hv-crash-dev-20260301-101010.dmp", "MDMP");
  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kSent);
  EXPECT_EQ(LogReportValueKey(LogReportStatus()), "pc_send_log_sent");
  EXPECT_TRUE(capture_.Contains("log report: sending hv.log and the newest crash dump to the developer"));
  const std::vector<std::string> ids = SentIds();
  ASSERT_EQ(ids.size(), 1u) << capture_.Text();
  const std::vector<test::ServedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, std::string("/api/42/envelope/?sentry_key=") + kKey);
  EXPECT_EQ(requests[0].contentType, "application/x-sentry-envelope");
  // Built again after the send, using the id from the log line. The files haven't changed since,
  // so equal bytes also prove that the logged id is the one sent.
  EXPECT_EQ(server_.Body(requests[0]), LogReportEnvelope(ids[0], dir_ / "hv.log", dir_.path(), "1.1.3"));
}

TEST_F(LogReportTest, TwoReportsHaveTwoEventIds) {
  Send();
  Send();
  // Without a dump in the folder the line names hv.log alone, unlike in the test above.
  EXPECT_EQ(capture_.LinesStartingWith("log report: sending hv.log to the developer").size(), 2u);
  const std::vector<std::string> ids = SentIds();
  ASSERT_EQ(ids.size(), 2u) << capture_.Text();
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(LogReportTest, RefusedOrUnansweredReportFails) {
  server_.SetApiStatus(429);
  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kFailed);
  EXPECT_EQ(LogReportValueKey(LogReportStatus()), "pc_send_log_failed");
  // Checked before the second Send(), because the capture keeps collecting and would then hold two
  // warnings.
  EXPECT_EQ(capture_.Lines("warn"), std::vector<std::string>{"log report: not sent (429)"});

  hooks_.service.host = "127.0.0.1:" + std::to_string(test::ClosedPort());
  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kFailed);
  EXPECT_TRUE(capture_.Contains("log report: not sent (no answer)"));
  // Still the one request answered with 429: it wasn't repeated, and the second report went to a
  // port where nothing listens.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A report whose thread cannot start fails at once, and the next one is
// accepted.
TEST_F(LogReportTest, ThreadThatCannotStartFailsTheReport) {
  // A copy, so that hooks_ still works for the Send() that follows.
  LogReportHooks failing = hooks_;
  failing.startReport = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  SendLogReport(dir_ / "hv.log", dir_.path(), "1.1.3", failing);
  EXPECT_EQ(LogReportStatus(), LogReportState::kFailed);
  ASSERT_EQ(capture_.Lines("warn").size(), 1u);
  // Only the start is compared, because what() of a system_error goes on with the platform's own
  // text for the error code.
  EXPECT_EQ(capture_.Lines("warn")[0].rfind("log report: not sent (no thread", 0), 0u) << capture_.Text();

  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kSent);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

net::Response PostOutOfMemory(const std::string&, const std::string&, const std::string&, std::int32_t) {
  throw std::bad_alloc();
}

// The report runs on a thread of its own, where an exception would end the
// game: it fails the report instead, and the next one is accepted.
TEST_F(LogReportTest, ExceptionOnTheReportThreadFailsTheReport) {
  LogReportHooks failing = hooks_;
  // SendLogReport also handles an exception thrown by startReport, so the status alone wouldn't
  // show where this one was caught. The check requires that it doesn't leave the report function.
  failing.startReport = [](std::function<void()> report) { EXPECT_NO_THROW(report()); };
  failing.post = PostOutOfMemory;
  SendLogReport(dir_ / "hv.log", dir_.path(), "1.1.3", failing);
  EXPECT_EQ(LogReportStatus(), LogReportState::kFailed);
  EXPECT_EQ(capture_.Lines("warn"), std::vector<std::string>{"log report: not sent (std::bad_alloc)"});

  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kSent);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(LogReportTest, BuildWithoutAServiceSendsNothing) {
  // The server is still running, so the empty request list below shows that the report stopped
  // before any connection.
  hooks_.service = {};
  Send();
  EXPECT_EQ(LogReportStatus(), LogReportState::kFailed);
  EXPECT_TRUE(capture_.Contains("log report: not sent (this build has no crash-report service)"));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace hv
