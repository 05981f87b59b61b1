// Textures (ftex main files with their ftexs mip parts) read into FtexTexture.
//
// A texture named by a path is a main file, stem + ".ftex", and up to 255
// part files, stem + "." + N + ".ftexs", all addressed in the texture archive
// by their 64-bit path codes unless a mod replaces them.
//
// Main file (little-endian):
//   +0 "FTEX", +8 u16 pixel format, +10 u16 width, +12 u16 height,
//   +14 u16 depth (0 and 1 mean 1), +16 u8 mips per face, +17 u8 auxByte,
//   +18 u16 auxWord, +28 u32 flags (bit 0 chunked zlib mips, bit 1 sRGB,
//   bit 2 cube map); 64 bytes.
//   Then faces x mips entries of 16 bytes, face after face, largest mip
//   first: +0 u32 offset in its file, +4 u32 unpacked size, +13 u8 file
//   (0 main file, N part file N), +14 u16 chunk count.
// Chunked mips start with a table of 8-byte entries: u16 stored size, u16
// unpacked size (0 = 65536), u32 offset from the mip's offset (bit 31: the
// chunk is stored as is, else a zlib stream).
//
// A mip whose data cannot be had (absent part file, entry outside its file,
// damaged chunks, a size past what its level needs rounded up to a whole
// 64 KiB chunk) is left empty and the texture still loads; only a missing
// or invalid main file fails. Decoding keeps all state in locals, so any
// thread may load textures at once as long as the sources may be read so.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/types.h"
#include "vfs/asset_overrides.h"

namespace hv {

inline constexpr std::uint32_t kFtexMagic = 0x58455446;  // "FTEX"
inline constexpr std::uint32_t kFtexHeaderSize = 64;
inline constexpr std::uint32_t kFtexChunked = 1u << 0;
inline constexpr std::uint32_t kFtexSrgb = 1u << 1;
inline constexpr std::uint32_t kFtexCube = 1u << 2;
// Largest unpacked mip accepted (a 16384 x 16384 float texture).
inline constexpr std::uint64_t kFtexMaxMipBytes = std::uint64_t{1} << 30;

// Pixel format codes of the file.
enum FtexFormat : std::uint16_t {
  kFtexBgra8 = 0,
  kFtexR8 = 1,
  kFtexBc1 = 2,
  kFtexBc2 = 3,
  kFtexBc3 = 4,
  kFtexBc5 = 5,
  kFtexR32F = 6,
};

struct FtexTexture {
  std::uint16_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 1;
  std::uint32_t mipCount = 0;   // per face
  std::uint32_t faceCount = 1;  // 6 for a cube map
  std::uint32_t flags = 0;
  std::uint8_t auxByte = 0;
  std::uint16_t auxWord = 0;
  // One per mip entry in table order (entry i: face i / mipCount, mip
  // i % mipCount); empty when its data could not be had.
  std::vector<std::vector<std::uint8_t>> mips;

  // The GPU format of the pixel format (the sRGB variant when flagged and
  // there is one); UNDEFINED for formats the program does not upload.
  gpu::Format GpuFormat() const;

  // Decodes mip entry `entry` to 8-bit RGBA rows (B8G8R8A8, BC1, BC2, BC3).
  // The entry's mip level is entry % mipCount. False, with `out` empty, for
  // other formats, an empty entry or one too short for the mip's size.
  bool DecodeMipRgba8(std::size_t entry, std::vector<std::uint8_t>& out) const;
};

// Where textures come from: the texture archive, keyed by path code
// (QarTextureSource in qar_texture_source.h reads the game's texture.qar).
class TextureSource {
 public:
  virtual ~TextureSource() = default;
  // The entry whose path code is `pathCode`, read whole; no value when the
  // archive has none. Called from several threads at once.
  virtual std::optional<std::vector<std::uint8_t>> Read(std::uint64_t pathCode) const = 0;
};

// Loads the texture at `path` (any path of it, with or without extension).
// `overrides` are the mods' replacement files, null for none. A main file
// that a mod replaces takes its part files from the mods too, never from the
// archive. True when the main file was found and valid, whatever became of
// its mips.
bool LoadFtexTexture(const TextureSource& archive, const AssetOverrides* overrides, std::string_view path,
                     FtexTexture& out);

// The path up to the first '.' of its last component.
std::string StripExtension(std::string_view path);

// A file of the texture archive: the mod override of `path` when there is
// one, else the archive entry of its path code.
std::optional<std::vector<std::uint8_t>> ReadArchiveFile(const TextureSource& archive,
                                                         const AssetOverrides* overrides, std::string_view path);

// Unpacks a chunked mip of `size` bytes whose chunk table lies at `offset` of
// `file`. False when a chunk is damaged, lies outside the file, gives fewer
// bytes than its unpacked size, or the chunks do not add up to `size`; sizes that the chunk count cannot reach are
// refused before anything is allocated.
bool InflateFtexMip(std::span<const std::uint8_t> file, std::uint64_t offset, std::uint64_t size,
                    std::uint32_t chunkCount, std::vector<std::uint8_t>& out);

}  // namespace hv
