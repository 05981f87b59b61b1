// Setup payloads for the updater's tests, written by setup_payload.py beside
// this file from the payload layout on its own (Python's zlib and hashlib):
// it shares no code or table with the payload reader under test. Each file
// can be given a defect: a wrong or upper-case digest, a size field off by
// some bytes, bytes after its zlib stream or a stream cut short; the whole
// payload a forced entry count, trailing bytes or a cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

struct PayloadFile {
  std::string name;  // bytes as stored
  std::string data;  // the file's bytes
  enum class Digest { kRight, kUpper, kWrong } digest = Digest::kRight;
  // The size field: the data's length plus sizeDelta, or `size` when set.
  std::int64_t sizeDelta = 0;
  std::optional<std::uint64_t> size;
  std::string streamTail;     // bytes after the zlib stream, counted in its packed length
  std::uint32_t streamCut = 0;  // bytes cut from the end of the zlib stream
  int level = 6;              // zlib compression level
};

struct PayloadPlan {
  std::vector<PayloadFile> files;
  std::string magic = "HVSETUP1";
  std::optional<std::uint32_t> count;  // forced entry count
  std::string trailing;                // bytes after the last entry
  std::optional<std::uint64_t> keep;   // the payload cut to this many bytes
};

// Where the writer put one entry, offsets from the payload's start.
struct PayloadPlace {
  std::uint64_t header = 0;  // the entry's name length field
  std::uint64_t data = 0;    // its zlib stream
  std::uint64_t packed = 0;  // the stream's length as stored
  std::uint64_t size = 0;    // the size field as stored
  std::string sha256;        // the digest as stored
  std::string name;
};

struct WrittenPayload {
  std::string bytes;
  std::vector<PayloadPlace> places;  // in stored order
};

// The payload of the plan; nothing when the script failed (the test fails
// with the script's complaint on standard error). `folder` must exist and
// receives the plan and the output files.
std::optional<WrittenPayload> WriteSetupPayload(const std::filesystem::path& folder, const PayloadPlan& plan);

// The plan's files without defects, as one payload.
std::optional<WrittenPayload> WriteSetupPayload(const std::filesystem::path& folder,
                                                const std::vector<PayloadFile>& files);

}  // namespace hv::test
