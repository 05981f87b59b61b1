/*
 * Turns a texture path into a filled FtexTexture. LoadFtexTexture wraps LoadTexture with optional
 * timing; LoadTexture fetches the main file, reads its header, then walks the mip table, taking
 * each mip's bytes from the main file or from a part file. The header fields must be set before
 * that walk, because MipLimit works from them. A mip then passes the size limit before it is
 * either copied or handed to InflateFtexMip, so a bad entry costs only its own slot.
 */
#include "formats/texture/ftex.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "core/data_trace.h"
#include "core/io_accounting.h"
#include "core/log.h"
#include "formats/pathcode/path_code.h"
#include "formats/pathcode/span_read.h"

namespace hv {

namespace {

// One more than a 16-bit size field can hold, which is why InflateFtexMip reads an unpacked size
// of 0 as this value.
constexpr std::uint64_t kChunkUnpackedMax = 65536;

// The most bytes mip entry `entry` may hold: its level's blocks (or pixels)
// times the texture's depth. Formats the program does not know get 16 bytes a
// pixel, the widest texel there is. A file may pad a mip, so the size is
// rounded up to a whole chunk. Without this bound every entry could claim up
// to kFtexMaxMipBytes, and all of them could share one chunk table.
std::uint64_t MipLimit(const FtexTexture& t, std::size_t entry) {
  // The modulo needs a nonzero mipCount; LoadTexture guarantees it, since its loop has no entries
  // to visit when the count is 0.
  const std::uint32_t level = static_cast<std::uint32_t>(entry % t.mipCount);
  // Shifting a 32-bit value by 32 or more is undefined, so such levels take an extent of 1
  // directly.
  const std::uint64_t w = level >= 32 ? 1 : std::max<std::uint64_t>(1, t.width >> level);
  const std::uint64_t h = level >= 32 ? 1 : std::max<std::uint64_t>(1, t.height >> level);
  // Partly covered blocks count whole: a 10 x 5 mip needs 3 x 2 = 6 blocks, so 48 bytes as BC1 or
  // 96 as BC3.
  const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  std::uint64_t bytes = 0;
  switch (t.format) {
    case kFtexBc1: bytes = blocks * 8; break;
    case kFtexBc2:
    case kFtexBc3:
    case kFtexBc5: bytes = blocks * 16; break;
    case kFtexR8: bytes = w * h; break;
    case kFtexBgra8:
    case kFtexR32F: bytes = w * h * 4; break;
    default: bytes = w * h * 16; break;
  }
  // The full depth applies at each level. Extents and depth come from 16-bit fields, so even 16
  // bytes a pixel stays far below 64-bit overflow.
  bytes *= t.depth;
  // A 4 x 4 BC1 mip of 8 bytes gets a limit of 65536, while 262144 bytes, already four whole
  // chunks, stays as it is.
  const std::uint64_t padded = (bytes + kChunkUnpackedMax - 1) / kChunkUnpackedMax * kChunkUnpackedMax;
  return std::min(padded, kFtexMaxMipBytes);
}

// Remembers where the main file came from, because LoadTexture must look for the part files in the
// same place.
struct MainFile {
  std::vector<std::uint8_t> bytes;
  bool fromMod = false;
};

std::optional<MainFile> FetchMainFile(const TextureSource& archive, const AssetOverrides* overrides,
                                      const std::string& name) {
  if (overrides) {
    if (auto bytes = overrides->FindOverride(name)) return MainFile{std::move(*bytes), true};
  }
  if (auto bytes = archive.Read(PathCode64(name))) return MainFile{std::move(*bytes), false};
  return std::nullopt;
}

bool LoadTexture(const TextureSource& archive, const AssetOverrides* overrides, std::string_view path,
                 FtexTexture& out) {
  DataTraceFile(path);
  const std::string stem = StripExtension(path);
  std::optional<MainFile> main = FetchMainFile(archive, overrides, stem + ".ftex");
  if (!main) return false;
  // Only a view of main->bytes, so `main` has to stay alive and unchanged until the last mip is
  // copied.
  const ByteSpan file(main->bytes);
  if (file.size() < kFtexHeaderSize || ReadU32(file, 0) != kFtexMagic) return false;

  out.format = ReadU16(file, 8);
  out.width = ReadU16(file, 10);
  out.height = ReadU16(file, 12);
  out.depth = ReadU16(file, 14);
  // MipLimit multiplies by the depth; a 0 kept here would make the limit 0 and refuse each mip
  // that has bytes.
  if (out.depth == 0) out.depth = 1;
  out.mipCount = ReadU8(file, 16);
  out.auxByte = ReadU8(file, 17);
  out.auxWord = ReadU16(file, 18);
  out.flags = ReadU32(file, 28);
  out.faceCount = (out.flags & kFtexCube) ? 6 : 1;
  const std::size_t entries = std::size_t{out.faceCount} * out.mipCount;
  // Drops whatever `out` held before and gives each entry an empty slot, which stays empty when
  // the loop below skips it.
  out.mips.assign(entries, {});

  // Part files, each fetched at most once per texture (index 0 unused).
  std::array<std::optional<std::vector<std::uint8_t>>, 256> parts;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = kFtexHeaderSize + 16 * std::uint64_t{i};
    const std::uint64_t offset = ReadU32(file, entry);
    const std::uint64_t size = ReadU32(file, entry + 4);
    const std::uint8_t fileNumber = ReadU8(file, entry + 13);
    const std::uint16_t chunks = ReadU16(file, entry + 14);

    ByteSpan source = file;
    if (fileNumber != 0) {
      // The file number is 8 bits wide, so it cannot run past the 256 slots.
      auto& part = parts[fileNumber];
      if (!part) {
        const std::string name = stem + "." + std::to_string(fileNumber) + ".ftexs";
        std::optional<std::vector<std::uint8_t>> bytes;
        if (main->fromMod) {
          if (overrides) bytes = overrides->FindOverride(name);
        } else {
          bytes = archive.Read(PathCode64(name));
        }
        // A failed fetch is kept as an empty vector, not as no value, so later entries naming the
        // same part do not search for it again.
        part = bytes ? std::move(*bytes) : std::vector<std::uint8_t>();
      }
      source = ByteSpan(*part);
    }
    if (source.empty()) continue;
    // Checked before either way of filling the mip, so an oversized claim allocates nothing.
    if (size > MipLimit(out, i)) {
      LogWarn("ftex: {} mip entry {} holds {} bytes, more than its level needs", stem, i, size);
      continue;
    }

    std::vector<std::uint8_t>& mip = out.mips[i];
    if (out.flags & kFtexChunked) {
      if (!InflateFtexMip(source, offset, size, chunks, mip)) {
        LogWarn("ftex: {} mip entry {} failed to inflate", stem, i);
        mip.clear();
        // Clearing alone would keep the capacity, and a failed inflate may already have allocated
        // the whole mip.
        mip.shrink_to_fit();
      }
    } else if (SpanHas(source.size(), offset, size)) {
      mip.assign(source.begin() + static_cast<std::ptrdiff_t>(offset),
                 source.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
  }
  return true;
}

}  // namespace

// Dots in directory names are ignored, and everything after the first dot of the file name goes:
// "/a.b/tex.1.ftexs" gives "/a.b/tex", the same stem as the main file's path.
std::string StripExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.find('.', nameStart);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::optional<std::vector<std::uint8_t>> ReadArchiveFile(const TextureSource& archive,
                                                         const AssetOverrides* overrides, std::string_view path) {
  if (overrides) {
    if (auto bytes = overrides->FindOverride(path)) return bytes;
  }
  return archive.Read(PathCode64(path));
}

// Works in two passes over the chunk table: the first only checks sizes and ranges, the second
// writes. Zero chunks with a size of 0 succeed and leave `out` empty.
bool InflateFtexMip(std::span<const std::uint8_t> file, std::uint64_t offset, std::uint64_t size,
                    std::uint32_t chunkCount, std::vector<std::uint8_t>& out) {
  // Refuse what the chunks cannot fill before allocating anything. `out` is
  // empty after a failure.
  if (size > chunkCount * kChunkUnpackedMax || size > kFtexMaxMipBytes ||
      !SpanHas(file.size(), offset, 8 * std::uint64_t{chunkCount})) {
    out.clear();
    return false;
  }
  struct Chunk {
    std::uint64_t stored, unpacked, dataAt;
    bool raw;
  };
  // Decodes table entry k without a bounds check of its own, relying on the table range test
  // above. An offset word of 0x80000010 means a raw chunk 16 bytes past the mip's start.
  auto chunk = [&](std::uint32_t k) {
    const std::uint8_t* e = file.data() + offset + 8 * std::uint64_t{k};
    const std::uint16_t unpacked = ReadU16LE(e + 2);
    const std::uint32_t where = ReadU32LE(e + 4);
    return Chunk{ReadU16LE(e), unpacked == 0 ? kChunkUnpackedMax : unpacked, offset + (where & 0x7FFFFFFFu),
                 (where & 0x80000000u) != 0};
  };
  // The whole table must add up to the mip and lie inside the file before
  // the mip's bytes are allocated.
  std::uint64_t total = 0;
  // Stops as soon as the sum passes `size`. For a 70000-byte mip, unpacked fields 0 and 4464 give
  // 65536 + 4464 and pass.
  for (std::uint32_t k = 0; k < chunkCount; ++k) {
    const Chunk c = chunk(k);
    total += c.unpacked;
    if (total > size || !SpanHas(file.size(), c.dataAt, c.stored)) {
      out.clear();
      return false;
    }
  }
  // The loop catches only an excess; this catches chunks that add up to too little.
  if (total != size) {
    out.clear();
    return false;
  }
  out.assign(static_cast<std::size_t>(size), 0);
  std::uint64_t written = 0;
  for (std::uint32_t k = 0; k < chunkCount; ++k) {
    const Chunk c = chunk(k);
    const std::uint64_t stored = c.stored, unpacked = c.unpacked, dataAt = c.dataAt;
    // A stored chunk may hold fewer bytes than it unpacks to (its stored size
    // is 16 bits, the unpacked size reaches 65536): the rest stays zero. A
    // zlib stream that ends before its unpacked size is damaged.
    if (c.raw) {
      // The smaller size bounds the copy both ways: it neither reads past the stored bytes nor
      // writes into the next chunk's place.
      std::memcpy(out.data() + written, file.data() + dataAt, std::min(unpacked, stored));
    } else {
      // In and out value: zlib takes it as the room available and sets it to the bytes produced,
      // which is how a short stream shows.
      uLongf destLen = static_cast<uLongf>(unpacked);
      if (uncompress(out.data() + written, &destLen, file.data() + dataAt, static_cast<uLong>(stored)) != Z_OK ||
          destLen != unpacked) {
        out.clear();
        return false;
      }
    }
    // Advances by the unpacked size even after a shorter raw copy, so the next chunk still lands
    // at its own position.
    written += unpacked;
  }
  return true;
}

bool LoadFtexTexture(const TextureSource& archive, const AssetOverrides* overrides, std::string_view path,
                     FtexTexture& out) {
  // Without detailed logging the clock is never read. With it, failed loads are timed and logged
  // too.
  if (!IoLogDetailOn()) return LoadTexture(archive, overrides, path, out);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = LoadTexture(archive, overrides, path, out);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  LogMainThreadIo("texture", path, 0, ms);
  return ok;
}

gpu::Format FtexTexture::GpuFormat() const {
  const bool srgb = (flags & kFtexSrgb) != 0;
  switch (format) {
    case kFtexBgra8: return srgb ? gpu::Format::B8G8R8A8_SRGB : gpu::Format::B8G8R8A8_UNORM;
    case kFtexR8: return gpu::Format::R8_UNORM;
    case kFtexBc1: return srgb ? gpu::Format::BC1_RGBA_SRGB_BLOCK : gpu::Format::BC1_RGBA_UNORM_BLOCK;
    case kFtexBc2: return srgb ? gpu::Format::BC2_SRGB_BLOCK : gpu::Format::BC2_UNORM_BLOCK;
    case kFtexBc3: return srgb ? gpu::Format::BC3_SRGB_BLOCK : gpu::Format::BC3_UNORM_BLOCK;
    case kFtexBc5: return gpu::Format::BC5_UNORM_BLOCK;
    case kFtexR32F: return gpu::Format::R32_SFLOAT;
    default: return gpu::Format::UNDEFINED;
  }
}

}  // namespace hv
