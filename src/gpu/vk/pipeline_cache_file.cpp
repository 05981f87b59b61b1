#include "gpu/vk/pipeline_cache_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/durable_write.h"

namespace hv::vk {
namespace {

constexpr char kMagic[8] = {'H', 'V', 'V', 'K', 'P', 'C', '0', '1'};
constexpr std::uint32_t kVersion = 2;

std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t Load64(const std::uint8_t* p) { return Load32(p) | std::uint64_t{Load32(p + 4)} << 32; }

void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Store64(std::uint8_t* p, std::uint64_t v) {
  Store32(p, static_cast<std::uint32_t>(v));
  Store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The temporary names of saves of `path` by process `pid` start with this.
std::string TemporaryPrefix(const std::filesystem::path& path, long pid) {
  return fmt::format("{}.tmp-{}-", path.filename().string(), pid);
}

// The process id that starts `rest`, a temporary's name after its
// "<cache file name>.tmp-" ("<pid>-<n>"), or 0 when there is none.
std::uint32_t TemporaryProcess(std::string_view rest) {
  std::uint32_t pid = 0;
  const char* last = rest.data() + rest.size();
  const auto [end, error] = std::from_chars(rest.data(), last, pid);
  if (error != std::errc() || end == last || *end != '-') return 0;
  return pid;
}

// Removes the temporaries "<cache file name>.tmp-*" that saves cut short (a
// crash, a power loss) left beside the cache file: each is named after the
// process that made it, so no later save writes over it, and a cache file
// near 64 MiB would leave one that size per crash. Those of processes still
// running are left alone, this one's among them, as they may be saving now
// (a second instance of the game, another context of this one); one whose
// id a later process took stays until that process ends. Other names, other
// drivers' cache files among them, are never touched. Failures are ignored:
// a leftover costs space, nothing else.
void RemoveStaleTemporaries(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = path.filename().string() + ".tmp-";
  const std::string own = TemporaryPrefix(path, static_cast<long>(::getpid()));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.starts_with(own)) continue;
    const std::uint32_t pid = TemporaryProcess(std::string_view(name).substr(prefix.size()));
    if (pid != 0 && IsProcessRunning(pid)) continue;
    // A save makes a regular file, or finds a link planted at its name.
    std::error_code typeError;
    const std::filesystem::file_type type = it->symlink_status(typeError).type();
    if (typeError || (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::symlink)) {
      continue;
    }
    std::error_code removeError;
    std::filesystem::remove(it->path(), removeError);
  }
}

// The start of the cache file names of the identity's vendor and device;
// the driver version and the UUID follow.
std::string DeviceNamePrefix(const PipelineCacheIdentity& identity) {
  return fmt::format("vulkan-pipelines-v1-{:x}-{:x}-", identity.vendorId, identity.deviceId);
}

bool LowerHexDigits(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether `text` is a number as the file names write it: lower-case hex
// without leading zeros, at most eight digits.
bool NameNumber(std::string_view text) {
  if (text.empty() || text.size() > 8 || (text.size() > 1 && text[0] == '0')) return false;
  return LowerHexDigits(text);
}

// The length of the cache file name that starts `name` when that is a cache
// file of the identity's vendor and device ("<driver>-<uuid>.bin" after the
// device part), the name itself or one of its temporaries; 0 otherwise.
std::size_t SameDeviceCacheName(std::string_view name, const PipelineCacheIdentity& identity) {
  const std::string device = DeviceNamePrefix(identity);
  if (!name.starts_with(device)) return 0;
  const std::string_view rest = name.substr(device.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !NameNumber(rest.substr(0, dash))) return 0;
  const std::string_view tail = rest.substr(dash + 1);
  constexpr std::string_view kBin = ".bin";
  if (tail.size() < 32 + kBin.size() || tail.substr(32, kBin.size()) != kBin) return 0;
  if (!LowerHexDigits(tail.substr(0, 32))) return 0;
  const std::size_t length = device.size() + dash + 1 + 32 + kBin.size();
  const std::string_view after = name.substr(length);
  if (!after.empty() && !after.starts_with(".tmp-")) return 0;
  return length;
}

// Removes the cache files of the same GPU that earlier drivers wrote (an
// other driver version or cache UUID in the name), with their temporaries,
// once they have not been written for 30 days: each driver update leaves a
// file of up to 64 MiB that no run reads again. A younger one stays, as
// another driver of the same GPU (another installed copy of the game, a
// driver being tried) may still use it; so do the temporaries of processes
// still running, and every other name: other GPUs' files, this file's.
// Failures are ignored.
constexpr auto kEarlierDriverAge = std::chrono::hours(24 * 30);

void RemoveEarlierDriversCaches(const std::filesystem::path& path, const PipelineCacheIdentity& identity) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string current = PipelineCacheFilePath({}, identity).filename().string();
  const std::string own = path.filename().string();
  const auto now = std::chrono::system_clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t length = SameDeviceCacheName(name, identity);
    if (length == 0) continue;
    const std::string_view base = std::string_view(name).substr(0, length);
    if (base == current || base == own) continue;
    std::error_code typeError;
    const std::filesystem::file_type type = it->symlink_status(typeError).type();
    if (typeError) continue;
    const bool temporary = length < name.size();
    if (type != std::filesystem::file_type::regular &&
        !(temporary && type == std::filesystem::file_type::symlink)) {
      continue;
    }
    if (temporary) {
      const std::uint32_t pid = TemporaryProcess(std::string_view(name).substr(length + 5));
      if (pid != 0 && IsProcessRunning(pid)) continue;
    }
    // The entry's own time: a link planted at a temporary's name is not
    // followed.
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (now - std::chrono::system_clock::from_time_t(st.st_mtime) < kEarlierDriverAge) continue;
    std::error_code removeError;
    std::filesystem::remove(it->path(), removeError);
  }
}

}  // namespace

std::uint64_t HashCacheData(std::span<const std::uint8_t> data) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : data) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h ^ data.size();
}

std::filesystem::path PipelineCacheFilePath(const std::filesystem::path& folder,
                                            const PipelineCacheIdentity& identity) {
  std::string name = DeviceNamePrefix(identity) + fmt::format("{:x}-", identity.driverVersion);
  for (std::uint8_t b : identity.uuid) name += fmt::format("{:02x}", b);
  name += ".bin";
  return folder / name;
}

bool ParsePipelineCacheFile(std::span<const std::uint8_t> file, const PipelineCacheIdentity& identity,
                            std::vector<std::uint8_t>& data) {
  if (file.size() < kPipelineCacheHeaderSize) return false;
  const std::uint8_t* h = file.data();
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return false;
  if (Load32(h + 8) != kVersion) return false;
  if (Load32(h + 12) != identity.vendorId || Load32(h + 16) != identity.deviceId ||
      Load32(h + 20) != identity.driverVersion) {
    return false;
  }
  if (std::memcmp(h + 24, identity.uuid, sizeof identity.uuid) != 0) return false;
  const std::uint64_t size = Load64(h + 40);
  if (size > kPipelineCacheMaxData) return false;
  if (file.size() - kPipelineCacheHeaderSize != size) return false;
  const std::span<const std::uint8_t> body = file.subspan(kPipelineCacheHeaderSize);
  if (Load64(h + 48) != HashCacheData(body)) return false;
  data.assign(body.begin(), body.end());
  return true;
}

std::vector<std::uint8_t> BuildPipelineCacheFile(const PipelineCacheIdentity& identity,
                                                 std::span<const std::uint8_t> data) {
  if (data.size() > kPipelineCacheMaxData) return {};
  std::vector<std::uint8_t> file(kPipelineCacheHeaderSize + data.size());
  std::uint8_t* h = file.data();
  std::memcpy(h, kMagic, sizeof kMagic);
  Store32(h + 8, kVersion);
  Store32(h + 12, identity.vendorId);
  Store32(h + 16, identity.deviceId);
  Store32(h + 20, identity.driverVersion);
  std::memcpy(h + 24, identity.uuid, sizeof identity.uuid);
  Store64(h + 40, data.size());
  Store64(h + 48, HashCacheData(data));
  if (!data.empty()) std::memcpy(h + kPipelineCacheHeaderSize, data.data(), data.size());
  return file;
}

bool LoadPipelineCacheFile(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                           std::vector<std::uint8_t>& data, std::string& status) {
  RemoveStaleTemporaries(path);
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    status = "cannot inspect cache file: " + ec.message();
    return false;
  }
  if (ec || st.type() == std::filesystem::file_type::not_found) {
    status = "cache file is absent";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    status = "cannot inspect cache file: " + ec.message();
    return false;
  }
  if (size < kPipelineCacheHeaderSize || size > kPipelineCacheMaxData + kPipelineCacheHeaderSize) {
    status = "cache file size is invalid";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
    status = "cannot read cache file";
    return false;
  }
  // A file that grew since its size was taken is not the file that was sized.
  if (in.peek() != std::ifstream::traits_type::eof()) {
    status = "cache header or device identity does not match";
    return false;
  }
  if (!ParsePipelineCacheFile(file, identity, data)) {
    status = "cache header or device identity does not match";
    return false;
  }
  status = "loaded";
  return true;
}

bool SavePipelineCacheFile(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                           std::span<const std::uint8_t> data, std::string& status) {
  if (data.size() > kPipelineCacheMaxData) {
    status = "cache exceeds 64 MiB limit";
    return false;
  }
  const std::vector<std::uint8_t> file = BuildPipelineCacheFile(identity, data);
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      status = "cannot create cache directory: " + ec.message();
      return false;
    }
  }
  // The helper names the temporary "<file name>.tmp-<pid>-<n>".
  std::filesystem::path temp = path;
  temp += ".tmp";

  const DurableWriteResult written = WriteFileDurably(path, temp, file);
  if (!written.ok) {
    if (written.step == "rename") {
      status = fmt::format("cannot atomically replace cache file (error {}: {})", written.error,
                           std::system_category().message(written.error));
    } else if (written.step == "flush" || written.step == "close") {
      status = "cannot flush temporary cache file";
    } else {
      status = "cannot write temporary cache file";
    }
    return false;
  }
  RemoveEarlierDriversCaches(path, identity);
  status = "saved";
  return true;
}

}  // namespace hv::vk
