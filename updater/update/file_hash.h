// The file hash of the updater: the SHA-256 of a whole file, or of its first
// bytes, as 64 lower-case hexadecimal digits ("0123456789abcdef", high nibble
// first). Every install and update step compares files with a manifest or an
// install record through these functions.
//
// Opening is retried while another program holds the file (EBUSY, ETXTBSY):
// 100 attempts, 100 ms apart, so about 10 seconds. A file that cannot be read
// for lasting reasons (missing, EACCES, EPERM, a folder) fails at once.
// The cancel check is asked before every opening attempt and before every
// block of at most 1 MiB.
//
// Failures throw std::runtime_error with the text the window shows:
//   "SHA256 provider unavailable." / "SHA256 initialization failed."
//   "Installation cancelled."
//   "Could not read or hash this file to verify its integrity: <path>
//    (error <errno>)" and, for EACCES and EPERM, " (access denied: an
//    antivirus or the folder's permissions)", for EBUSY and ETXTBSY,
//    " (another program, often an antivirus, kept it open)".
// The errno is that of the opening when opening failed, else that of the
// read; 0 when only the hashing itself failed.
//
// Threads: any; the functions keep no state beyond their call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

namespace hv::setup {

inline constexpr std::uint64_t kHashBlockBytes = 1048576;
inline constexpr int kHashOpenAttempts = 100;
inline constexpr std::chrono::milliseconds kHashOpenRetryWait{100};

// What a hash asks of its caller. Every field may stay empty.
struct FileHashHooks {
  // True once the user asked to cancel. Empty: never cancelled. The updater
  // passes its process-wide cancel check here.
  std::function<bool()> cancelled;
  // Test seams. `open` opens the file for reading and returns a descriptor,
  // or -1 with errno set (empty: open(2) with O_RDONLY | O_CLOEXEC); the
  // hash closes what it returns. `wait` waits between two opening attempts
  // (empty: sleeps).
  std::function<int(const std::filesystem::path&)> open;
  std::function<void(std::chrono::milliseconds)> wait;
};

// SHA-256 of the first `limit` bytes of the file (fewer when it is shorter).
// Limit 0 gives the digest of no data, after the file was opened.
std::string Sha256FileHex(const std::filesystem::path& file, std::uint64_t limit, const FileHashHooks& hooks = {});

// Sha256FileHex with no limit (2^64 - 1).
std::string HashWholeFile(const std::filesystem::path& file, const FileHashHooks& hooks = {});

// Sha256FileHex with the file's size, read first, as the limit (0 when the
// size cannot be read): a file that grows while it is hashed is hashed as it
// was when the hash began.
std::string HashFileAtCurrentSize(const std::filesystem::path& file, const FileHashHooks& hooks = {});

}  // namespace hv::setup
