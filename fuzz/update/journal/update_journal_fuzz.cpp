// Fuzzes the update journal reader. The input is written as the journal of an
// installation in a private temporary folder, with every "{root}" replaced by
// the folder that holds the installation, so inputs can name its real
// folders. Besides not crashing: an accepted journal names exactly that
// installation, temporary folders next to it under their own prefixes and
// only safe step paths; and when it can be written again, it reads back as
// the same record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "update/journal/journal.h"
#include "update/journal/update_paths.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

const fs::path& Root() {
  if (g_root.empty()) {
    const fs::path root = fs::temp_directory_path() / ("hv-journal-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root / "inst" / "data");
    g_root = fs::canonical(root);
    std::atexit(RemoveRoot);
  }
  return g_root;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& root = Root();
  const fs::path install = root / "inst";
  const fs::path file = install / "data" / "update-journal.txt";

  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string value = root.string();
  for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + value.size())) {
    text.replace(at, 6, value);
  }
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) Fail("cannot write the input");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);

  const std::optional<hv::update::Journal> journal = hv::update::ReadJournal(file);
  if (!journal) return 0;
  if (journal->install != install) Fail("accepted a journal of another installation");
  if (!hv::update::IsUpdateTemporary(install, journal->staging, hv::update::kStagingPrefix) ||
      !hv::update::IsUpdateTemporary(install, journal->backup, hv::update::kBackupPrefix) ||
      (!journal->download.empty() &&
       !hv::update::IsUpdateTemporary(install, journal->download, hv::update::kDownloadPrefix))) {
    Fail("accepted a temporary folder that breaks its rule");
  }
  for (const hv::update::JournalStep& step : journal->steps) {
    if ((step.kind != 'a' && step.kind != 'd' && step.kind != 'r') || !hv::update::IsSafeRelativePath(step.path)) {
      Fail("accepted an unsafe step");
    }
  }
  if (hv::update::WriteJournal(file, *journal) && hv::update::ReadJournal(file) != journal) {
    Fail("a written journal does not read back as itself");
  }
  return 0;
}
