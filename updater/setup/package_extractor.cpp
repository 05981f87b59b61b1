#include "updater/setup/package_extractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/uninstall.h"
#include "vfs/game_dir/package_import.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The first `limit` bytes of the log, cut back so no UTF-8 character is
// split; empty when the log cannot be read.
std::string LogExcerpt(const fs::path& log, std::size_t limit) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return {};
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return TrimLogExcerpt(std::move(text), limit);
}

}  // namespace

std::string TrimLogExcerpt(std::string text, std::size_t limit) {
  if (text.size() == limit) {
    std::size_t end = text.size();
    std::size_t back = 0;
    // Step back over continuation bytes to the lead byte of the last character.
    while (back < 4 && end > back && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (end > back) {
      const unsigned char lead = static_cast<unsigned char>(text[end - 1 - back]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) text.resize(end - 1 - back);
    }
  }
  return text;
}

void RunPackageExtractor(const fs::path& staging, const fs::path& package, const fs::path& helper) {
  const fs::path absolutePackage = fs::absolute(package);
  const fs::path output = staging / kTestedTitleFolder;
  const fs::path log = staging / kExtractionLogName;

  // O_EXCL: a log left by an earlier run (or a link put in its place) is
  // never written through.
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (logFd < 0) throw std::runtime_error("Could not create extraction log.");
  const int pid = StartProcessOnto(helper, {absolutePackage.string(), output.string()}, staging, logFd);
  ::close(logFd);
  if (pid <= 0) throw std::runtime_error("Could not start the PKG extraction helper.");

  const std::uint64_t base = ProgressDone.load();
  int exitCode = 1;
  for (;;) {
    if (WaitForChildFor(pid, kExtractorPollMs, &exitCode)) break;
    if (ShouldCancel()) {
      KillChildGroup(pid, kExtractorKillWaitMs);
      exitCode = 1;
      break;
    }
    RaiseProgress(SaturatingSum(base, FolderSize(output)));
  }

  if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
  if (exitCode != 0) throw std::runtime_error("PKG extraction failed. " + LogExcerpt(log, kExtractionLogExcerpt));
}

}  // namespace hv::setup
