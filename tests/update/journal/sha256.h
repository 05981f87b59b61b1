// SHA-256 as FIPS 180-4 defines it, for tests only: the rollback tests name
// each installation file by its hash. Written from the standard's text and
// checked against its published examples (sha256_test.cpp); the program has
// no use for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv::test {

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The digest of a file's bytes; empty when it cannot be read.
std::string Sha256FileHex(const std::filesystem::path& file);

}  // namespace hv::test
