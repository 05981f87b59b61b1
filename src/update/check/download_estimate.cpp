/*
 * Estimates an update's download by adding the packed sizes of the files that differ from the
 * installation. The manifest supplies the package size and file list, ReadInstalledFiles the
 * recorded digests, and the disk the current sizes. Doubtful cases fall back to the whole package.
 */
#include "update/check/download_estimate.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "update/check/install_files.h"
#include "update/journal/update_paths.h"

namespace hv::update {

std::uint64_t DownloadBytes(const UpdateManifest& manifest, std::string_view system,
                            const std::filesystem::path& installFolder) {
  const std::string key(system);
  const auto package = manifest.packages.find(key);
  if (package == manifest.packages.end()) return 0;
  const std::uint64_t whole = package->second.size;
  const auto files = manifest.files.find(key);
  if (files == manifest.files.end() || files->second.empty()) return whole;

  const InstalledFiles installed = ReadInstalledFiles(installFolder);
  std::uint64_t sum = 0;
  for (const FileEntry& entry : files->second) {
    // Tested before the comparison, so one entry without a packed size settles the result even if
    // that file is current.
    if (entry.packed == 0) return whole;
    const auto recorded = installed.find(entry.path);
    bool current = false;
    if (recorded != installed.end() && recorded->second == entry.sha256) {
      std::error_code ec;
      // The error code keeps a missing file from throwing; it then counts as changed.
      const std::uint64_t size = std::filesystem::file_size(installFolder / PathFromUtf8(entry.path), ec);
      current = !ec && size == entry.size;
    }
    if (current) continue;
    // The manifest's ranges lie inside the package, so the sum of a valid
    // manifest cannot wrap; a sum past the package counts as the package.
    if (entry.packed > whole - std::min(sum, whole)) return whole;
    sum += entry.packed;
  }
  // With a package of 1000 bytes, a sum of 600 is returned as 600, but 701 gives 1000.
  return static_cast<double>(sum) > 0.7 * static_cast<double>(whole) ? whole : sum;
}

}  // namespace hv::update
