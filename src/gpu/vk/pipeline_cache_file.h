// The driver's Vulkan pipeline cache kept between runs, one file per GPU and
// driver, named after the device identity:
//   vulkan-pipelines-v1-<vendor>-<device>-<driver>-<uuid>.bin
// (three numbers in lower-case hex without leading zeros, then the 16 UUID
// bytes as 32 lower-case hex digits).
//
// File layout, little-endian:
//   0   8   magic "HVVKPC01"
//   8   4   format version, 2
//   12  4   vendor id
//   16  4   device id
//   20  4   driver version
//   24  16  pipeline-cache UUID
//   40  8   data size n
//   48  8   HashCacheData of the data
//   56  n   the driver's cache data as vkGetPipelineCacheData gave it
// The data is at most 64 MiB. A file whose header, identity, size or data
// hash does not match exactly is ignored (never handed to the driver, which
// takes only data it gave out) and replaced by the next save; a file of
// format 1, which had no hash, is one of those. The hash finds damage (a
// disk error, a bit flip, a write cut short in the data), not tampering. Saving writes a temporary file "<file name>.tmp-<pid>-<n>",
// syncs it and renames it over the old one, so a reader sees the old or the
// new file whole, never a mix. Loading first removes the temporaries that
// saves of processes no longer running cut short left behind. A save then
// removes the files of the same vendor and device with another driver
// version or UUID that have not been written for 30 days, and their
// temporaries of processes no longer running: what earlier drivers left.
//
// The functions return a short status text for the caller's log line and log
// nothing themselves. They keep no state (the temporary's number is the
// durable write's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace hv::vk {

struct PipelineCacheIdentity {
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint32_t driverVersion = 0;
  std::uint8_t uuid[16] = {};
};

inline constexpr std::uint64_t kPipelineCacheHeaderSize = 56;
inline constexpr std::uint64_t kPipelineCacheMaxData = 64ull * 1024 * 1024;

// FNV-1a (64 bits) over the bytes, XORed with the byte count: the file's
// check of its data, and the saver's test for data already on disk.
std::uint64_t HashCacheData(std::span<const std::uint8_t> data);

// `folder` joined with the identity's file name.
std::filesystem::path PipelineCacheFilePath(const std::filesystem::path& folder,
                                            const PipelineCacheIdentity& identity);

// Checks a whole file's bytes against the identity; on success replaces
// `data` with the cache data. On failure `data` is untouched.
bool ParsePipelineCacheFile(std::span<const std::uint8_t> file, const PipelineCacheIdentity& identity,
                            std::vector<std::uint8_t>& data);

// The file's bytes for `data` (header then data). Data over the limit gives
// an empty result.
std::vector<std::uint8_t> BuildPipelineCacheFile(const PipelineCacheIdentity& identity,
                                                 std::span<const std::uint8_t> data);

// Removes the leftover temporaries of `path` from processes no longer
// running (whether the file itself is there or not), then reads it.
// Status: "loaded", "cache file is absent", "cannot inspect cache file: ...",
// "cache file size is invalid", "cannot read cache file", "cache header or
// device identity does not match".
bool LoadPipelineCacheFile(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                           std::vector<std::uint8_t>& data, std::string& status);

// On success, removes the earlier drivers' files beside `path` (above).
// Status: "saved", "cache exceeds 64 MiB limit", "cannot create cache
// directory: ...", "cannot write temporary cache file", "cannot flush
// temporary cache file", "cannot atomically replace cache file (...)".
// Concurrent saves in one process never share a temporary file.
bool SavePipelineCacheFile(const std::filesystem::path& path, const PipelineCacheIdentity& identity,
                           std::span<const std::uint8_t> data, std::string& status);

}  // namespace hv::vk
