// A setup payload unpacked into a scratch folder, emptied before every
// input. Besides not crashing, an extraction that succeeds wrote only files
// the index lists, under the folder and outside its data folder, each with
// the digest the index gives; and the index reader accepts that payload. An
// input that would inflate to more than 16 MiB in all is cancelled (the
// cancel hook is asked after every inflated block), so no input fills the
// disk.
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
#include "updater/update/file_hash.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMostBytes = 16 * 1048576;

void Check(bool condition) {
  if (!condition) std::abort();
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  const fs::path out = Scratch() / "install";
  hv::setup::BeginProgress(std::numeric_limits<std::uint64_t>::max());
  hv::setup::CancelHook = [] { return hv::setup::ProgressDone.load() > kMostBytes; };

  std::vector<hv::setup::InstalledFile> written;
  bool ok = true;
  try {
    written = hv::setup::ExtractPayload(data, size, out,
                                        [](const fs::path& file) { return hv::setup::HashWholeFile(file); });
  } catch (const std::exception&) {
    ok = false;
  }
  hv::setup::CancelHook = nullptr;
  if (!ok) return 0;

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
  return 0;
}
