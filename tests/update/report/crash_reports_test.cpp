// Offering and uploading crash reports against a scratch dump folder, a box
// that answers for the player, and the test server on 127.0.0.1 standing in
// for the crash-report service. The upload runs on the calling thread here
// (threads/ has it on a thread of its own).
#include "update/report/crash_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <system_error>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "update/net/test_certificates.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The uploader uses one fixed boundary, which is why the tests can write the whole body out in
// advance and compare it.
const std::string kBoundary = "----lz-acaa-oyvpr-2n8x1u6u6m3a";
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";

// One call of the message box, kept as it was made so that a test can check it after the offer has
// ended.
struct Question {
  std::uint32_t flags;
  std::string title;
  std::string text;
  std::vector<sdl::MessageBoxButton> buttons;
};

// Puts dumps in a scratch folder, offers them with Offer or uploads them directly, and then looks
// at what is left: the markers beside the dumps, the questions asked, the log lines and the
// requests the server received.
class CrashReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    ASSERT_TRUE(server_.started()) << server_.error();
    // Makes the client accept the test server's certificate. The setting is shared by the whole
    // process, so TearDown takes it back before the next test.
    net::SetTestCertificateAuthority(server_.CaFile());
    const std::string url = server_.HttpsUrl("");
    service_ = {url.substr(std::string("https://").size()), "42", kKey};
  }
  void TearDown() override { net::SetTestCertificateAuthority({}); }

  // Builds names such as hv-crash-b2-20250105-120000-hang.dmp. The stamp decides the order of the
  // dumps but not their age, which is taken from the file's write time; a dump with an old stamp
  // is therefore still fresh when written here.
  fs::path AddDump(const std::string& stamp, std::string_view data = "MDMP dump", const std::string& build = "dev") {
    const fs::path path = dir_ / ("hv-crash-" + build + "-" + stamp + ".dmp");
    test::WriteFileText(path, data);
    return path;
  }

  // Offers with a box that gives `answer`; the upload runs at once.
  void Offer(std::optional<int> answer, bool ask = true) {
    // The post hook is left unset, so uploads really go over HTTPS to the test server.
    CrashReportHooks hooks;
    hooks.service = service_;
    hooks.box = [this, answer](std::uint32_t flags, const std::string& title, const std::string& text,
                               const std::vector<sdl::MessageBoxButton>& buttons) {
      questions_.push_back({flags, title, text, buttons});
      return answer;
    };
    // Running the upload in place means that it has ended when Offer returns, and the tests can
    // check markers and requests without waiting.
    hooks.startUpload = [](std::function<void()> upload) { upload(); };
    OfferCrashReports(dir_.path(), "1.1.3", ask, hooks);
  }

  // The file names of the dumps the server received, in order.
  std::vector<std::string> SentNames() const {
    std::vector<std::string> names;
    for (const test::ServedRequest& request : server_.Requests()) {
      const std::string body = server_.Body(request);
      // Finds the first file name in the body, which is the dump's since its part comes before the
      // log's. The 10 skipped characters are the search text itself, up to and including the
      // opening quote.
      const std::size_t at = body.find("filename=\"");
      if (at != std::string::npos) names.push_back(body.substr(at + 10, body.find('"', at + 10) - at - 10));
    }
    return names;
  }

  test::ScratchDir dir_;
  test::HttpTestServer server_;
  CrashReportService service_;
  std::vector<Question> questions_;
};

// Declining covers every pending dump, not just the three that one start would send. Otherwise the
// player would be asked about the older ones at the next start.
TEST_F(CrashReportsTest, DeclinedDumpsAreMarkedAndNotOfferedAgain) {
  test::LogCapture log;
  for (int i = 1; i <= 5; ++i) AddDump("20250101-12000" + std::to_string(i));
  Offer(kCrashReportDontSend);
  ASSERT_EQ(questions_.size(), 1u);
  const Question& q = questions_[0];
  EXPECT_EQ(q.flags, sdl::kMessageBoxInformation | sdl::kMessageBoxButtonsLeftToRight);
  EXPECT_EQ(q.title, "Halvane crash report");
  EXPECT_EQ(q.text,
            "Halvane closed unexpectedly last time.\n\nSend the crash report to the upstream Halvane developer "
            "(Tavrel)? It holds the crash dump (the game's memory state when it stopped) and hv.log (the game's "
            "log: settings, GPU and what happened). Nothing else is sent.");
  // Fatal, because the lines below index the three buttons.
  ASSERT_EQ(q.buttons.size(), 3u);
  EXPECT_EQ(q.buttons[0].text, "Send");
  EXPECT_EQ(q.buttons[0].id, 1);
  // Return sends and Escape declines. The button that sends always has no key of its own, so that
  // lasting choice takes a deliberate click.
  EXPECT_EQ(q.buttons[0].flags, sdl::kButtonReturnDefault);
  EXPECT_EQ(q.buttons[1].text, "Always send");
  EXPECT_EQ(q.buttons[1].id, 2);
  EXPECT_EQ(q.buttons[1].flags, 0u);
  EXPECT_EQ(q.buttons[2].text, "Don't send");
  EXPECT_EQ(q.buttons[2].id, 0);
  EXPECT_EQ(q.buttons[2].flags, sdl::kButtonEscapeDefault);
  // The two older dumps, beyond the three of this start, are declined too.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(fs::exists(dir_ / ("hv-crash-dev-20250101-12000" + std::to_string(i) + ".skip"))) << i;
  }
  EXPECT_TRUE(log.Contains("info  crash report: 5 declined"));
  EXPECT_TRUE(server_.Requests().empty());

  // This answer would send whatever is still pending, so the lack of a question and of a request
  // shows that the markers alone keep the dumps out.
  Offer(kCrashReportSend);
  EXPECT_EQ(questions_.size(), 1u) << "nothing is left to ask about";
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(fs::exists(dir_ / "crash-reports.txt"));
}

// Builds of another revision sort elsewhere by name; the newest dumps by
// their stamps are the ones sent, oldest first.
TEST_F(CrashReportsTest, NewestDumpsByTheirStampsAreOffered) {
  // By name the a1 builds come before the b2 ones; by stamp the three newest are those of 3, 4 and
  // 5 January, from both builds. Sorting by name would pick or order them wrongly.
  AddDump("20250101-120000", "MDMP dump", "b2");
  AddDump("20250102-120000", "MDMP dump", "b2");
  AddDump("20250103-120000", "MDMP dump", "a1");
  AddDump("20250104-120000", "MDMP dump", "a1");
  AddDump("20250105-120000-hang", "MDMP dump", "b2");
  Offer(kCrashReportSend);
  EXPECT_EQ(SentNames(),
            (std::vector<std::string>{"hv-crash-a1-20250103-120000.dmp", "hv-crash-a1-20250104-120000.dmp",
                                      "hv-crash-b2-20250105-120000-hang.dmp"}));
  // The two older dumps are not sent, so they must not carry a marker that says so.
  EXPECT_FALSE(fs::exists(dir_ / "hv-crash-b2-20250101-120000.sent"));
  EXPECT_FALSE(fs::exists(dir_ / "hv-crash-b2-20250102-120000.sent"));
}

TEST_F(CrashReportsTest, AlwaysSendIsRemembered) {
  test::LogCapture log;
  AddDump("20250101-120000");
  Offer(kCrashReportAlwaysSend);
  // The choice is kept as a small text file beside the dumps, so a new process finds it again.
  EXPECT_EQ(test::ReadFileText(dir_ / "crash-reports.txt"), "always\n");
  EXPECT_TRUE(log.Contains("info  crash report: sending 1"));
  EXPECT_TRUE(log.Contains("info  crash report: hv-crash-dev-20250101-120000.dmp sent"));
  EXPECT_TRUE(fs::exists(dir_ / "hv-crash-dev-20250101-120000.sent"));

  // The next start sends without asking, even when it may not ask.
  AddDump("20250102-120000");
  // No answer is available and asking is not allowed, so only the stored choice can start this
  // upload.
  Offer(std::nullopt, false);
  EXPECT_EQ(questions_.size(), 1u);
  // The server's list covers both offers. The first dump appears once, which shows that its marker
  // kept it from being sent again.
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"hv-crash-dev-20250101-120000.dmp",
                                                    "hv-crash-dev-20250102-120000.dmp"}));
}

TEST_F(CrashReportsTest, OldAndMarkedDumpsAreNeverOffered) {
  test::LogCapture log;
  // Only the write time is moved back by 15 days; the name stays like that of the other dumps.
  fs::last_write_time(AddDump("20250101-120000"), fs::file_time_type::clock::now() - std::chrono::hours(15 * 24));
  WriteReportMarker(SentMarkerOf(AddDump("20250102-120000")));
  WriteReportMarker(SkipMarkerOf(AddDump("20250103-120000")));
  Offer(kCrashReportSend);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(server_.Requests().empty());
  // With nothing to offer, the start stays silent in the log too.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CrashReportsTest, NoChoiceChangesNothing) {
  AddDump("20250101-120000");
  struct Case {
    const char* name;
    std::optional<int> answer;
    bool ask;
    std::size_t questions;
  };
  const Case cases[] = {
      {"the box cannot be shown", std::nullopt, true, 1},
      {"the box was closed", -1, true, 1},
      {"asking is not allowed", kCrashReportSend, false, 0},
  };
  for (const Case& c : cases) {
    // The questions of the case before must go, as each case counts its own. The dump is shared by
    // the cases, which works only because none of them marks it.
    questions_.clear();
    Offer(c.answer, c.ask);
    EXPECT_EQ(questions_.size(), c.questions) << c.name;
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ListCrashDumps(dir_.path()).size(), 1u);
  // The dump is the only entry left in the folder: no marker was written and no choice was stored.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(CrashReportsTest, UploadThatCannotStartLeavesTheDumpsPending) {
  test::LogCapture log;
  const fs::path dump = AddDump("20250101-120000");
  CrashReportHooks hooks;
  hooks.service = service_;
  hooks.box = [](auto&&...) { return std::optional<int>(kCrashReportSend); };
  hooks.startUpload = [](std::function<void()>) {
    // The kind of exception std::thread throws when the system has no thread to give.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  OfferCrashReports(dir_.path(), "1.1.3", true, hooks);
  const std::vector<std::string> warnings = log.Lines("warn");
  ASSERT_EQ(warnings.size(), 1u);
  // Only the start of the line is compared, since the system's own wording for the error code
  // follows it.
  EXPECT_EQ(warnings[0].rfind("crash report: the upload could not start: no thread", 0), 0u) << warnings[0];
  EXPECT_TRUE(IsPendingDump(dump));
}

// A post that runs out of memory for the first dump, as building the form
// of one near the size limit can, and is accepted for the others.
net::Response PostOutOfMemoryForTheFirst(const std::string&, const std::vector<net::FormPart>& parts, std::int32_t) {
  // The dump is the first part of the form, so its file name tells which upload this is.
  if (parts.at(0).filename == "hv-crash-dev-20250101-120000.dmp") throw std::bad_alloc();
  net::Response response;
  response.ok = true;
  response.status = 200;
  return response;
}

// The upload runs on a thread of its own, where an exception would end the
// game: the dump that threw stays pending and the next one is still sent.
TEST_F(CrashReportsTest, ExceptionOnTheUploadThreadLeavesThatDumpPending) {
  test::LogCapture log;
  const fs::path first = AddDump("20250101-120000");
  const fs::path second = AddDump("20250101-120001");
  CrashReportHooks hooks;
  hooks.service = service_;
  hooks.box = [](auto&&...) { return std::optional<int>(kCrashReportSend); };
  // The check sits around the upload itself: the exception must be caught inside it, for each
  // dump, and not by the code that starts it.
  hooks.startUpload = [](std::function<void()> upload) { EXPECT_NO_THROW(upload()); };
  // Takes the place of the network, so this test does not depend on what the server answers.
  hooks.post = PostOutOfMemoryForTheFirst;
  OfferCrashReports(dir_.path(), "1.1.3", true, hooks);
  // The whole log is compared, which also fixes the order: the failure of the first dump is
  // reported before the second is sent.
  EXPECT_EQ(log.LevelLines(),
            (std::vector<std::string>{
                "info crash report: sending 2",
                "warn crash report: hv-crash-dev-20250101-120000.dmp not sent (std::bad_alloc), tried again at the "
                "next start",
                "info crash report: hv-crash-dev-20250101-120001.dmp sent"}));
  EXPECT_TRUE(IsPendingDump(first));
  EXPECT_TRUE(fs::exists(SentMarkerOf(second)));
}

TEST_F(CrashReportsTest, NothingOfferedWithoutAService) {
  AddDump("20250101-120000");
  // Only the host is replaced; project and key stay. That is enough to keep the question from
  // being asked at all, although the box would have answered with Send.
  service_ = {"", "42", kKey};
  Offer(kCrashReportSend);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(server_.Requests().empty());
}

// The form, written out by hand.
std::string FormPartText(const std::string& name, const std::string& filename, const std::string& type,
                         const std::string& data) {
  std::string text = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  // The type line belongs to parts with a file name only. A part without one, such as the sentry
  // part, goes from its name straight to the blank line, and the type given is ignored.
  if (!filename.empty()) text += "; filename=\"" + filename + "\"\r\nContent-Type: " + type;
  return text + "\r\n\r\n" + data + "\r\n";
}

TEST_F(CrashReportsTest, UploadFormByteForByte) {
  const std::string name = "hv-crash-dev-20250101-120000.dmp";
  // The length is stated because the data holds a zero byte, at which a plain C string would end.
  // The bytes 00, 01 and ff must arrive unchanged.
  const fs::path dump = AddDump("20250101-120000", std::string("MDMP\0\x01\xff", 7));
  // A log longer than 4 MiB: only its end is sent.
  std::string log = "[    0.001] info  hv-port version 1.1.2 (linux), Vantry Engine\n"
                    "[    0.002] info  crash reporting: build dev, dumps to /data\n";
  // The padding pushes the first two lines out of the part that is sent. The release in the form
  // still has to be 1.1.2, so version and build are read from the start of the log and not from
  // the end that goes out.
  log += std::string(4194304, 'x') + "\n[    3.000] info  third party: RTSS (a\"b.dll), RTSS (c.dll)\n";
  log += "[    9.000] error crash: abort(), dump /data/" + name + "\n";
  test::WriteFileText(CrashLogOf(dump), log);

  // Called directly, without an offer, so no question and no limit on the number of dumps comes
  // into play.
  UploadCrashDumps({dump}, "1.1.3", service_);
  const std::vector<test::ServedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, std::string("/api/42/minidump/?sentry_key=") + kKey);
  EXPECT_EQ(requests[0].contentType, "multipart/form-data; boundary=" + kBoundary);
  // The release is the version that crashed, from the log, and uploader_version is the one sending
  // now. The third-party tag holds each name once without its module, so two RTSS entries become
  // one, while extra keeps the full text with the quote escaped for JSON.
  const std::string expected =
      FormPartText("upload_file_minidump", name, "application/octet-stream", std::string("MDMP\0\x01\xff", 7)) +
      FormPartText("hv.log", "hv.log", "text/plain", log.substr(log.size() - 4194304)) +
      FormPartText("sentry", "", "",
                   R"({"release":"hv-port@1.1.2","tags":{"build":"dev","uploader_version":"1.1.3","os":"linux",)"
                   R"j("third_party":"RTSS"},"extra":{"third_party":"RTSS (a\"b.dll), RTSS (c.dll)"}})j") +
      "--" + kBoundary + "--\r\n";
  // Compared inside EXPECT_TRUE, so a mismatch reports only false and does not print two bodies of
  // more than 4 MiB.
  EXPECT_TRUE(server_.Body(requests[0]) == expected);
  EXPECT_TRUE(fs::exists(SentMarkerOf(dump)));
}

TEST_F(CrashReportsTest, LogOfAnotherRunIsNotSent) {
  const fs::path dump = AddDump("20250101-120000-hang");
  // The log belongs to another build: no log part, no version, no third party.
  test::WriteFileText(CrashLogOf(dump), "hv-port version 1.1.2 (linux)\ncrash reporting: build b7x, dumps to .\n"
                                        "third party: none\nhang: dump hv-crash-dev-20250101-120000-hang.dmp\n");
  UploadCrashDumps({dump}, "1.1.3", service_);
  const std::vector<test::ServedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // With no usable log the release is unknown, and the build is taken from the dump's file name.
  const std::string expected =
      FormPartText("upload_file_minidump", "hv-crash-dev-20250101-120000-hang.dmp", "application/octet-stream",
                   "MDMP dump") +
      FormPartText("sentry", "", "",
                   R"({"release":"hv-port@unknown","tags":{"build":"dev","uploader_version":"1.1.3","os":"linux"}})") +
      "--" + kBoundary + "--\r\n";
  EXPECT_EQ(server_.Body(requests[0]), expected);
}

TEST_F(CrashReportsTest, AnswersOfTheService) {
  struct Case {
    const char* name;
    int status;
    bool reachable;
    std::string line;
    bool sent;
  };
  // Both 200 and 202 count as accepted. In the last case the status plays no part, as the upload
  // goes to a closed port and never reaches the server.
  const Case cases[] = {
      {"accepted", 200, true, "info crash report: {} sent", true},
      {"accepted with 202", 202, true, "info crash report: {} sent", true},
      {"too many", 429, true, "warn crash report: {} not sent (429), tried again at the next start", false},
      {"no answer", 200, false, "warn crash report: {} not sent (no answer), tried again at the next start", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new capture for each case, so that the comparison below sees the lines of this upload
    // alone.
    test::LogCapture log;
    // The counter gives each case a dump with a name of its own, so a marker left by an earlier
    // case cannot affect it.
    const fs::path dump = AddDump("20250101-12000" + std::to_string(n++));
    server_.SetApiStatus(c.status);
    CrashReportService service = service_;
    if (!c.reachable) service.host = "127.0.0.1:" + std::to_string(test::ClosedPort());
    UploadCrashDumps({dump}, "1.1.3", service);
    std::string line = c.line;
    line.replace(line.find("{}"), 2, dump.filename().string());
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{line}) << c.name;
    EXPECT_EQ(fs::exists(SentMarkerOf(dump)), c.sent) << c.name;
  }
}

TEST_F(CrashReportsTest, OversizedDumpIsNeverSent) {
  test::LogCapture log;
  const fs::path dump = AddDump("20250101-120000");
  // Sets the length without writing data, so the file takes hardly any disk space where sparse
  // files are supported.
  fs::resize_file(dump, 300ull * 1024 * 1024);  // sparse
  // Stands for two starts of the game. The dump gets no marker, so it stays pending and the same
  // warning is logged each time.
  for (int start = 0; start < 2; ++start) UploadCrashDumps({dump}, "1.1.3", service_);
  const std::string line =
      "warn crash report: hv-crash-dev-20250101-120000.dmp exceeds the upload limit, not truncated";
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{line, line}));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(IsPendingDump(dump));
}

}  // namespace
}  // namespace hv
