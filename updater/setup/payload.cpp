#include "updater/setup/payload.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/payload_stream.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using payload_detail::Cursor;
using payload_detail::EntryHeader;

constexpr std::size_t kOutputBytes = 1048576;  // inflated per round
constexpr std::uint64_t kInputSlice = 67108864;  // handed to zlib at once: avail_in is 32 bits

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }
[[noreturn]] void FailInflate() { Fail("Installer payload decompression failed."); }

void CheckCancel() {
  if (ShouldCancel()) Fail("Installation cancelled.");
}

std::string ForwardSlashes(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The status group of a name: "program files" for a file at the top of the
// destination, else the name's first folder. Empty components ("a//b")
// count for nothing, as SafeJoin reads them.
std::string GroupOf(const std::string& forwardName) {
  std::size_t start = 0;
  while (start < forwardName.size() && forwardName[start] == '/') ++start;
  const std::size_t slash = forwardName.find('/', start);
  if (slash == std::string::npos) return "program files";
  std::size_t rest = slash;
  while (rest < forwardName.size() && forwardName[rest] == '/') ++rest;
  if (rest == forwardName.size()) return "program files";  // "a/": one component
  return forwardName.substr(start, slash - start);
}

// Inflates the entry's stream (the cursor's next `entry.packed` bytes) into
// `target`, which must be new.
void InflateEntry(const Cursor& cursor, const EntryHeader& entry, const fs::path& target,
                  unsigned char* buffer) {
  payload_detail::OutputFile file;
  if (!file.Open(target)) Fail("Could not write installation files.");
  payload_detail::Inflater inflater;
  if (!inflater.ok()) FailInflate();
  z_stream& z = inflater.stream();

  const std::uint8_t* next = cursor.at;
  std::uint64_t handed = 0;
  std::uint64_t total = 0;
  bool ended = false;
  while (!ended) {
    if (z.avail_in == 0 && handed < entry.packed) {
      const std::uint64_t slice = std::min(entry.packed - handed, kInputSlice);
      z.next_in = const_cast<Bytef*>(next + handed);
      z.avail_in = static_cast<uInt>(slice);
      handed += slice;
    }
    z.next_out = buffer;
    z.avail_out = static_cast<uInt>(kOutputBytes);
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) FailInflate();
    const std::size_t produced = kOutputBytes - z.avail_out;
    if (produced > entry.size - total) FailInflate();  // more than the size
    total += produced;
    file.Write(buffer, produced);
    AdvanceProgress(produced);
    CheckCancel();
    ended = result == Z_STREAM_END;
    if (!ended && produced == 0 && z.avail_in == 0 && handed == entry.packed) FailInflate();
  }
  if (total != entry.size || z.avail_in != 0 || handed != entry.packed) FailInflate();
  if (!file.Close()) Fail("Could not write installation files.");
}

}  // namespace

std::vector<PayloadEntry> ReadPayloadIndex(const std::uint8_t* payload, std::size_t size) {
  Cursor cursor;
  const std::uint32_t count = payload_detail::ReadPayloadHeader(cursor, payload, size);
  std::vector<PayloadEntry> entries;
  // An entry takes at least 82 bytes: the count alone reserves no more than
  // the bytes could hold.
  entries.reserve(std::min<std::size_t>(count, cursor.left / (2 + kPayloadEntryFixedBytes)));
  for (std::uint32_t i = 0; i < count; ++i) {
    const EntryHeader entry = payload_detail::ReadEntryHeader(cursor);
    payload_detail::RequireStream(cursor, entry);
    entries.push_back({std::string(entry.name), entry.size, std::string(entry.sha256)});
    cursor.Skip(entry.packed);
  }
  payload_detail::RequireEnd(cursor);
  return entries;
}

std::uint64_t PayloadTotalSize(const std::uint8_t* payload, std::size_t size) {
  Cursor cursor;
  const std::uint32_t count = payload_detail::ReadPayloadHeader(cursor, payload, size);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const EntryHeader entry = payload_detail::ReadEntryHeader(cursor);
    sum = entry.size > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                       : sum + entry.size;
    payload_detail::RequireStream(cursor, entry);
    cursor.Skip(entry.packed);
  }
  return sum;
}

std::vector<InstalledFile> ExtractPayload(const std::uint8_t* payload, std::size_t size, const fs::path& destination,
                                          const PayloadHasher& hasher, const PayloadFilter& filter) {
  Cursor cursor;
  const std::uint32_t count = payload_detail::ReadPayloadHeader(cursor, payload, size);
  std::vector<InstalledFile> written;
  std::string group;
  std::unique_ptr<unsigned char[]> buffer;
  CaseInsensitiveLookup lookup(destination);
  for (std::uint32_t i = 0; i < count; ++i) {
    CheckCancel();
    const EntryHeader entry = payload_detail::ReadEntryHeader(cursor);
    if (entry.size > kMaxPayloadFileSize) Fail("Invalid payload size.");
    payload_detail::RequireStream(cursor, entry);
    const std::string name(entry.name);
    if (filter && !filter(name)) {
      cursor.Skip(entry.packed);
      continue;
    }

    // Throws "Unsafe payload path." first, as SafeJoin does.
    bool present = false;
    const fs::path target = lookup.Resolve(name, &present);
    if (IsUnderDataFolder(name)) Fail("The installer payload cannot contain files under data/.");
    const std::string forwardName = ForwardSlashes(name);
    const std::string entryGroup = GroupOf(forwardName);
    if (entryGroup != group) {
      group = entryGroup;
      ReportStatus("Extracting " + group + "...");
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw fs::filesystem_error("create_directories", target.parent_path(), ec);
    // The lookup knows what this extraction wrote (a name again in another
    // case); the disk answers for anything else.
    if (present) Fail("Duplicate payload path.");
    const bool exists = fs::exists(target, ec);
    if (ec) throw fs::filesystem_error("exists", target, ec);
    if (exists) Fail("Duplicate payload path.");

    if (!buffer) buffer = std::make_unique<unsigned char[]>(kOutputBytes);
    InflateEntry(cursor, entry, target, buffer.get());
    lookup.Added(target);
    if (hasher(target) != entry.sha256) Fail("Installer payload integrity check failed.");
    written.push_back({forwardName, std::string(entry.sha256)});
    cursor.Skip(entry.packed);
  }
  payload_detail::RequireEnd(cursor);
  return written;
}

}  // namespace hv::setup
