/*
 * Builds psarc, QAR and fpk archive images in memory, appending fields byte by byte so that the
 * result does not depend on the host's byte order. Each writer collects entries through Add and
 * lays them out in Build, which leaves the writer unchanged and can be repeated. The psarc path
 * has two stages: PsarcWriter cuts and compresses the entries into blocks, then BuildPsarcBlocks
 * computes the offsets and serialises them. Psarc numbers are big-endian, those of the other two
 * little-endian.
 */
#include "support/vfs/archive_writers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hv::test {

namespace {

// Writes the low `bytes` bytes and drops higher ones: 0x1234 in 2 bytes gives 12 34.
void PutBE(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutLE(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes already present, so `at + bytes` must not exceed the size of `out`.
void SetLE(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append(Bytes& out, const Bytes& data) { out.insert(out.end(), data.begin(), data.end()); }

// Bytes per block-table value, from 1 to 4. For 65536 the answer is 2: 256 is too small, 65536 is
// not. The value 65536 itself would not fit in 2 bytes, but a full raw block is written as 0.
int BlockWidth(std::uint32_t blockSize) {
  int width = 1;
  while (width < 4 && (std::uint64_t{1} << (8 * width)) < blockSize) ++width;
  return width;
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes PatternBytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The top four
    // bits are zero for about one value in 16, and x >> 20 then fits in a byte.
    x = x * 1664525u + 1013904223u;
    // Mostly a slowly changing text-like pattern, now and then a random byte.
    out[i] =
        (x >> 28) == 0 ? static_cast<std::uint8_t>(x >> 20) : static_cast<std::uint8_t>('a' + (i / 7 + i % 13) % 26);
  }
  return out;
}

Bytes ZlibCompress(const Bytes& data, int level) {
  // compress2 reads `size` as the room available and overwrites it with the length used, hence the
  // resize afterwards.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

void PsarcWriter::Add(std::string name, Bytes data) {
  names_.push_back(std::move(name));
  data_.push_back(std::move(data));
}

Bytes PsarcWriter::Build() const {
  const std::uint32_t blockSize = options_.blockSize;
  std::vector<Bytes> entries;
  std::string manifest;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i) manifest += '\n';
    manifest += names_[i];
  }
  entries.push_back(ToBytes(manifest));
  entries.insert(entries.end(), data_.begin(), data_.end());

  std::vector<PsarcEntryBlocks> split;
  for (const Bytes& entry : entries) {
    PsarcEntryBlocks& e = split.emplace_back();
    e.length = entry.size();
    // With 65536-byte blocks, 150000 bytes split into 65536, 65536 and 18928. An empty entry gets
    // no blocks.
    for (std::size_t at = 0; at < entry.size(); at += blockSize) {
      const std::size_t n = std::min<std::size_t>(blockSize, entry.size() - at);
      Bytes block(entry.begin() + at, entry.begin() + at + n);
      Bytes packed = options_.level > 0 ? ZlibCompress(block, options_.level) : Bytes{};
      if (options_.level > 0 && packed.size() < n) {
        // Braced initialisers run left to right, so the size is read before the bytes are moved
        // away.
        e.blocks.push_back({static_cast<std::uint32_t>(packed.size()), std::move(packed)});
      } else {
        // A raw block's value is 0 when full, else its length. Packed blocks are strictly shorter
        // than their data, so a short block whose value equals its plain length is raw.
        e.blocks.push_back({n == blockSize ? 0 : static_cast<std::uint32_t>(n), std::move(block)});
      }
    }
  }
  return BuildPsarcBlocks(blockSize, split, options_.flags);
}

Bytes BuildPsarcBlocks(std::uint32_t blockSize, const std::vector<PsarcEntryBlocks>& entries, std::uint32_t flags) {
  std::size_t blockCount = 0;
  for (const PsarcEntryBlocks& e : entries) blockCount += e.blocks.size();
  const int width = BlockWidth(blockSize);
  // A 32-byte header, 30 bytes per entry, then the block table: 2 entries with 3 blocks of width 2
  // give 32 + 60 + 6 = 98, which is also where the data starts.
  const std::uint64_t tocLength = 32 + entries.size() * 30 + blockCount * width;

  Bytes out;
  out.insert(out.end(), {'P', 'S', 'A', 'R'});
  PutBE(out, 1, 2);
  PutBE(out, 4, 2);
  out.insert(out.end(), {'z', 'l', 'i', 'b'});
  PutBE(out, tocLength, 4);
  PutBE(out, 30, 4);
  PutBE(out, entries.size(), 4);
  PutBE(out, blockSize, 4);
  PutBE(out, flags, 4);
  std::uint64_t firstBlock = 0;
  std::uint64_t offset = tocLength;
  for (const PsarcEntryBlocks& e : entries) {
    out.insert(out.end(), 16, 0);
    // Index of the entry's first block in the table shared by all entries. An entry without blocks
    // gets the same index as the one after it.
    PutBE(out, firstBlock, 4);
    PutBE(out, e.length, 5);
    PutBE(out, offset, 5);
    firstBlock += e.blocks.size();
    for (const PsarcBlock& b : e.blocks) offset += b.bytes.size();
  }
  for (const PsarcEntryBlocks& e : entries) {
    for (const PsarcBlock& b : e.blocks) PutBE(out, b.value, width);
  }
  for (const PsarcEntryBlocks& e : entries) {
    for (const PsarcBlock& b : e.blocks) Append(out, b.bytes);
  }
  return out;
}

void QarWriter::Add(std::uint64_t code, Bytes data) {
  codes_.push_back(code);
  data_.push_back(std::move(data));
}

Bytes QarWriter::Build() const {
  Bytes out;
  std::vector<std::uint64_t> offsets;
  for (const Bytes& d : data_) {
    offsets.push_back(out.size());
    Append(out, d);
  }
  // Taken after the last data byte and before the first index record; the footer repeats it so
  // that the index can be found from the end.
  const std::uint64_t indexOffset = out.size();
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    PutLE(out, codes_[i], 8);
    PutLE(out, offsets[i], 8);
    PutLE(out, data_[i].size(), 8);
  }
  PutLE(out, indexOffset, 8);
  PutLE(out, codes_.size(), 4);
  // The size of one index record: three 8-byte fields.
  PutLE(out, 24, 4);
  PutLE(out, 1, 4);
  PutLE(out, 0, 2);
  out.push_back('a');
  out.push_back('q');
  out.insert(out.end(), 12, 0);
  return out;
}

void FpkWriter::Add(std::string name, Bytes data, bool deflate) {
  files_.push_back({std::move(name), std::move(data), deflate});
}

Bytes FpkWriter::Build() const {
  Bytes out;
  out.insert(out.end(), {'Z', 'P', 'K', 'G'});
  // Pads a short tag with spaces and cuts a long one, keeping the header at 12 bytes.
  for (std::size_t i = 0; i < 3; ++i) out.push_back(i < tag_.size() ? static_cast<std::uint8_t>(tag_[i]) : ' ');
  out.push_back(1);
  PutLE(out, files_.size(), 4);
  const std::size_t records = out.size();
  // Reserves the 20-byte records up front, as names and data follow them and their offsets are
  // known only once written. With one file, its name starts at 12 + 20 = 32.
  out.resize(records + files_.size() * 20);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const File& f = files_[i];
    const std::size_t at = records + i * 20;
    SetLE(out, at, out.size(), 4);
    SetLE(out, at + 4, f.name.size(), 4);
    out.insert(out.end(), f.name.begin(), f.name.end());
    // A stream that comes out longer than the data is kept; only an equal size falls back to the
    // plain bytes.
    Bytes stored = f.deflate ? ZlibCompress(f.data) : f.data;
    // Equal sizes mean "stored as it is" to the reader.
    if (stored.size() == f.data.size()) stored = f.data;
    SetLE(out, at + 8, out.size(), 4);
    SetLE(out, at + 12, stored.size(), 4);
    SetLE(out, at + 16, f.data.size(), 4);
    Append(out, stored);
  }
  return out;
}

}  // namespace hv::test
