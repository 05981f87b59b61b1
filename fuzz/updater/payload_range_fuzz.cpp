// The range writer over a setup program's bytes. The input is one byte that
// seeds how the range is cut, then the bytes of a payload; the records are
// taken from the payload's entry headers as far as they read (an entry of
// more than 8 MiB is left out, its bytes then lie in a gap), so well-formed
// inputs reach the streams and damaged ones the writer's checks. The range
// runs from the first record's stream to the end of the input and is fed
// once whole and once in pieces of 1 to 64 bytes, each into a fresh folder.
// Besides not crashing, both feeds succeed or fail alike, a failed feed has
// a message, and clean feeds leave the same files.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "update/release/manifest.h"
#include "updater/setup/payload_range_writer.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMostEntryBytes = 8 * 1048576;

const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("hv-payload-range-fuzz-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return path;
  }();
  return folder;
}

std::uint64_t Little(const std::uint8_t* at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

// Records of the entry headers of payload [0, size), walked leniently: a
// stream that runs past the end is cut to the end.
std::vector<hv::update::FileEntry> Records(const std::uint8_t* payload, std::size_t size) {
  std::vector<hv::update::FileEntry> records;
  std::size_t at = 12;
  while (size >= at + 2 && records.size() < 64) {
    const std::size_t nameLength = static_cast<std::size_t>(Little(payload + at, 2));
    if (size - at - 2 < nameLength + 80) break;
    hv::update::FileEntry entry;
    entry.path.assign(reinterpret_cast<const char*>(payload + at + 2), nameLength);
    at += 2 + nameLength;
    entry.size = Little(payload + at, 8);
    entry.packed = std::min<std::uint64_t>(Little(payload + at + 8, 8), size - at - 80);
    entry.sha256.assign(reinterpret_cast<const char*>(payload + at + 16), 64);
    at += 80;
    entry.offset = at;
    at += static_cast<std::size_t>(entry.packed);
    if (entry.size <= kMostEntryBytes) records.push_back(entry);
  }
  return records;
}

std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), folder).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

struct Outcome {
  bool result = false;
  std::string error;
  bool finished = false;
  std::map<std::string, std::string> files;
};

Outcome Feed(const std::vector<hv::update::FileEntry>& records, const std::uint8_t* package, std::size_t size,
             const fs::path& out, std::uint32_t seed) {
  std::vector<const hv::update::FileEntry*> pointers;
  for (const hv::update::FileEntry& record : records) pointers.push_back(&record);
  const std::uint64_t start = records.front().offset;
  Outcome outcome;
  {
    hv::setup::PayloadRangeWriter writer(out, pointers, start);
    std::minstd_rand random(seed);
    outcome.result = true;
    for (std::size_t at = start; at < size && outcome.result;) {
      const std::size_t piece = seed == 0 ? size - at : std::min<std::size_t>(1 + random() % 64, size - at);
      outcome.result = writer.Write(package + at, piece);
      at += piece;
    }
    outcome.error = writer.error();
    outcome.finished = writer.finished();
  }
  outcome.files = FilesBelow(out);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = 1u + data[0];
  const std::uint8_t* package = data + 1;
  const std::size_t packageSize = size - 1;
  const std::vector<hv::update::FileEntry> records = Records(package, packageSize);
  if (records.empty()) return 0;

  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  const Outcome whole = Feed(records, package, packageSize, Scratch() / "whole", 0);
  const Outcome pieces = Feed(records, package, packageSize, Scratch() / "pieces", seed);
  Check(whole.result == pieces.result);
  Check(whole.finished == pieces.finished);
  Check(whole.result == whole.error.empty());
  Check(pieces.result == pieces.error.empty());
  // The first defect seen can differ: a stream that is damaged after more
  // bytes than its size shows the damage when it comes in one piece, and the
  // size when the bytes before the damage came on their own.
  // A failure may come in the middle of what one call inflated, so only
  // clean feeds must leave the same bytes.
  if (whole.result) Check(whole.files == pieces.files);
  return 0;
}
