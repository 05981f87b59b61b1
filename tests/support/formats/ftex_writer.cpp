/*
 * Builds texture files in byte vectors and keeps finished files in memory for reading back.
 * WriteFtex lays down the header and a zeroed mip table, then AppendMip adds each mip's bytes to
 * the main vector or a part vector, and the offset and chunk count it returns complete that mip's
 * table entry. The two stores file the results under names built from a stem and count lookups,
 * misses included. Each store object guards its maps with its own mutex, taken inside the methods
 * that touch them.
 */
#include "support/formats/ftex_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "formats/pathcode/path_code.h"

namespace hv::test {

namespace {

template <class T>
void Put(std::vector<std::uint8_t>& b, std::size_t at, T value) {
  // Copies in host byte order at any alignment. The target bytes must already exist, since nothing
  // here grows the vector.
  std::memcpy(b.data() + at, &value, sizeof(T));
}

// Appends a mip's bytes to `file`, chunked or raw; returns (offset, chunks).
std::pair<std::uint64_t, std::uint16_t> AppendMip(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& data,
                                                  const FtexDesc& desc) {
  const std::uint64_t offset = file.size();
  if (!(desc.flags & kFtexChunked)) {
    file.insert(file.end(), data.begin(), data.end());
    return {offset, 0};
  }
  const std::size_t chunkSize = desc.chunkSize;
  // Rounds up, so the last chunk may be short: 100000 bytes at chunkSize 65536 give 2 chunks of
  // 65536 and 34464 bytes. The chunk size must not be zero here, and empty data gives no chunks
  // and no table.
  const std::size_t chunks = (data.size() + chunkSize - 1) / chunkSize;
  // The whole chunk table is reserved before any chunk data, because its entries are filled in as
  // the chunks land behind it.
  file.resize(offset + 8 * chunks, 0);
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t from = k * chunkSize;
    const std::size_t n = std::min(chunkSize, data.size() - from);
    std::vector<std::uint8_t> stored;
    if (desc.storeChunks) {
      stored.assign(data.begin() + from, data.begin() + from + n);
    } else {
      uLongf len = compressBound(static_cast<uLong>(n));
      stored.resize(len);
      if (compress2(stored.data(), &len, data.data() + from, static_cast<uLong>(n), Z_BEST_SPEED) != Z_OK) {
        throw std::runtime_error("compress2 failed");
      }
      // compressBound gave a worst-case size; compress2 has since set len to the real one, and
      // only those bytes may count as the chunk.
      stored.resize(len);
    }
    // With storeChunks the stored size equals n, so a full chunk of 65536 bytes throws; stored
    // chunks need a chunkSize of at most 65535.
    if (stored.size() > 0xFFFF) throw std::runtime_error("chunk too large for its u16 size");
    const std::uint64_t entry = offset + 8 * k;
    Put<std::uint16_t>(file, entry, static_cast<std::uint16_t>(stored.size()));
    // A full 65536 does not fit in 16 bits and is written as 0.
    Put<std::uint16_t>(file, entry + 2, static_cast<std::uint16_t>(n == 65536 ? 0 : n));
    // Counted from the start of this mip's chunk table, not of the file: with two chunks the first
    // one sits at 16. The top bit marks a stored chunk.
    std::uint32_t where = static_cast<std::uint32_t>(file.size() - offset);
    if (desc.storeChunks) where |= 0x80000000u;
    Put<std::uint32_t>(file, entry + 4, where);
    file.insert(file.end(), stored.begin(), stored.end());
  }
  return {offset, static_cast<std::uint16_t>(chunks)};
}

}  // namespace

FtexFiles WriteFtex(const FtexDesc& desc) {
  FtexFiles out;
  std::vector<std::uint8_t>& m = out.main;
  // Sized for all mip entries up front, so data appended to the main file starts behind the table.
  m.assign(kFtexHeaderSize + 16 * desc.mips.size(), 0);
  Put<std::uint32_t>(m, 0, kFtexMagic);
  Put<std::uint16_t>(m, 8, desc.format);
  Put<std::uint16_t>(m, 10, desc.width);
  Put<std::uint16_t>(m, 12, desc.height);
  Put<std::uint16_t>(m, 14, desc.depth);
  m[16] = desc.mipCount;
  m[17] = desc.auxByte;
  Put<std::uint16_t>(m, 18, desc.auxWord);
  Put<std::uint32_t>(m, 28, desc.flags);
  for (std::size_t i = 0; i < desc.mips.size(); ++i) {
    const FtexMipSpec& mip = desc.mips[i];
    // `file` may be the main vector itself. Later writes to `m` go by index, so they stay valid
    // when AppendMip makes it reallocate. A part is created on its first use.
    std::vector<std::uint8_t>& file = mip.file == 0 ? m : out.parts[mip.file];
    const auto [offset, chunks] = AppendMip(file, mip.data, desc);
    out.dataOffsets.push_back(offset);
    const std::size_t e = kFtexHeaderSize + 16 * i;
    Put<std::uint32_t>(m, e, static_cast<std::uint32_t>(offset));
    Put<std::uint32_t>(m, e + 4, static_cast<std::uint32_t>(mip.data.size()));
    m[e + 13] = mip.file;
    Put<std::uint16_t>(m, e + 14, chunks);
  }
  return out;
}

void MemoryTextureArchive::Put(std::string_view path, std::vector<std::uint8_t> bytes) {
  // Takes no lock here: PutCode locks the same non-recursive mutex.
  PutCode(PathCode64(path), std::move(bytes));
}

void MemoryTextureArchive::PutCode(std::uint64_t code, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  entries_[code] = std::move(bytes);
}

void MemoryTextureArchive::PutTexture(std::string_view stem, const FtexFiles& files) {
  Put(std::string(stem) + ".ftex", files.main);
  for (const auto& [n, bytes] : files.parts) Put(std::string(stem) + "." + std::to_string(n) + ".ftexs", bytes);
}

std::optional<std::vector<std::uint8_t>> MemoryTextureArchive::Read(std::uint64_t pathCode) const {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so a read of an absent code counts too.
  ++reads_[pathCode];
  const auto it = entries_.find(pathCode);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int MemoryTextureArchive::Reads(std::string_view path) const {
  std::lock_guard lock(mutex_);
  // Uses find so that asking about a path never read adds no entry to the counters.
  const auto it = reads_.find(PathCode64(path));
  return it == reads_.end() ? 0 : it->second;
}

int MemoryTextureArchive::TotalReads() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [code, n] : reads_) total += n;
  return total;
}

void MemoryOverrides::Put(std::string_view path, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  files_[std::string(path)] = std::move(bytes);
}

void MemoryOverrides::PutTexture(std::string_view stem, const FtexFiles& files) {
  // Put locks for each file in turn, so the texture as a whole is not stored in one step.
  Put(std::string(stem) + ".ftex", files.main);
  for (const auto& [n, bytes] : files.parts) Put(std::string(stem) + "." + std::to_string(n) + ".ftexs", bytes);
}

std::optional<std::vector<std::uint8_t>> MemoryOverrides::FindOverride(std::string_view gamePath) const {
  std::lock_guard lock(mutex_);
  ++lookups_[std::string(gamePath)];
  const auto it = files_.find(gamePath);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

int MemoryOverrides::Lookups(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = lookups_.find(path);
  return it == lookups_.end() ? 0 : it->second;
}

}  // namespace hv::test
