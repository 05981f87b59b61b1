// Release packages for the tests of the ranged download: zlib streams of the
// payload writer (setup_payload.py) placed in a package file where a test
// wants them, and the manifest records that point at them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "update/release/manifest.h"

namespace hv::test {

// Streams of the payload writer, each with its record (offset 0).
struct RangeStreams {
  std::vector<std::string> streams;
  std::vector<update::FileEntry> entries;
  std::map<std::string, std::string> contents;  // by path
};

struct RangePackage {
  std::string bytes;                            // the whole package
  std::vector<update::FileEntry> entries;       // every file, in stream order
  std::map<std::string, std::string> contents;  // by path (empty for large packages)
};

// `count` files "f0.bin", "f1.bin", ... of a few KiB each, different bytes.
RangeStreams MakeRangeStreams(const std::filesystem::path& folder, std::size_t count);

// A package with stream i at offsets[i] (for the first offsets.size()
// streams) and filler bytes elsewhere.
RangePackage LayOut(const RangeStreams& streams, const std::vector<std::uint64_t>& offsets);

// A setup payload of six files (among them "shaders/a.spv", stored without
// compression, and "docs/read me.txt") of about `fileBytes` each, behind a
// 4096-byte program prefix.
RangePackage MakeRangePackage(const std::filesystem::path& folder, std::size_t fileBytes);

// The same package with the bytes of `path` different (same length and the
// same places, so a range of the twin fits the package's records).
RangePackage MakeTwin(const RangePackage& package, const std::filesystem::path& folder, const std::string& path);

// A package written straight to `file`, piece by piece: `count` adjacent
// stored streams of `fileBytes` each after a 4096-byte prefix. Its contents
// are not kept.
RangePackage MakeLargeRangePackage(const std::filesystem::path& file, std::size_t count, std::uint64_t fileBytes);

// Runs `check` unprivileged with HV_UPDATE_TEST=1, so the downloads accept
// the loopback server; `handOver` as for RunUnprivileged.
void InTestMode(const std::function<void()>& check, const std::vector<std::filesystem::path>& handOver = {});

}  // namespace hv::test
