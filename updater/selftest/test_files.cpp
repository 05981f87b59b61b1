/*
 * Writes and reads scratch files, builds a setup payload in memory, and turns folders or
 * installed-file lists into text pairs that can be compared. A payload grows piece by piece; since
 * the hasher takes a path, each content passes through a scratch file on disk first. Both
 * comparison forms end in the same sort, so walk order and list order do not matter. Repeats do
 * count: a list with one record twice differs from a list with it once.
 */
#include "updater/selftest/test_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Lowest byte first, whatever the machine's own byte order: 258 in 2 bytes becomes 02 01. Bits
// above the given width are dropped.
void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// compress reads the buffer's capacity from length and leaves the stream's real size there, so the
// buffer starts at the bound and is cut to that size afterwards.
std::string Compressed(const std::string& content) {
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  std::string out(length, '\0');
  // The bound always suffices, so the result code tells nothing more.
  (void)compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(content.data()),
                 static_cast<uLong>(content.size()));
  out.resize(length);
  return out;
}

std::vector<TextPair> Pairs(const std::vector<InstalledFile>& files) {
  std::vector<TextPair> pairs;
  pairs.reserve(files.size());
  for (const InstalledFile& file : files) pairs.emplace_back(file.path, file.sha256);
  return pairs;
}

}  // namespace

void WriteTestFile(const fs::path& path, const std::string& text) {
  // A bare file name has an empty parent, which leaves no folder to make.
  const fs::path parent = path.parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadTestFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  // A folder opens on some systems and then fails on the first read.
  return in.bad() ? std::string() : content.str();
}

std::string BuildTestPayload(const fs::path& folder, const std::vector<TestFile>& files, const TestFileHasher& hasher) {
  std::string payload = "HVSETUP1";
  AppendLittleEndian(payload, files.size(), 4);
  fs::create_directories(folder);
  const fs::path scratch = folder / "hash.bin";
  for (const TestFile& file : files) {
    {
      // The inner block closes the stream before the hasher opens the same path; otherwise bytes
      // still buffered could be absent from the digest.
      std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
      out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    }
    const std::string digest = hasher(scratch);
    const std::string stream = Compressed(file.content);
    AppendLittleEndian(payload, file.name.size() & 0xFFFF, 2);
    payload += file.name;
    AppendLittleEndian(payload, file.content.size(), 8);
    AppendLittleEndian(payload, stream.size(), 8);
    payload += digest;
    payload += stream;
  }
  return payload;
}

std::vector<TextPair> SortedRecords(std::vector<TextPair> records) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values, and a prefix before its extensions.
  std::sort(records.begin(), records.end());
  return records;
}

bool SameRecords(const std::vector<TextPair>& a, const std::vector<TextPair>& b) {
  return SortedRecords(a) == SortedRecords(b);
}

bool SameRecords(const std::vector<InstalledFile>& a, const std::vector<InstalledFile>& b) {
  return SameRecords(Pairs(a), Pairs(b));
}

FolderSnapshot SnapshotFolder(const fs::path& root) {
  FolderSnapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // The entry's own status is asked for, so a link to a file counts as a link and its target is
    // not read.
    if (!fs::is_regular_file(entry.symlink_status())) continue;
    std::string relative = PathUtf8(entry.path().lexically_relative(root));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    snapshot.emplace_back(std::move(relative), ReadTestFile(entry.path()));
  }
  return snapshot;
}

}  // namespace hv::setup
