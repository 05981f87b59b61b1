/*
 * Builds the whole record as one text in memory, hands it to the durable writer and turns a failed
 * step into a log line and an exception.
 */
#include "updater/setup/install_record.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "update/check/install_files.h"

namespace hv::setup {
namespace {

std::string InstallRecordText(const std::string& version, const std::vector<InstalledFile>& files,
                              const std::string& source) {
  std::string text = "hv-port-install 1\nversion=" + version + "\n";
  // A line break in the source would forge a line of the record.
  if (!source.empty() && source.find_first_of("\r\n") == std::string::npos) text += "source=" + source + "\n";
  for (const InstalledFile& file : files) text += "file=" + file.sha256 + " " + file.path + "\n";
  return text;
}

}  // namespace

void WriteInstallRecord(const std::filesystem::path& folder, const std::string& version,
                        const std::vector<InstalledFile>& files, const std::string& source, FileCalls& calls) {
  // Both names lie in one folder because a rename cannot cross file systems.
  const std::filesystem::path target = folder / update::kInstallRecordName;
  const std::filesystem::path temp = folder / kInstallRecordTemp;
  // The span passed below only points into this text, which must therefore live unchanged until
  // the write returns.
  const std::string text = InstallRecordText(version, files, source);
  const DurableWriteResult result = WriteFileDurably(
      target, temp, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {}, calls);
  if (result.ok) return;
  // The runtime_error below carries neither the step nor the system error, so this line keeps them
  // for diagnosis.
  LogError("setup: install record {}: {} failed: {}", PathUtf8(target), result.step, std::strerror(result.error));
  if (result.step == "rename") {
    // The error is an errno value, hence generic_category, which lets a catcher compare the code
    // with std::errc.
    throw std::filesystem::filesystem_error("rename", temp, target,
                                            std::error_code(result.error, std::generic_category()));
  }
  throw std::runtime_error("Could not write the install manifest.");
}

}  // namespace hv::setup
