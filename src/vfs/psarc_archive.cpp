/*
 * Opens a psarc archive by checking its header, block table and entry table against the file size,
 * then reading entry 0, the manifest, to name the other entries. A lookup runs from a path through
 * the name index to a table index, and ReadChecked turns that index into bytes. Open itself uses
 * ReadChecked for the manifest, so the tables and the source must be in place before that call.
 * ReadChecked repeats none of the checks and relies on Open having made them. The members are
 * filled in Open and stay unchanged afterwards.
 */
#include "vfs/psarc_archive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/data_trace.h"
#include "core/log.h"
#include "core/memory_watch.h"
#include "core/worker_pool.h"
#include "vfs/archive_name.h"
#include "vfs/zlib_inflate.h"

namespace hv {

namespace {

constexpr std::uint64_t kHeaderSize = 32;
// 16 skipped bytes, then 4 for the first block, 5 for the length and 5 for the offset. Open reads
// up to byte 29 of each entry, so a smaller stride would run into the next one.
constexpr std::uint64_t kMinEntrySize = 30;
// Runs of at least this many blocks are inflated in parallel.
constexpr std::uint64_t kParallelBlocks = 32;

// The caller vouches that `bytes` bytes are readable, at most 8. The bytes 01 00 give 256.
std::uint64_t ReadBE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Bytes per block-table value: enough to hold the block size itself.
int BlockWidth(std::uint32_t blockSize) {
  // 65536 gives 2, since 1 << 8 is below it and 1 << 16 is not; 65537 gives 3. A full block of
  // 65536 raw bytes does not fit in two bytes and is written as 0.
  int width = 1;
  while (width < 4 && (std::uint64_t{1} << (8 * width)) < blockSize) ++width;
  return width;
}

// Keeps raw file bytes from garbling an error text: "lzma" stays as it is, a zero byte becomes
// \x00.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += c;
    } else {
      text += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    }
  }
  return text;
}

}  // namespace

std::unique_ptr<PsarcArchive> PsarcArchive::Open(const std::filesystem::path& path, std::string* error) {
  return OpenArchiveFile<PsarcArchive>(path, error);
}

std::unique_ptr<PsarcArchive> PsarcArchive::Open(std::unique_ptr<ArchiveSource> source, std::string* error) {
  // Each text continues a sentence about the archive, hence "has ..." or "ends ...". Returning
  // null also destroys an archive that is only partly filled.
  auto fail = [&](std::string text) -> std::unique_ptr<PsarcArchive> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  const std::uint64_t fileSize = source->Size();
  std::uint8_t header[kHeaderSize] = {};
  // Only four bytes are needed here, so a tiny file of another kind is reported as not psarc, and
  // a cut-off psarc by the next check.
  if (fileSize < 4 || !source->ReadAt(0, header, 4) || std::memcmp(header, "PSAR", 4) != 0) {
    return fail("has no \"PSAR\" magic, so it is not a psarc archive");
  }
  if (fileSize < kHeaderSize || !source->ReadAt(0, header, kHeaderSize)) {
    return fail(fmt::format("ends inside its {}-byte header ({} bytes)", kHeaderSize, fileSize));
  }
  const std::string_view compression(reinterpret_cast<const char*>(header + 8), 4);
  if (compression != "zlib") {
    return fail(fmt::format("uses \"{}\" compression (byte 8); only zlib is read", Printable(compression)));
  }
  // The 4-byte fields are widened to 64 bits so that the sums and products below cannot wrap.
  const std::uint64_t tocLength = ReadBE(header + 12, 4);
  const std::uint64_t entrySize = ReadBE(header + 16, 4);
  const std::uint64_t count = ReadBE(header + 20, 4);
  const auto blockSize = static_cast<std::uint32_t>(ReadBE(header + 24, 4));
  if (entrySize < kMinEntrySize) {
    return fail(fmt::format("has table entries of {} bytes (byte 16), fewer than the {} an entry needs", entrySize,
                            kMinEntrySize));
  }
  // Entry 0 must exist, because the manifest is read through it and the messages below use count -
  // 1.
  if (count == 0) return fail("has no entries, not even the manifest (byte 20)");
  // The block size is a divisor further down.
  if (blockSize == 0) return fail("has block size 0 (byte 24)");
  // Bounds the table buffer allocated below by the size of the file.
  if (tocLength > fileSize) {
    return fail(fmt::format("has a {}-byte table (byte 12) but the file holds only {} bytes", tocLength, fileSize));
  }
  const std::uint64_t tableEnd = kHeaderSize + count * entrySize;  // count, entrySize < 2^32: no wrap
  if (tableEnd > tocLength) {
    return fail(
        fmt::format("has {} entries of {} bytes that do not fit in its {}-byte table", count, entrySize, tocLength));
  }

  std::unique_ptr<PsarcArchive> archive(new PsarcArchive());
  archive->blockSize_ = blockSize;
  // Read from file byte 0, header included, so an offset into `toc` is also a file offset.
  std::vector<std::uint8_t> toc(tocLength);
  if (!source->ReadAt(0, toc.data(), tocLength)) return fail("cannot be read (table)");

  // Block table, with prefix sums of stored bytes and of the most bytes each
  // block can give, so any entry's blocks are checked in constant time.
  const int width = BlockWidth(blockSize);
  // Cannot go negative, as tableEnd was checked against tocLength. Leftover bytes too few for a
  // whole value are dropped.
  const std::uint64_t blockCount = (tocLength - tableEnd) / static_cast<std::uint64_t>(width);
  archive->blockSizes_.resize(blockCount);
  // Element b sums the blocks before b, hence the extra element. With 64 KiB blocks, table values
  // 0 and 1000 give 0, 65536, 66536, and the difference of two elements is the total of the blocks
  // between them.
  std::vector<std::uint64_t> storedSum(blockCount + 1, 0);
  std::vector<std::uint64_t> capacitySum(blockCount + 1, 0);
  for (std::uint64_t b = 0; b < blockCount; ++b) {
    const auto z = static_cast<std::uint32_t>(ReadBE(toc.data() + tableEnd + b * width, width));
    archive->blockSizes_[b] = z;
    const std::uint64_t stored = z == 0 ? blockSize : z;
    const std::uint64_t capacity = z == 0 ? blockSize : std::min<std::uint64_t>(blockSize, z * kMaxInflateRatio);
    storedSum[b + 1] = storedSum[b] + stored;
    capacitySum[b + 1] = capacitySum[b] + capacity;
  }

  archive->entries_.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = toc.data() + kHeaderSize + i * entrySize;
    const std::uint64_t at = kHeaderSize + i * entrySize;
    Entry& e = archive->entries_[i];
    e.firstBlock = static_cast<std::uint32_t>(ReadBE(p + 16, 4));
    e.length = ReadBE(p + 20, 5);
    e.offset = ReadBE(p + 25, 5);
    // Rounds up: with 64 KiB blocks, 65537 bytes need 2 blocks and 0 bytes need none. A 5-byte
    // length is far too small to wrap the sum.
    const std::uint64_t blocks = (e.length + blockSize - 1) / blockSize;
    // The first test keeps the subtraction in the second from wrapping. An empty entry may have
    // firstBlock equal to blockCount.
    if (e.firstBlock > blockCount || blocks > blockCount - e.firstBlock) {
      return fail(fmt::format("entry {} (byte {}) needs blocks {} to {} but the block table has {}", i, at,
                              e.firstBlock, e.firstBlock + blocks, blockCount));
    }
    e.stored = storedSum[e.firstBlock + blocks] - storedSum[e.firstBlock];
    if (e.offset > fileSize || e.stored > fileSize - e.offset) {
      return fail(fmt::format("entry {} (byte {}) has {} stored bytes at byte {}, past the end of the file ({} bytes)",
                              i, at, e.stored, e.offset, fileSize));
    }
    if (e.length > capacitySum[e.firstBlock + blocks] - capacitySum[e.firstBlock]) {
      return fail(fmt::format("entry {} (byte {}) claims {} bytes, more than its {} stored bytes can hold", i, at,
                              e.length, e.stored));
    }
  }
  // ReadChecked reads through source_, so the move must come before the manifest is read; `source`
  // is null from here on.
  archive->source_ = std::move(source);

  std::string why;
  // ReadIndex would not do here: on failure it logs names_[index], and names_ is still empty.
  auto manifest = archive->ReadChecked(0, &why);
  if (!manifest) return fail("has an unreadable manifest: " + why);
  archive->names_.reserve(count);
  // Placeholder for the manifest, so that names_[i] belongs to entries_[i].
  archive->names_.emplace_back();
  std::string_view text(reinterpret_cast<const char*>(manifest->data()), manifest->size());
  // A final line feed ends the last name and does not start an empty one: "a\nb\n" holds two
  // names.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // An empty manifest is fine when it is the only entry. With more entries it counts as one empty
  // name, and the count check below decides.
  if (!text.empty() || count > 1) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (archive->names_.size() == count) {
        return fail(fmt::format("has more names in its manifest than the {} entries of its table", count - 1));
      }
      archive->names_.emplace_back(line);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  if (archive->names_.size() != count) {
    return fail(
        fmt::format("names {} entries in its manifest but has {} in its table", archive->names_.size() - 1, count - 1));
  }
  archive->index_.reserve(count);
  // emplace keeps the first of two names with the same archive form; the later entry can then be
  // reached only by index. Starting at 1 leaves the manifest out of name lookups.
  for (std::size_t i = 1; i < count; ++i) archive->index_.emplace(ArchiveName(archive->names_[i]), i);
  return archive;
}

// Needs an index in range and a non-null `error`. An empty entry returns at once, an entry of raw
// blocks is read straight into the result, and any other is read in stored form and inflated block
// by block.
std::optional<std::vector<std::uint8_t>> PsarcArchive::ReadChecked(std::size_t index, std::string* error) const {
  const Entry& e = entries_[index];
  auto noMemory = [&] {
    char report[256];  // no heap use right after a failed allocation
    *fmt::format_to_n(report, sizeof report - 1, "psarc: no memory for entry {} of {}", index, source_->Name()).out =
        '\0';
    LogMemoryReport(report, e.length);
    *error = fmt::format("no memory for {} bytes", e.length);
    return std::nullopt;
  };
  std::vector<std::uint8_t> out;
  if (e.length == 0) return out;
  // Every block stored raw: read straight into the result. Its length is its
  // stored bytes, which the file holds.
  bool allRaw = true;
  for (std::uint64_t b = e.firstBlock, done = 0; allRaw && done < e.length; ++b) {
    // For 70000 bytes in 64 KiB blocks this is 65536, then 4464. A table value of 0 on the short
    // last block does not pass as raw here, because its stored size counts as 65536; the block
    // loop below handles it.
    const std::uint64_t expected = std::min<std::uint64_t>(blockSize_, e.length - done);
    allRaw = blockSizes_[b] == expected || (blockSizes_[b] == 0 && expected == blockSize_);
    done += expected;
  }
  if (allRaw) {
    try {
      ReserveLarge(out, e.length);
      out.resize(e.length);
    } catch (const std::bad_alloc&) {
      return noMemory();
    }
    if (!source_->ReadEntryAt(e.offset, out.data(), e.length)) {
      *error = fmt::format("read of {} bytes at byte {} failed", e.length, e.offset);
      return std::nullopt;
    }
    return out;
  }
  std::vector<std::uint8_t> stored;
  try {
    ReserveLarge(stored, e.stored);
    stored.resize(e.stored);
  } catch (const std::bad_alloc&) {
    return noMemory();
  }
  if (!source_->ReadEntryAt(e.offset, stored.data(), e.stored)) {
    *error = fmt::format("read of {} bytes at byte {} failed", e.stored, e.offset);
    return std::nullopt;
  }
  const std::uint64_t blocks = (e.length + blockSize_ - 1) / blockSize_;
  // Where each block starts within `stored`, with a last element equal to e.stored, so that
  // neighbours give a block's size.
  std::vector<std::uint64_t> storedAt(blocks + 1, 0);
  for (std::uint64_t k = 0; k < blocks; ++k) {
    const std::uint32_t z = blockSizes_[e.firstBlock + k];
    storedAt[k + 1] = storedAt[k] + (z == 0 ? blockSize_ : z);
  }
  // Clipped for the last block: at length 70000, block 1 ends at 70000 and not at 131072.
  auto blockEnd = [&](std::uint64_t k) { return std::min<std::uint64_t>((k + 1) * blockSize_, e.length); };
  auto storedBlock = [&](std::uint64_t k) {
    return std::span<const std::uint8_t>(stored.data() + storedAt[k], storedAt[k + 1] - storedAt[k]);
  };
  // One block into its place in `out`, which already has room for it. It may
  // run on a pool thread, where nothing may throw: a failed allocation (the
  // thread's first inflater) counts as a bad block and as no memory.
  std::atomic<std::uint64_t> firstBad{blocks};
  std::atomic<bool> outOfMemory{false};
  auto inflateBlock = [&](std::uint64_t k) {
    const std::uint64_t done = k * blockSize_;
    const std::span<const std::uint8_t> src = storedBlock(k);
    const std::span<std::uint8_t> dst(out.data() + done, blockEnd(k) - done);
    bool inflated = true;
    // A block marked 0 may hold more stored bytes than the entry still needs, so the copy is sized
    // by `dst`.
    if (blockSizes_[e.firstBlock + k] == 0 || src.size() == dst.size()) {
      std::memcpy(dst.data(), src.data(), dst.size());
    } else {
      try {
        inflated = ThreadInflater().Inflate(src, dst);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        inflated = false;
      }
    }
    if (!inflated) {
      // Atomic minimum: blocks may finish in any order, and the lowest bad one is kept. If 4 is
      // recorded and 9 fails later, nothing changes. A failed exchange reloads `bad` and the test
      // runs again.
      std::uint64_t bad = firstBad.load();
      while (k < bad && !firstBad.compare_exchange_weak(bad, k)) {
      }
    }
  };
  // The output grows with the blocks that really inflated (GrowInflateOutput),
  // so damaged blocks behind a claimed length cost little. Once the room
  // allowed so far holds enough whole blocks, they are inflated together by
  // the worker pool and this thread; the others here, one by one.
  try {
    std::uint64_t k = 0;
    while (k < blocks && firstBad.load() == blocks) {
      const std::uint64_t done = k * blockSize_;
      const std::uint64_t expected = blockEnd(k) - done;
      GrowInflateOutput(out, done + std::min(expected, kInflateStep), e.length);
      const std::uint64_t room = out.capacity();
      // If the room covers the entry, all remaining blocks fit, the short last one included;
      // otherwise only whole blocks count. A room of 3000000 bytes at done = 0 holds 45 blocks of
      // 64 KiB, enough for the pool.
      const std::uint64_t fit = room >= e.length ? blocks - k : (room - done) / blockSize_;
      if (fit >= kParallelBlocks) {
        // Sized before the threads start and within the capacity, so `out` does not move while
        // blocks are written to their own ranges.
        out.resize(blockEnd(k + fit - 1));
        try {
          ParallelFor(fit, fit / (kParallelBlocks / 2), [&](std::uint64_t j) { inflateBlock(k + j); });
        } catch (const std::system_error& failure) {
          // The pool could not start its threads (it throws before any block
          // runs): inflate these blocks here instead.
          static std::atomic<bool> logged{false};
          // exchange lets only the first caller log, once for all archives in the process.
          if (!logged.exchange(true)) {
            LogWarn("psarc: {}: worker threads cannot be started ({}); large entries are inflated on one thread",
                    source_->Name(), failure.what());
          }
          // `out` already has its new size, so blocks are placed by position; appending would put
          // them after it.
          for (std::uint64_t j = 0; j < fit && firstBad.load() == blocks; ++j) inflateBlock(k + j);
        }
        k += fit;
        continue;
      }
      const std::span<const std::uint8_t> src = storedBlock(k);
      if (blockSizes_[e.firstBlock + k] == 0 || src.size() == expected) {
        // The room asked for above may stop at kInflateStep, but a raw copy needs the whole block.
        GrowInflateOutput(out, done + expected, e.length);
        out.insert(out.end(), src.begin(), src.begin() + static_cast<std::ptrdiff_t>(expected));
      } else if (!ThreadInflater().InflateAppend(src, out, expected, e.length)) {
        firstBad = k;
      }
      ++k;
    }
  } catch (const std::bad_alloc&) {
    return noMemory();
  }
  // Tested before firstBad, since a failed allocation also marks its block bad and would be
  // reported as damaged data.
  if (outOfMemory.load()) return noMemory();
  if (const std::uint64_t k = firstBad.load(); k < blocks) {
    *error = fmt::format("block {} ({} stored bytes at byte {}) does not inflate to {} bytes", e.firstBlock + k,
                         storedAt[k + 1] - storedAt[k], e.offset + storedAt[k], blockEnd(k) - k * blockSize_);
    return std::nullopt;
  }
  return out;
}

// Traces before reading, so an entry that then fails is traced too. The manifest is not traced, as
// its name is empty.
std::optional<std::vector<std::uint8_t>> PsarcArchive::ReadIndex(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  if (index > 0) DataTraceFile(names_[index]);
  std::string error;
  auto bytes = ReadChecked(index, &error);
  if (!bytes) {
    LogError("psarc: {}: entry {} ({}) cannot be read: {}", source_->Name(), index, names_[index], error);
  }
  return bytes;
}

std::optional<std::size_t> PsarcArchive::Find(std::string_view path) const {
  // The keys were put through ArchiveName in Open, so the path must be as well or equal names
  // would not match.
  const auto it = index_.find(ArchiveName(path));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool PsarcArchive::Contains(std::string_view path) const { return Find(path).has_value(); }

// An unknown name returns no value silently; an entry that exists but cannot be read is logged by
// ReadIndex.
std::optional<std::vector<std::uint8_t>> PsarcArchive::Read(std::string_view path) const {
  const auto index = Find(path);
  if (!index) return std::nullopt;
  return ReadIndex(*index);
}

}  // namespace hv
