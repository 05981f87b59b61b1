// A setup payload unpacked into a scratch folder, emptied before every
// input. Besides not crashing, an extraction that succeeds wrote only files
// the index lists, under the folder and outside its data folder, each with
// the digest the index gives; and the index reader accepts that payload. An
// input that would inflate to more than 16 MiB in all is cancelled (the
// cancel hook is asked after every inflated block), so no input fills the
// disk.
//
// Each input is extracted twice: with the real SHA-256, and with a hasher
// that answers each entry's listed digest in turn, so that the entries after
// the first are fuzzed even when the first one's bytes do not match its
// digest (which a mutated input almost never keeps). The second run never
// fails the integrity check.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/payload_stream.h"
#include "updater/update/file_hash.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMostBytes = 16 * 1048576;

const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("hv-payload-extract-fuzz-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return path;
  }();
  return folder;
}

// The digests the entries list, in stored order, as far as their headers
// can be walked.
std::vector<std::string> ListedDigests(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> digests;
  try {
    hv::setup::payload_detail::Cursor cursor;
    const std::uint32_t count = hv::setup::payload_detail::ReadPayloadHeader(cursor, data, size);
    for (std::uint32_t i = 0; i < count; ++i) {
      const hv::setup::payload_detail::EntryHeader entry = hv::setup::payload_detail::ReadEntryHeader(cursor);
      hv::setup::payload_detail::RequireStream(cursor, entry);
      digests.emplace_back(entry.sha256);
      cursor.Skip(entry.packed);
    }
  } catch (const std::exception&) {
  }
  return digests;
}

// One extraction into a freshly emptied scratch folder, with the checks of a
// success. False when the extraction threw, with its message in `failure`.
bool ExtractAndCheck(const std::uint8_t* data, std::size_t size, const hv::setup::PayloadHasher& hasher,
                     std::string& failure) {
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  const fs::path out = Scratch() / "install";
  hv::setup::BeginProgress(std::numeric_limits<std::uint64_t>::max());
  hv::setup::CancelHook = [] { return hv::setup::ProgressDone.load() > kMostBytes; };

  std::vector<hv::setup::InstalledFile> written;
  bool ok = true;
  try {
    written = hv::setup::ExtractPayload(data, size, out, hasher);
  } catch (const std::exception& e) {
    failure = e.what();
    ok = false;
  }
  hv::setup::CancelHook = nullptr;
  if (!ok) return false;

  const std::vector<hv::setup::PayloadEntry> index = hv::setup::ReadPayloadIndex(data, size);
  Check(written.size() == index.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::string slashed = index[i].path;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    Check(written[i].path == slashed);
    Check(written[i].sha256 == index[i].sha256);
    Check(!hv::setup::IsUnderDataFolder(written[i].path));
    Check(seen.insert(hv::setup::ToLowerAscii(written[i].path)).second);
  }
  // Nothing landed beside the installation folder (which an empty payload
  // does not make).
  for (fs::directory_iterator it(Scratch(), ec), end; !ec && it != end; it.increment(ec)) Check(it->path() == out);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string failure;
  ExtractAndCheck(data, size, [](const fs::path& file) { return hv::setup::HashWholeFile(file); }, failure);

  const std::vector<std::string> digests = ListedDigests(data, size);
  std::size_t next = 0;
  failure.clear();
  const bool ok = ExtractAndCheck(
      data, size,
      [&](const fs::path&) {
        // Asked once per written entry, in stored order.
        Check(next < digests.size());
        return digests[next++];
      },
      failure);
  Check(ok || failure != "Installer payload integrity check failed.");
  return 0;
}
