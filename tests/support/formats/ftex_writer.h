// Writes textures (ftex main files and ftexs part files) for tests,
// benchmarks and fuzz seeds, and in-memory texture sources to read them from.
//
// Each mip entry's bytes go to the main file (file 0) or to part file N.
// With the chunked flag the bytes are cut into chunks of `chunkSize` unpacked
// bytes, each zlib-compressed or stored, behind the mip's chunk table.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/texture/ftex.h"

namespace hv::test {

struct FtexMipSpec {
  std::vector<std::uint8_t> data;  // unpacked bytes
  std::uint8_t file = 0;           // 0 main file, N part file N
};

struct FtexDesc {
  std::uint16_t format = 0;
  std::uint16_t width = 4;
  std::uint16_t height = 4;
  std::uint16_t depth = 1;
  std::uint8_t mipCount = 1;
  std::uint8_t auxByte = 0;
  std::uint16_t auxWord = 0;
  std::uint32_t flags = 0;
  std::vector<FtexMipSpec> mips;    // faces x mipCount entries
  std::uint32_t chunkSize = 65536;  // unpacked bytes per chunk (chunked flag)
  bool storeChunks = false;         // stored chunks instead of zlib streams
};

struct FtexFiles {
  std::vector<std::uint8_t> main;
  std::map<int, std::vector<std::uint8_t>> parts;  // by part number
  // Per entry: where its data (or chunk table) starts in its file.
  std::vector<std::uint64_t> dataOffsets;
};

FtexFiles WriteFtex(const FtexDesc& desc);

// A texture archive in memory, keyed by path code, counting reads per code.
class MemoryTextureArchive : public TextureSource {
 public:
  void Put(std::string_view path, std::vector<std::uint8_t> bytes);
  void PutCode(std::uint64_t code, std::vector<std::uint8_t> bytes);
  // Puts a written texture under its stem: stem.ftex and stem.N.ftexs.
  void PutTexture(std::string_view stem, const FtexFiles& files);
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t pathCode) const override;
  int Reads(std::string_view path) const;
  int TotalReads() const;

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>> entries_;
  mutable std::map<std::uint64_t, int> reads_;
  mutable std::mutex mutex_;
};

// Mod overrides in memory, keyed by game path, counting lookups per path.
class MemoryOverrides : public AssetOverrides {
 public:
  void Put(std::string_view path, std::vector<std::uint8_t> bytes);
  void PutTexture(std::string_view stem, const FtexFiles& files);
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) const override;
  int Lookups(std::string_view path) const;

 private:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files_;
  mutable std::map<std::string, int, std::less<>> lookups_;
  mutable std::mutex mutex_;
};

}  // namespace hv::test
