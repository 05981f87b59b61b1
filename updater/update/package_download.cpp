#include "updater/update/package_download.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/files.h"
#include "update/journal/update_paths.h"
#include "update/net/download.h"
#include "update/release/download_hosts.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

constexpr std::size_t kWriteBytes = 262144;

}  // namespace

void PackageDownloadProgress(std::uint64_t received) { RaiseProgress(received); }

void DownloadReleasePackage(const DownloadRequest& request) {
  if (!request.result.empty()) return;
  request.error.clear();
  std::filesystem::create_directories(request.folder, request.error);
  if (request.error) {
    throw std::runtime_error("Could not create the download folder next to the install: " +
                             request.error.message() + ".");
  }
  if (!request.lock.Held() && !request.lock.Lock(request.folder)) {
    LogWarn("update: cannot lock {}", PathUtf8(request.folder));
  }
  const std::filesystem::path file =
      request.folder / std::string(update::SetupAssetName(update::PlatformName()));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) throw std::runtime_error("Could not write the download.");

  const std::uint64_t limit =
      request.release.packageSize != 0 ? request.release.packageSize : kUnknownPackageLimit;
  BeginProgress(limit);
  if (ProgressHook) ProgressHook(0, limit);

  // The client hands the body over in blocks of 16 KiB; written one by one,
  // each costs a system call. They are gathered into writes of up to
  // kWriteBytes instead, the last of them before the file is closed.
  std::vector<char> pending;
  pending.reserve(kWriteBytes);
  const auto writePending = [&] {
    if (!pending.empty()) out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    pending.clear();
    return out.good();
  };
  bool sinkFailed = false;
  net::DownloadRequest get;
  get.url = request.release.packageUrl;
  get.timeout_ms = kPackageTimeoutMs;
  get.max_bytes = limit;
  get.allow_url = [](const std::string& address) { return update::IsAllowedDownloadUrl(address); };
  get.on_data = [&](const char* data, std::uint64_t size) {
    if (size > kWriteBytes - pending.size() && !writePending()) sinkFailed = true;
    if (!sinkFailed && size >= kWriteBytes) {
      out.write(data, static_cast<std::streamsize>(size));
      if (!out.good()) sinkFailed = true;
    } else if (!sinkFailed) {
      pending.insert(pending.end(), data, data + size);
    }
    return !sinkFailed;
  };
  get.on_progress = [](std::uint64_t received, std::uint64_t) { PackageDownloadProgress(received); };
  get.cancelled = [] { return ShouldCancel(); };
  const net::DownloadResult response = net::Download(get);

  request.counters.downloads += 1;
  request.counters.bytes += response.bytes_received;
  // The gathered tail; a failure here marks the stream, which is judged
  // after the GET's own outcome.
  if (!sinkFailed) writePending();
  out.close();
  if (!response.ok) {
    // The client stops with "could not store the download" when the file
    // refused a block: that is the disk's fault, unless the user cancelled
    // meanwhile, which is said as a cancel.
    if (!sinkFailed) throw std::runtime_error("The download failed: " + response.error + ".");
    if (ShouldCancel()) throw std::runtime_error("The download failed: cancelled.");
  }
  if (sinkFailed || out.fail() || out.bad()) {
    throw std::runtime_error("Could not write the download (is the disk full?).");
  }
  request.result = file;
}

namespace {

// The path with its parent folder in canonical form and its own name as it
// is: a download folder that is a link is judged, and removed, as the link.
std::filesystem::path WithCanonicalParent(std::filesystem::path path) {
  if (!path.has_filename()) path = path.parent_path();  // a trailing "/"
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
  return ec ? path : parent / path.filename();
}

}  // namespace

void RemoveDownloadFolder(const std::filesystem::path& install, const std::filesystem::path& folder) {
  if (folder.empty() || install.empty()) return;
  if (!update::IsUpdateTemporary(WithCanonicalParent(install), WithCanonicalParent(folder),
                                 update::kDownloadPrefix)) {
    return;
  }
  std::error_code ec;
  if (std::filesystem::remove(folder, ec) || !ec) return;
  if (ec == std::errc::directory_not_empty) std::filesystem::remove_all(folder, ec);
}

}  // namespace hv::setup
