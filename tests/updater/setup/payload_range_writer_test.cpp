/*
 * Feeds byte ranges of a package to PayloadRangeWriter and compares the files it writes, its state
 * and its error text with what is expected. A test packs files into a payload, turns the chosen
 * entries into manifest records with package offsets, and hands the writer pointers to those
 * records, which must therefore outlive it. Feed then cuts the range into pieces, because the
 * result must not depend on where the cuts fall. Progress is global state, which the fixture
 * resets after each test. The last test takes the payload extractor's output from a real setup
 * program as the measure.
 */
#include "updater/setup/payload_range_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/updater/setup_payload.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload.h"
#include "updater/setup/setup_package.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using test::PayloadFile;
using test::WrittenPayload;

// A view of the string's own bytes, without a copy: the string must stay alive and unchanged while
// the pointer is in use.
const std::uint8_t* Bytes(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// Repeatable data from a xorshift generator, the same for the same seed. The added 7 keeps the
// state from being zero for seed 0, and a zero state would stay zero for good.
std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 7;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Runs of few values, so the streams deflate to several blocks.
    out[i] = static_cast<char>((x >> 28) + 'a');
  }
  return out;
}

// Maps relative path to content, so two folders can be compared as a whole. A missing folder gives
// an empty map, and folders without files leave no trace.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::ReadFileText(entry.path());
  }
  return files;
}

// Manifest records of the chosen entries of a payload that lies at `base`
// in the package.
std::vector<update::FileEntry> Records(const WrittenPayload& payload, std::uint64_t base,
                                       const std::vector<std::size_t>& chosen) {
  std::vector<update::FileEntry> records;
  for (const std::size_t i : chosen) {
    const test::PayloadPlace& place = payload.places.at(i);
    // place.data counts from the start of the payload, while the record's offset counts from the
    // start of the package. With a base of 1000, data at 40 is recorded at 1040.
    records.push_back({place.name, place.size, place.sha256, base + place.data, place.packed});
  }
  return records;
}

// The pointers refer to the elements of the vector passed in, so it must neither grow nor go away
// while a writer uses them.
std::vector<const update::FileEntry*> Pointers(const std::vector<update::FileEntry>& records) {
  std::vector<const update::FileEntry*> pointers;
  for (const update::FileEntry& record : records) pointers.push_back(&record);
  return pointers;
}

// Feeds package[start, end) to the writer in pieces of the given lengths
// (the last piece takes the rest); the first false result stops the feed.
bool Feed(PayloadRangeWriter& writer, const std::string& package, std::uint64_t start, std::uint64_t end,
          const std::vector<std::size_t>& pieces) {
  std::uint64_t at = start;
  std::size_t piece = 0;
  while (at < end) {
    // A piece longer than the remaining range is shortened to fit, so a list made for a larger
    // total does no harm. An empty list sends the whole range in one write.
    const std::uint64_t length = piece < pieces.size() ? std::min<std::uint64_t>(pieces[piece++], end - at) : end - at;
    if (!writer.Write(Bytes(package) + at, static_cast<std::size_t>(length))) return false;
    at += length;
  }
  return true;
}

// Lengths from 1 to 9000 that add up to at least the total. The last one may overshoot, which Feed
// cuts back.
std::vector<std::size_t> RandomPieces(std::uint64_t total, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(1, 9000);
  std::vector<std::size_t> pieces;
  for (std::uint64_t sum = 0; sum < total;) {
    pieces.push_back(length(random));
    sum += pieces.back();
  }
  return pieces;
}

class RangeWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    ProgressHook = nullptr;
    BeginProgress(0);
  }

  WrittenPayload Write(const std::vector<PayloadFile>& files) {
    std::optional<WrittenPayload> written = test::WriteSetupPayload(dir.path(), files);
    EXPECT_TRUE(written.has_value());
    // EXPECT does not end the test, so a failed write yields an empty payload here instead of
    // reading an empty optional. Records then throws on the first entry asked for.
    return written.value_or(WrittenPayload{});
  }

  test::ScratchDir dir;
};

TEST_F(RangeWriter, WritesTheSameFilesHoweverTheRangeIsCut) {
  const std::vector<PayloadFile> files = {
      {"hv.exe", PatternBytes(200000, 1)},   {"skipped.bin", PatternBytes(5000, 2)},
      {"shaders/a.spv", "spirv a"},          {"empty", ""},
      {"voice/en-us/mdef", PatternBytes(300000, 3)},
  };
  const WrittenPayload payload = Write(files);
  // The 1000 bytes in front make package offsets differ from payload offsets, and must match the
  // base given to Records. The 500 behind stand for data after the last entry.
  const std::string package = std::string(1000, 'P') + payload.bytes + std::string(500, 'T');
  // Entry 1 is left out: its bytes are a gap inside the range.
  const std::vector<update::FileEntry> records = Records(payload, 1000, {0, 2, 3, 4});
  const std::uint64_t start = records.front().offset;
  const std::map<std::string, std::string> expected = {{"hv.exe", files[0].data},
                                                       {"shaders/a.spv", files[2].data},
                                                       {"empty", ""},
                                                       {"voice/en-us/mdef", files[4].data}};

  // Single bytes put a cut at every possible place, including inside a stream and exactly between
  // two entries; the random lists mix short and long pieces.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> feeds = {
      {"whole", {}},
      {"bytes", std::vector<std::size_t>(package.size(), 1)},
  };
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    feeds.push_back({"random " + std::to_string(seed), RandomPieces(package.size(), seed)});
  }
  for (const auto& [label, pieces] : feeds) {
    SCOPED_TRACE(label);
    const fs::path out = dir / ("out-" + label);
    // Starts the count afresh for each feed, as ProgressDone is compared with the same sum every
    // time. The huge total leaves no limit that the sum could reach.
    BeginProgress(UINT64_MAX);
    PayloadRangeWriter writer(out, Pointers(records), start);
    // To the package's end: the bytes after the last entry are ignored.
    EXPECT_TRUE(Feed(writer, package, start, package.size(), pieces));
    EXPECT_EQ(writer.error(), "");
    EXPECT_TRUE(writer.finished());
    EXPECT_FALSE(writer.entryOpen());
    EXPECT_EQ(FilesBelow(out), expected);
    // Progress counts unpacked bytes: 200000 for hv.exe, 7 for "spirv a", 0 for the empty file and
    // 300000 for mdef. The 5000 of the skipped entry are not included.
    EXPECT_EQ(ProgressDone.load(), 200000u + 7 + 300000);
  }
}

TEST_F(RangeWriter, WaitsInsideAnEntryForTheRestOfIt) {
  const std::string data = PatternBytes(100000, 4);
  const WrittenPayload payload = Write({{"hv.exe", data}});
  const std::vector<update::FileEntry> records = Records(payload, 0, {0});
  const update::FileEntry& entry = records[0];

  PayloadRangeWriter writer(dir / "out", Pointers(records), entry.offset);
  // Stops in the middle of the packed stream. The second feed must continue at exactly this
  // offset, since the writer carries on from where it stands.
  EXPECT_TRUE(Feed(writer, payload.bytes, entry.offset, entry.offset + entry.packed / 2, {}));
  EXPECT_TRUE(writer.entryOpen());
  EXPECT_FALSE(writer.finished());
  // The position is an offset in the package, not one within the entry.
  EXPECT_EQ(writer.position(), entry.offset + entry.packed / 2);
  EXPECT_TRUE(Feed(writer, payload.bytes, entry.offset + entry.packed / 2, entry.offset + entry.packed, {}));
  EXPECT_TRUE(writer.finished());
  EXPECT_EQ(test::ReadFileText(dir / "out" / "hv.exe"), data);
}

TEST_F(RangeWriter, KeepsTheFirstFailureAndRefusesEveryLaterWrite) {
  PayloadFile tail{"tail.bin", "abcdef"};
  // Adds a byte behind the entry's compressed stream, for the case where the data runs on past its
  // end.
  tail.streamTail = "!";
  const WrittenPayload payload = Write({{"good", "fine"}, {"body.bin", PatternBytes(70000, 5)}, tail});
  test::WriteFileText(dir / "out" / "blocker", "a file where a folder should be");
  // /dev/full can be opened but refuses written data for lack of space, so this case fails at the
  // writing and not at the creation of the file.
  fs::create_symlink("/dev/full", dir / "out" / "full");

  struct Case {
    std::string label;
    std::function<void(update::FileEntry&, const update::FileEntry&)> change;  // the second record, given the first
    std::string error;
    std::size_t entry = 1;   // the entry whose record is used
    bool damage = false;     // the stream's first byte is spoilt in the package
  };
  // Most cases alter the record and leave the data intact. body.bin unpacks to 70000 bytes: a size
  // of 69999 makes the data larger than recorded, 70001 leaves it incomplete, and one packed byte
  // less cuts the stream short. In "start passed" the second entry begins one byte into the first,
  // a place already behind the writer when the first is done.
  const std::vector<Case> cases = {
      {"unsafe", [](update::FileEntry& e, const update::FileEntry&) { e.path = "../x"; }, "unsafe path ../x"},
      {"data folder", [](update::FileEntry& e, const update::FileEntry&) { e.path = "Data/x"; }, "unsafe path Data/x"},
      {"no folder", [](update::FileEntry& e, const update::FileEntry&) { e.path = "blocker/x"; }, "could not create blocker/x"},
      {"damaged", [](update::FileEntry&, const update::FileEntry&) {}, "the data of body.bin is damaged", 1, true},
      {"past its end", [](update::FileEntry&, const update::FileEntry&) {}, "the data of tail.bin runs on past its end", 2},
      {"larger", [](update::FileEntry& e, const update::FileEntry&) { --e.size; }, "the data of body.bin is larger than its size"},
      {"short file", [](update::FileEntry& e, const update::FileEntry&) { ++e.size; }, "the data of body.bin is incomplete"},
      {"short stream", [](update::FileEntry& e, const update::FileEntry&) { --e.packed; }, "the data of body.bin is incomplete"},
      {"start passed", [](update::FileEntry& e, const update::FileEntry& first) { e.offset = first.offset + 1; },
       "the data of body.bin is incomplete"},
      {"write fails", [](update::FileEntry& e, const update::FileEntry&) { e.path = "full"; }, "could not write full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The intact "good" entry comes first, so each failure happens after a file has already been
    // written.
    std::vector<update::FileEntry> records = Records(payload, 0, {0, c.entry});
    c.change(records[1], records[0]);
    std::string package = payload.bytes;
    // Spoils a copy, so the next case starts from the intact payload again.
    if (c.damage) package[payload.places[c.entry].data] ^= 0x55;
    PayloadRangeWriter writer(dir / "out", Pointers(records), records[0].offset);
    EXPECT_FALSE(Feed(writer, package, records[0].offset, package.size(), {}));
    EXPECT_EQ(writer.error(), c.error);
    EXPECT_FALSE(writer.entryOpen());
    // After a failure even a single byte is refused, and the error keeps its first text instead of
    // naming a later problem.
    EXPECT_FALSE(writer.Write(Bytes(package), 1));
    EXPECT_FALSE(writer.Write(Bytes(package), package.size()));
    EXPECT_EQ(writer.error(), c.error);
    // A failure in the second entry leaves the finished first file in place.
    EXPECT_EQ(test::ReadFileText(dir / "out" / "good"), "fine");
  }
}

TEST_F(RangeWriter, WritesWhatTheExtractorWritesFromTheSameSetupProgram) {
  std::vector<PayloadFile> files = {
      {"hv.exe", PatternBytes(150000, 6)},
      {"hv-updater.exe", PatternBytes(90000, 7)},
      {"shaders\\a.spv", "spirv a"},
      {"shaders/b.spv", PatternBytes(3000, 8)},
      {"voice/en-us/mdef", PatternBytes(1100000, 9)},
  };
  const WrittenPayload payload = Write(files);
  test::WriteFileText(dir / "payload.bin", payload.bytes);
  const fs::path program = dir / "setup";
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = HV_MAKE_SETUP_PROGRAM;
  // The tool joins the updater program and the payload into one setup program, so the payload lies
  // at an offset the test has to find out.
  ASSERT_EQ(test::RunProgram({HV_UPDATER_EXE, (dir / "payload.bin").string(), program.string()}, options).exitCode, 0);

  win_updater::PackageView view;
  const PackagePayload found = OpenSetupPackage(view, program);
  // The entry places were noted for payload.bytes, so they hold for the setup program as long as
  // the payload inside it is identical byte for byte.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(found.bytes), found.size), payload.bytes);
  // The distance from the start of the mapping to the payload is its offset in the setup program.
  // It is worked out while the package is open, as both pointers belong to the mapping.
  const std::uint64_t base = static_cast<std::uint64_t>(found.bytes - static_cast<const std::uint8_t*>(view.mapping));
  // Has to run before ClosePackage, because found.bytes points into the mapping that the call
  // gives up.
  ExtractPayload(found.bytes, found.size, dir / "extracted", [](const fs::path& file) { return HashWholeFile(file); });
  win_updater::ClosePackage(view);

  const std::string package = test::ReadFileText(program);
  const std::vector<update::FileEntry> records = Records(payload, base, {0, 1, 2, 3, 4});
  for (std::uint32_t seed = 11; seed <= 12; ++seed) {
    const fs::path out = dir / ("ranged" + std::to_string(seed));
    PayloadRangeWriter writer(out, Pointers(records), records.front().offset);
    // The end of the last entry's packed bytes, so this feed stops right there, unlike the first
    // test, which runs on to the package's end.
    const std::uint64_t end = records.back().offset + records.back().packed;
    EXPECT_TRUE(Feed(writer, package, records.front().offset, end, RandomPieces(end, seed)));
    EXPECT_TRUE(writer.finished());
    EXPECT_EQ(FilesBelow(out), FilesBelow(dir / "extracted"));
  }
  // Two empty folders would compare equal as well; the count shows that all five files were really
  // extracted, and that the backslash name did not collide with another.
  EXPECT_EQ(FilesBelow(dir / "extracted").size(), files.size());
}

}  // namespace
}  // namespace hv::setup
