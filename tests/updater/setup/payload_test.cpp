/*
 * Checks that an installer payload is indexed, totalled and extracted as its layout promises, and
 * that damaged ones are refused with an exact message. Tests build payloads through the fixture's
 * Write, usually keep the bytes in a string, and hand them to ReadPayloadIndex, PayloadTotalSize
 * or ExtractPayload. ExtractResult folds success and failure into one text, so a table of cases
 * can compare either. Logging, cancelling and progress go through global hooks, which the fixture
 * clears after each test. The last tests cover a write that fails midway and the step after
 * extraction, where staged files are swapped into an install folder.
 */
#include "updater/setup/payload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/updater/setup_payload.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/staged_apply.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using test::PayloadFile;
using test::PayloadPlan;
using test::WrittenPayload;

// The pointer is good only while the string lives and stays unchanged. Callers pass the size
// beside it, because payload bytes contain zeros and cannot be measured as a C string.
const std::uint8_t* Bytes(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// Bytes that deflate to about a third: words from a small list, seeded.
std::string ProgramLikeBytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"vkCmdDraw ", "\x00\x00\x00\x01", "shader ", "\xff\xfe", "main", "\n\t"};
  std::string out;
  // The state must not be zero, or the xorshift steps below would yield zero for ever; the added 1
  // makes seed 0 start at 1. The same seed gives the same bytes, so a failure can be repeated.
  std::uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += kWords[x % 6];
    // This byte makes the output grow in each round, whatever word was picked, so the loop ends.
    out.push_back(static_cast<char>(x >> 24));
  }
  // The last word may overshoot; tests rely on the exact size, for example in their totals.
  out.resize(size);
  return out;
}

// Every regular file below `folder`: relative path -> content.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives the same empty map as an empty one, so tests that care whether a folder
  // was made ask fs::exists as well.
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::ReadFileText(entry.path());
  }
  return files;
}

// Passed to ExtractPayload as its hash function. The result is compared with the digest in the
// payload as text, so letter case matters: an upper-case digest is refused.
std::string Hash(const fs::path& file) { return HashWholeFile(file); }

// Fixture with a scratch folder, payload writers and a clean set of hooks for each test.
// Extractions go into separate subfolders of the scratch folder, so one case never sees another's
// files.
class Payload : public ::testing::Test {
 protected:
  void TearDown() override {
    // The hooks outlive a test, while the lambdas put in them capture its locals by reference.
    // Clearing them here also covers a test that an ASSERT ended early.
    LogHook = nullptr;
    CancelHook = nullptr;
    ProgressHook = nullptr;
    BeginProgress(0);
  }

  WrittenPayload Write(const PayloadPlan& plan) {
    std::optional<WrittenPayload> written = test::WriteSetupPayload(dir.path(), plan);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so needs a void
    // function. After a failure the caller goes on with an empty payload.
    EXPECT_TRUE(written.has_value());
    return written.value_or(WrittenPayload{});
  }
  WrittenPayload Write(const std::vector<PayloadFile>& files) {
    PayloadPlan plan;
    plan.files = files;
    return Write(plan);
  }

  // The error of extracting into a fresh folder, or "ok <count>".
  std::string ExtractResult(const std::string& payload, const fs::path& into, const PayloadFilter& filter = {}) {
    try {
      // The count is that of the files written, not of the entries in the payload: a filter that
      // rejects everything gives "ok 0".
      return "ok " + std::to_string(ExtractPayload(Bytes(payload), payload.size(), into, Hash, filter).size());
    } catch (const std::runtime_error& e) {
      // File system errors derive from runtime_error too, so their text comes back here and fails
      // the comparison instead of ending the test with an exception.
      return e.what();
    }
  }

  test::ScratchDir dir;
};

TEST_F(Payload, IndexAndTotalReadEveryHeaderOrSayWhy) {
  const std::vector<PayloadFile> files = {{"hv.exe", "program"}, {"shaders/a.spv", ProgramLikeBytes(5000, 1)}};
  const WrittenPayload good = Write(files);
  ASSERT_EQ(good.places.size(), 2u);
  const test::PayloadPlace& second = good.places[1];

  PayloadPlan otherMagic;
  otherMagic.files = files;
  otherMagic.magic = "HVSETUP2";
  PayloadPlan tooMany;
  tooMany.files = files;
  tooMany.count = 10001;
  // Magic and count take 8 + 4 = 12 bytes, so 13 leaves a single byte of the first entry. A reader
  // that went on to the entries would report truncation instead of the count.
  tooMany.keep = 13;  // the first entry cut short: the count is refused before it is read
  PayloadPlan mostAllowed;
  mostAllowed.files = files;
  // The largest count that is accepted. Only two entries follow, so the reader gets past the count
  // and fails as truncated, which tells this case from 10001.
  mostAllowed.count = 10000;
  PayloadPlan oneMoreCounted;
  oneMoreCounted.files = files;
  oneMoreCounted.count = 3;
  PayloadPlan trailing;
  trailing.files = files;
  trailing.trailing = "x";
  PayloadPlan huge;
  huge.files = {{"hv.exe", "program"}, {"big.pak", "tiny"}};
  // Only the declared size is huge; the stream still holds "tiny". Reading the index and adding up
  // the total accept such a size, while extraction refuses it.
  huge.files[1].size = kMaxPayloadFileSize + 1;

  const std::string truncated = "Truncated installer payload.";
  const std::string badSize = "Invalid payload size.";
  // The contents are "program" with 7 bytes and the shader with 5000, so 5007. The total does not
  // look past the last entry, which is why a trailing byte fails the index but not the total.
  const std::uint64_t goodTotal = 7 + 5000;
  struct Case {
    std::string label;
    std::string payload;
    std::string index;  // the reader's error, or "" for success
    std::string total;  // the total's error, or its value
  };
  std::vector<Case> cases = {
      {"empty", "", truncated, truncated},
      {"magic alone", good.bytes.substr(0, 8), truncated, truncated},
      {"9 bytes", good.bytes.substr(0, 9), truncated, truncated},
      {"11 bytes", good.bytes.substr(0, 11), truncated, truncated},
      {"other magic", Write(otherMagic).bytes, "Invalid installer payload.", "Invalid installer payload."},
      {"no entries", Write(std::vector<PayloadFile>{}).bytes, "", "0"},
      {"10001 entries", Write(tooMany).bytes, "Invalid payload count.", "Invalid payload count."},
      {"10000 entries", Write(mostAllowed).bytes, truncated, truncated},
      {"one entry more counted", Write(oneMoreCounted).bytes, truncated, truncated},
      {"stream past the end", good.bytes.substr(0, good.bytes.size() - 1), badSize, badSize},
      {"no stream at all", good.bytes.substr(0, second.data), badSize, badSize},
      {"trailing byte", Write(trailing).bytes, "Unexpected payload data.", std::to_string(goodTotal)},
      {"good", good.bytes, "", std::to_string(goodTotal)},
      {"above 512 MiB", Write(huge).bytes, "", std::to_string(7 + kMaxPayloadFileSize + 1)},
  };
  // The second entry's header cut anywhere before its 80 fixed bytes end.
  for (std::uint64_t keep = second.header; keep < second.data; ++keep) {
    cases.push_back({"cut at " + std::to_string(keep), good.bytes.substr(0, keep), truncated, truncated});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(c.payload), c.payload.size());
      // Reached only when nothing was thrown, so a case that names an error fails here.
      EXPECT_EQ(c.index, "");
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.index);
    }
    try {
      EXPECT_EQ(std::to_string(PayloadTotalSize(Bytes(c.payload), c.payload.size())), c.total);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.total);
    }
  }

  // The index holds the headers as written.
  const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(good.bytes), good.bytes.size());
  ASSERT_EQ(index.size(), 2u);
  for (std::size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i].path, good.places[i].name);
    EXPECT_EQ(index[i].size, good.places[i].size);
    EXPECT_EQ(index[i].sha256, good.places[i].sha256);
  }
  const WrittenPayload big = Write(huge);
  EXPECT_EQ(ReadPayloadIndex(Bytes(big.bytes), big.bytes.size()).at(1).size, kMaxPayloadFileSize + 1);
}

TEST_F(Payload, ExtractsEveryFileAsWrittenAndListsIt) {
  std::vector<PayloadFile> files = {
      {"hv.exe", ProgramLikeBytes(70000, 2)},
      {"empty.txt", ""},
      {"shaders\\a.spv", "spirv a"},  // a backslash separates folders too
      {"voice/en-us/mdef", ProgramLikeBytes(3 * 1048576 + 17, 3)},  // several output rounds
      {"stored.bin", ProgramLikeBytes(4000, 4)},
      {"best.bin", ProgramLikeBytes(4000, 5)},
  };
  // Level 0 stores the data and 9 packs it hardest; the extracted result must not depend on how
  // the stream was packed.
  files[4].level = 0;
  files[5].level = 9;
  const WrittenPayload payload = Write(files);
  const fs::path out = dir / "staging";

  const std::vector<InstalledFile> written = ExtractPayload(Bytes(payload.bytes), payload.bytes.size(), out, Hash);
  const std::vector<std::string> paths = {"hv.exe",           "empty.txt",  "shaders/a.spv",
                                          "voice/en-us/mdef", "stored.bin", "best.bin"};
  ASSERT_EQ(written.size(), files.size());
  std::map<std::string, std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(written[i].path, paths[i]);
    EXPECT_EQ(written[i].sha256, payload.places[i].sha256);
    expected[paths[i]] = files[i].data;
  }
  // Comparing the whole map also catches files that should not be there, such as leftovers of the
  // extraction.
  EXPECT_EQ(FilesBelow(out), expected);
  EXPECT_TRUE(fs::is_directory(out / "shaders"));
}

// A payload written out byte by byte from the layout: "hi" as a stored
// deflate block, then an empty file.
TEST_F(Payload, ReadsAPayloadMadeByHand) {
  // Built without the payload writer, so a mistake shared by writer and reader would show. Each
  // piece with zero bytes is given its length, since a plain literal would end at the first zero.
  // The literals are split because a hex escape takes in every hex digit after it: "\x00" followed
  // directly by "e" would be read as one escape.
  const std::string payload = std::string("HVSETUP1\x02\x00\x00\x00", 12) +
                              std::string("\x02\x00" "hi" "\x02\x00\x00\x00\x00\x00\x00\x00" "\x0d\x00\x00\x00\x00\x00\x00\x00", 20) +
                              "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4" +
                              std::string("\x78\x01\x01\x02\x00\xfd\xff" "hi" "\x01\x3b\x00\xd2", 13) +
                              std::string("\x01\x00" "e" "\x00\x00\x00\x00\x00\x00\x00\x00" "\x08\x00\x00\x00\x00\x00\x00\x00", 19) +
                              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" +
                              std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(payload), payload.size());
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].path, "hi");
  EXPECT_EQ(index[0].size, 2u);
  EXPECT_EQ(index[1].path, "e");
  EXPECT_EQ(PayloadTotalSize(Bytes(payload), payload.size()), 2u);
  const std::vector<InstalledFile> written = ExtractPayload(Bytes(payload), payload.size(), dir / "out", Hash);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(FilesBelow(dir / "out"), (std::map<std::string, std::string>{{"hi", "hi"}, {"e", ""}}));
}

// Each bad entry stands between a good one and one that must not be reached. Extraction therefore
// works entry by entry: it stops at the first defect and does not undo the files already written.
TEST_F(Payload, RefusesBadNamesAndStreamsAtTheEntryAndKeepsWhatCameBefore) {
  const std::string dataFolder = "The installer payload cannot contain files under data/.";
  const std::string unsafe = "Unsafe payload path.";
  const std::string inflateFailed = "Installer payload decompression failed.";
  const std::string integrity = "Installer payload integrity check failed.";
  struct Case {
    PayloadFile bad;
    std::string error;
  };
  // The names in the first group count as the data folder despite letter case, a backslash, or a
  // dot or space at the end, which Windows drops from names. The "FIRST" case shows that
  // duplicates are found without regard to case as well.
  std::vector<Case> cases = {
      {{"data/hv.ini", "x"}, dataFolder},
      {{"DATA\\x", "x"}, dataFolder},
      {{"data./x", "x"}, dataFolder},
      {{"data /x", "x"}, dataFolder},
      {{"../x", "x"}, unsafe},
      {{"C:x", "x"}, unsafe},
      {{"/x", "x"}, unsafe},
      {{"a:b", "x"}, unsafe},
      {{"first", "again"}, "Duplicate payload path."},
      {{"FIRST", "again"}, "Duplicate payload path."},
      {{"one-more", "abcdef", PayloadFile::Digest::kRight, -1}, inflateFailed},
      {{"one-less", "abcdef", PayloadFile::Digest::kRight, 1}, inflateFailed},
      {{"wrong", "abcdef", PayloadFile::Digest::kWrong}, integrity},
      {{"upper", "abcdef", PayloadFile::Digest::kUpper}, integrity},
      {{"big", "x", PayloadFile::Digest::kRight, 0, kMaxPayloadFileSize + 1}, "Invalid payload size."},
      // At the limit the size passes; the stream then falls short of it.
      {{"limit", "x", PayloadFile::Digest::kRight, 0, kMaxPayloadFileSize}, inflateFailed},
  };
  PayloadFile tail{"tail", "abcdef"};
  tail.streamTail = "!";  // input left after the stream's end
  cases.push_back({tail, inflateFailed});
  PayloadFile cut{"cut", "abcdef"};
  // A stream that lacks its end is refused even though the declared size is right.
  cut.streamCut = 1;
  cases.push_back({cut, inflateFailed});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad.name);
    // Folders are numbered, because the bad names repeat and some hold separators or "..".
    const fs::path out = dir / ("out" + std::to_string(n++));
    const WrittenPayload payload = Write({{"first", "first file"}, c.bad, {"after", "never written"}});
    EXPECT_EQ(ExtractResult(payload.bytes, out), c.error);
    const std::map<std::string, std::string> files = FilesBelow(out);
    EXPECT_EQ(files.at("first"), "first file");
    EXPECT_EQ(files.count("after"), 0u);
    // The size is refused before the output file is opened, so only "first" exists. For the other
    // cases the number of files is left open.
    if (c.bad.name == "big") {
      EXPECT_EQ(files.size(), 1u) << "the refused entry's file was made";
    }
  }
}

// A line is logged when the top folder differs from that of the entry before. The second case
// comes back to shaders after hv.exe and so logs it twice, while voice/en-us/mdef and
// voice/cmudict share one line because only the first folder counts.
TEST_F(Payload, ReportsEachRunOfAFolderOnce) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"hv.exe", "hv-updater.exe"}, {"Extracting program files..."}},
      {{"shaders/a.spv", "shaders/b.spv", "hv.exe", "shaders\\c.spv"},
       {"Extracting shaders...", "Extracting program files...", "Extracting shaders..."}},
      {{"voice/en-us/mdef", "voice/cmudict", "hv.exe"}, {"Extracting voice...", "Extracting program files..."}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<PayloadFile> files;
    for (const std::string& name : c.names) files.push_back({name, "content of " + name});
    const WrittenPayload payload = Write(files);
    std::vector<std::string> lines;
    LogHook = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(ExtractResult(payload.bytes, dir / ("out" + std::to_string(n++))), "ok " + std::to_string(files.size()));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(Payload, AFilterChoosesFilesButTheWholePayloadIsChecked) {
  const std::vector<PayloadFile> files = {{"hv.exe", "program"}, {"shaders\\a.spv", "a"}, {"shaders/b.spv", "b"}};
  const WrittenPayload payload = Write(files);
  std::vector<std::string> asked;
  // Rejects everything and records what it was asked, which shows that each entry is offered once
  // and in payload order.
  const PayloadFilter none = [&](const std::string& name) {
    asked.push_back(name);
    return false;
  };
  EXPECT_EQ(ExtractResult(payload.bytes, dir / "none", none), "ok 0");
  EXPECT_EQ(asked, (std::vector<std::string>{"hv.exe", "shaders\\a.spv", "shaders/b.spv"}));  // names as stored
  EXPECT_FALSE(fs::exists(dir / "none"));

  // Must spell the name with the backslash, since filters see it as stored; only the resulting
  // path has "/".
  const PayloadFilter some = [](const std::string& name) { return name == "shaders\\a.spv"; };
  const std::vector<InstalledFile> written =
      ExtractPayload(Bytes(payload.bytes), payload.bytes.size(), dir / "some", Hash, some);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].path, "shaders/a.spv");
  EXPECT_EQ(FilesBelow(dir / "some"), (std::map<std::string, std::string>{{"shaders/a.spv", "a"}}));

  // Defects after rejected entries still count.
  PayloadPlan trailing;
  trailing.files = files;
  trailing.trailing = "x";
  EXPECT_EQ(ExtractResult(Write(trailing).bytes, dir / "trailing", none), "Unexpected payload data.");
  PayloadPlan huge;
  huge.files = files;
  // The filter rejects this entry, yet its declared size is still checked.
  huge.files.push_back({"big", "x", PayloadFile::Digest::kRight, 0, kMaxPayloadFileSize + 1});
  EXPECT_EQ(ExtractResult(Write(huge).bytes, dir / "huge", none), "Invalid payload size.");
  PayloadPlan cut;
  cut.files = files;
  // Takes one byte off the last stream, so the failure lies in an entry the filter does not want.
  cut.keep = payload.bytes.size() - 1;
  EXPECT_EQ(ExtractResult(Write(cut).bytes, dir / "cut", none), "Invalid payload size.");
  EXPECT_FALSE(fs::exists(dir / "trailing"));
  EXPECT_FALSE(fs::exists(dir / "huge"));
}

TEST_F(Payload, CancelsAtEveryQuestionAndCountsProgressUpToTheTotal) {
  const std::vector<PayloadFile> files = {
      {"hv.exe", ProgramLikeBytes(2 * 1048576 + 5, 6)}, {"a", "a"}, {"b/c", ProgramLikeBytes(1048576, 7)}};
  const WrittenPayload payload = Write(files);
  const std::uint64_t total = PayloadTotalSize(Bytes(payload.bytes), payload.bytes.size());

  // A first run that never cancels counts the questions; the loop below then cancels at each of
  // them in turn. This needs the same payload to ask equally often in each run.
  int questions = 0;
  CancelHook = [&] {
    ++questions;
    return false;
  };
  ASSERT_EQ(ExtractResult(payload.bytes, dir / "counted"), "ok 3");
  const int asked = questions;
  EXPECT_GE(asked, 3 + 3);  // before each entry and after each round of at least one per entry

  for (int k = 1; k <= asked; ++k) {
    SCOPED_TRACE(k);
    int question = 0;
    // Says yes only at question k. If the extraction missed that answer and asked again, it would
    // be told to go on, and the count would pass k.
    CancelHook = [&] { return ++question == k; };
    EXPECT_EQ(ExtractResult(payload.bytes, dir / ("cancel" + std::to_string(k))), "Installation cancelled.");
    EXPECT_EQ(question, k) << "asked again after the cancel";
  }
  CancelHook = nullptr;

  // The step total may equal the payload, be smaller or be zero. With 3145734 bytes in all, half
  // is 1572867, so the extraction handles more bytes than announced and the count has to stop at
  // the total.
  for (const std::uint64_t stepTotal : {total, total / 2, std::uint64_t{0}}) {
    SCOPED_TRACE(stepTotal);
    BeginProgress(stepTotal);
    std::vector<std::uint64_t> reports;
    bool sound = true;
    ProgressHook = [&](std::uint64_t done, std::uint64_t reportedTotal) {
      // Each report must carry the announced total, stay within it and be higher than the one
      // before, so reaching the cap is reported once and not repeated.
      if (reportedTotal != stepTotal || done > stepTotal || (!reports.empty() && done <= reports.back())) {
        sound = false;
      }
      reports.push_back(done);
    };
    ASSERT_EQ(ExtractResult(payload.bytes, dir / ("progress" + std::to_string(stepTotal))), "ok 3");
    EXPECT_TRUE(sound);
    EXPECT_EQ(ProgressDone.load(), stepTotal);
    // With a total of zero the hook must not be called at all; with the others it must be called
    // at least once.
    EXPECT_EQ(reports.empty(), stepTotal == 0);
    ProgressHook = nullptr;
  }
}

// Files may grow to at most `bytes` while the object lives; a write past
// that fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Comes before the limit is lowered, because the default action of SIGXFSZ ends the process.
    // The destructor goes the other way round and lifts the limit first.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit changes. The hard limit stays, so an unprivileged process can raise the
    // soft one again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(Payload, AFileThatCannotBeWrittenWholeIsAWriteFailure) {
  // Written before the limit applies, so that the payload itself is not cut. Of its files, "small"
  // fits under 100000 bytes and "large" with 300000 does not.
  const WrittenPayload payload = Write({{"small", "fits"}, {"large", ProgramLikeBytes(300000, 8)}});
  std::string result;
  {
    FileSizeLimit limit(100000);
    result = ExtractResult(payload.bytes, dir / "out");
  }
  EXPECT_EQ(result, "Could not write installation files.");
  EXPECT_EQ(test::ReadFileText(dir / "out" / "small"), "fits");
}

// The extraction folds letter case ("a/y" after "A/x" lands in A/), and
// the swap finds each staged file where the extraction put it.
TEST_F(Payload, NamesTheExtractionFoldedAreSwappedInWhereTheyLanded) {
  const WrittenPayload payload = Write(std::vector<PayloadFile>{{"A/x", "first"}, {"a/y", "second"}});
  const fs::path staging = dir / "staging";
  const std::vector<InstalledFile> written = ExtractPayload(Bytes(payload.bytes), payload.bytes.size(), staging, Hash);
  // "a/y" joins the existing folder A even on a file system that tells the two apart.
  ASSERT_EQ(FilesBelow(staging), (std::map<std::string, std::string>{{"A/x", "first"}, {"A/y", "second"}}));

  const fs::path install = dir / "install";
  fs::create_directories(install);
  ApplyOutcome outcome;
  ApplyStagedFiles(outcome, staging, install, written, {}, InspectInstallFolder(install), dir / "backup", -1, nullptr,
                   {}, {}, {});
  // The install folder starts out empty, so both files count as added and none as replaced.
  EXPECT_EQ(outcome.added, 2);
  // Looked up without regard to case, so the test does not depend on which spelling the folder
  // gets in the installation.
  EXPECT_EQ(test::ReadFileText(ResolveExistingCaseInsensitive(install, "A/x")), "first");
  EXPECT_EQ(test::ReadFileText(ResolveExistingCaseInsensitive(install, "a/y")), "second");
  // The staged files are moved out, not copied. Empty folders may remain, since FilesBelow lists
  // regular files only.
  EXPECT_TRUE(FilesBelow(staging).empty());
}

}  // namespace
}  // namespace hv::setup
