// The check that the running setup program is the file that was released:
// the program carries, in its initialised data, a slot made of the 16-byte
// marker "~HV-INTEGRITY-v1" and 32 bytes for the SHA-256 of the program file.
// The program is built with those 32 bytes zero; the release step, after
// the payload was appended, computes the SHA-256 of the whole file with the
// 32 bytes still zero and writes it into them. A signed update manifest
// appended later (update/release/signed_package.h: its trailer's manifest
// offset C ends the content) is outside what the digest covers.
//
// The check: the content (the whole file, or its first C bytes when it ends
// in a valid trailer) holds the marker exactly once at some i with
// i + 48 <= content length; the 32 bytes at i + 16 are not all zero; and the
// SHA-256 of the content with those 32 bytes set to zero equals them.
//
// The marker is searched for with the slot's own first 16 bytes, so the
// program holds no second copy of the text that would fail every check.
//
// Threads: any. Never throws; every problem gives false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace hv::setup {

inline constexpr std::size_t kIntegrityMarkerSize = 16;
inline constexpr std::size_t kIntegrityDigestSize = 32;

// Whether the running program's own file (hv::ExecutablePath) passes.
bool VerifySetupIntegrity();

// Whether the program file at `file` passes.
bool VerifySetupIntegrity(const std::filesystem::path& file);

// Whether a program file's whole bytes pass.
bool VerifySetupBytes(std::string bytes);

// SHA-256 of `length` bytes at `bytes` into `digest` (32 bytes); false when
// the hash could not be computed.
bool Sha256Block(const std::uint8_t* bytes, std::size_t length, std::uint8_t* digest);

}  // namespace hv::setup
