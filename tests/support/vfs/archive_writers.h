// Writers of psarc, QAR and fpk images for tests, fuzz seeds and the synthetic
// game folder. They write the layouts that src/vfs reads (see the readers'
// header comments and docs/formats.md) from content given by the caller; a
// test corrupts the returned bytes to build a damaged archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);

// Bytes that compress a little but not to nothing: a repeating pattern with
// seeded noise, for tests and benchmarks of inflating readers.
Bytes PatternBytes(std::size_t size, std::uint32_t seed);

struct PsarcOptions {
  std::uint32_t blockSize = 65536;
  int level = 6;            // zlib level; 0 stores every block raw
  std::uint32_t flags = 0;  // archive flags field
};

// One entry of a psarc image given block by block: the length its table
// entry claims and each block's block-table value and stored bytes, written
// as they are (a value need not match the bytes, nor the blocks the length).
struct PsarcBlock {
  std::uint32_t value = 0;
  Bytes bytes;
};
struct PsarcEntryBlocks {
  std::uint64_t length = 0;
  std::vector<PsarcBlock> blocks;
};

// A psarc image of these entries (entry 0 is the manifest), data in entry
// order after the table.
Bytes BuildPsarcBlocks(std::uint32_t blockSize, const std::vector<PsarcEntryBlocks>& entries, std::uint32_t flags = 0);

// A psarc archive: entry 0 is the manifest of the added names (joined by line
// feeds), then the entries in the order added. A block is stored raw when
// compressing does not make it smaller. MD5 fields are left zero.
class PsarcWriter {
 public:
  explicit PsarcWriter(PsarcOptions options = {}) : options_(options) {}
  void Add(std::string name, Bytes data);
  Bytes Build() const;

 private:
  PsarcOptions options_;
  std::vector<std::string> names_;
  std::vector<Bytes> data_;
};

// A QAR archive: entries keyed by path code, data first, then the index and
// the footer.
class QarWriter {
 public:
  void Add(std::uint64_t code, Bytes data);
  Bytes Build() const;

 private:
  std::vector<std::uint64_t> codes_;
  std::vector<Bytes> data_;
};

// An fpk package image with a three-letter tag ("fpk" or "fpd").
class FpkWriter {
 public:
  explicit FpkWriter(std::string tag = "fpk") : tag_(std::move(tag)) {}
  // `deflate`: store the data as a zlib stream instead of as it is.
  void Add(std::string name, Bytes data, bool deflate = false);
  Bytes Build() const;

 private:
  struct File {
    std::string name;
    Bytes data;
    bool deflate;
  };
  std::string tag_;
  std::vector<File> files_;
};

// zlib's compress2 of `data` at `level`.
Bytes ZlibCompress(const Bytes& data, int level = 6);

}  // namespace hv::test
