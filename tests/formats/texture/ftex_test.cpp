/*
 * Checks what LoadFtexTexture makes of good, damaged and oversized textures held in memory. The
 * usual path is to describe a texture in an FtexDesc, let WriteFtex build the main file and its
 * parts, sometimes alter a few bytes, put the result in a MemoryTextureArchive and compare the
 * loaded mips with the source bytes. A bad main file fails the whole load, while a bad mip entry
 * is left empty and the others still load. The number beside each mip's bytes says which file
 * holds it, 0 for the main file and n for part n. The InflateFtexMip tests skip the loader and
 * build chunk tables by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <zlib.h>

#include "formats/pathcode/path_code.h"
#include "formats/texture/ftex.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/log_capture.h"

namespace hv {
namespace {

using test::FtexFiles;
using test::FtexMipSpec;
using test::FtexDesc;
using test::MemoryOverrides;
using test::MemoryTextureArchive;
using test::WriteFtex;

// Returns the same bytes for the same length and seed, so a test can call it again to get the
// expected data instead of keeping a copy. Different seeds tell mips apart.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 2166136261u ^ seed;
  for (auto& b : v) {
    x = x * 16777619u + 0x9E37u;
    b = static_cast<std::uint8_t>(x >> 13);
  }
  return v;
}

// Texture-like bytes that zlib can shrink (a 64 KB chunk must pack into the
// u16 stored size).
std::vector<std::uint8_t> Smooth(std::size_t n, std::uint8_t seed) {
  // The value moves by 7 every 64 bytes with a small four-byte ripple on top, which leaves long
  // repeats for zlib. With seed 5 the first bytes are 35, 38, 41, 44, repeated 16 times.
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i / 64 + seed) * 7 + (i % 4) * 3);
  return v;
}

// The cut is made at the first dot after the last slash, not at the last dot: b.c.d becomes b, and
// name.1.ftexs becomes name, so a part's path gives the same base as its main file. Dots in folder
// names stay.
TEST(StripExtension, OnlyTheLastComponentLosesItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Assets/qorv/tex/wall.ftex", "/Assets/qorv/tex/wall"},
      {"/Assets/qorv/tex/wall", "/Assets/qorv/tex/wall"},
      {"/Assets/qorv/tex.old/wall", "/Assets/qorv/tex.old/wall"},
      {"/a/b.c.d", "/a/b"},
      {"name.1.ftexs", "name"},
      {"", ""},
      {"/dir/", "/dir/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripExtension(in), out) << in;
}

TEST(FtexLoad, HeaderFieldsAndMainFileMips) {
  FtexDesc desc;
  desc.format = kFtexBgra8;
  desc.width = 8;
  desc.height = 4;
  // A stored depth of 0 is read back as 1, as checked below.
  desc.depth = 0;
  desc.mipCount = 2;
  desc.auxByte = 0xAB;
  desc.auxWord = 0x1234;
  desc.flags = kFtexSrgb;
  // The sizes follow from four bytes per pixel: 8 x 4 gives 128 and 4 x 2 gives 32. Without
  // kFtexChunked the entries are plain bytes with no chunk table.
  desc.mips = {{Pattern(128, 1), 0}, {Pattern(32, 2), 0}};
  MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/tex/wall", WriteFtex(desc));

  // The path works with or without its extension, because the loader strips it and adds its own.
  for (const char* path : {"/Assets/qorv/tex/wall.ftex", "/Assets/qorv/tex/wall"}) {
    FtexTexture t;
    ASSERT_TRUE(LoadFtexTexture(archive, nullptr, path, t)) << path;
    EXPECT_EQ(t.format, kFtexBgra8);
    EXPECT_EQ(t.width, 8u);
    EXPECT_EQ(t.height, 4u);
    EXPECT_EQ(t.depth, 1u);
    EXPECT_EQ(t.mipCount, 2u);
    EXPECT_EQ(t.faceCount, 1u);
    EXPECT_EQ(t.flags, kFtexSrgb);
    EXPECT_EQ(t.auxByte, 0xAB);
    EXPECT_EQ(t.auxWord, 0x1234);
    ASSERT_EQ(t.mips.size(), 2u);
    EXPECT_EQ(t.mips[0], Pattern(128, 1));
    EXPECT_EQ(t.mips[1], Pattern(32, 2));
    EXPECT_EQ(t.GpuFormat(), gpu::Format::B8G8R8A8_SRGB);
  }
}

TEST(FtexLoad, DottedFoldersAndNamesResolveTheMainFile) {
  FtexDesc desc;
  desc.mips = {{Pattern(64, 3), 0}};
  MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/tex.old/wall", WriteFtex(desc));
  archive.PutTexture("/a/b", WriteFtex(desc));
  FtexTexture t;
  EXPECT_TRUE(LoadFtexTexture(archive, nullptr, "/Assets/qorv/tex.old/wall", t));
  EXPECT_TRUE(LoadFtexTexture(archive, nullptr, "/a/b.c.d", t));
  // Shows which file was opened: everything after the first dot of the name was dropped before
  // .ftex was added.
  EXPECT_EQ(archive.Reads("/a/b.ftex"), 1);
}

TEST(FtexLoad, MissingShortOrForeignMainFilesFail) {
  MemoryTextureArchive archive;
  FtexDesc desc;
  desc.mips = {{Pattern(64, 3), 0}};
  std::vector<std::uint8_t> good = WriteFtex(desc).main;
  // These 63 bytes are an unchanged start of a good file, so the refusal comes from the length and
  // not from the contents.
  archive.Put("short.ftex", std::vector<std::uint8_t>(good.begin(), good.begin() + 63));
  std::vector<std::uint8_t> bad = good;
  // One changed byte at the very start is enough for the file to be rejected as foreign.
  bad[0] = 'X';
  archive.Put("bad.ftex", bad);
  for (const char* path : {"missing", "short", "bad"}) {
    FtexTexture t;
    EXPECT_FALSE(LoadFtexTexture(archive, nullptr, path, t)) << path;
  }
}

TEST(FtexLoad, CubeMapEntriesRunFaceAfterFaceAndPartsAreFetchedOnce) {
  FtexDesc desc;
  desc.format = kFtexBc1;
  desc.width = 16;
  desc.height = 16;
  desc.mipCount = 3;
  desc.flags = kFtexCube | kFtexChunked;
  for (int face = 0; face < 6; ++face) {
    for (int mip = 0; mip < 3; ++mip) {
      // Large mips in part 1, the middle in part 12, the smallest in the main file.
      const std::uint8_t file = mip == 0 ? 1 : mip == 1 ? 12 : 0;
      // Each seed equals the entry's index, face x 3 + mip, so swapped entries would show. The
      // sizes are those of BC1 at 16, 8 and 4 pixels: 128, 32 and 8 bytes.
      desc.mips.push_back({Pattern(128 >> (2 * mip), static_cast<std::uint8_t>(face * 3 + mip)), file});
    }
  }
  MemoryTextureArchive archive;
  const FtexFiles files = WriteFtex(desc);
  archive.PutTexture("/Assets/qorv/sky/cube", files);
  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "/Assets/qorv/sky/cube.ftex", t));
  EXPECT_EQ(t.faceCount, 6u);
  ASSERT_EQ(t.mips.size(), 18u);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(t.mips[i], desc.mips[i].data) << i;
  EXPECT_EQ(archive.Reads("/Assets/qorv/sky/cube.ftex"), 1);
  EXPECT_EQ(archive.Reads("/Assets/qorv/sky/cube.1.ftexs"), 1);
  // Part numbers go into the name without padding, so part 12 is cube.12.ftexs.
  EXPECT_EQ(archive.Reads("/Assets/qorv/sky/cube.12.ftexs"), 1);
  // Eighteen entries need three reads: a part is kept after its first use, although six faces take
  // data from it.
  EXPECT_EQ(archive.TotalReads(), 3);
}

TEST(FtexLoad, MissingPartsAndEntriesOutsideTheirFileGiveEmptyMips) {
  test::LogCapture log;
  FtexDesc desc;
  desc.mipCount = 3;
  desc.mips = {{Pattern(256, 1), 3}, {Pattern(64, 2), 0}, {Pattern(16, 3), 0}};
  FtexFiles files = WriteFtex(desc);
  files.parts.clear();  // part 3 is absent
  // Entry 2 points past the main file.
  const std::uint32_t far = 0x7FFFFFF0u;
  // Table entries are 16 bytes, so entry 2 starts 32 bytes after the header, and its first four
  // bytes are the data offset. An offset this large must fail a range check before anything is
  // read through it.
  std::memcpy(&files.main[kFtexHeaderSize + 32], &far, 4);
  MemoryTextureArchive archive;
  archive.PutTexture("t", files);
  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "t", t));
  EXPECT_TRUE(t.mips[0].empty());
  EXPECT_EQ(t.mips[1], Pattern(64, 2));
  EXPECT_TRUE(t.mips[2].empty());
  EXPECT_EQ(archive.Reads("t.3.ftexs"), 1);
  // Neither a missing part nor an entry out of range is logged, unlike a chunk that fails to
  // inflate.
  EXPECT_FALSE(log.Contains("ftex:"));
}

TEST(FtexLoad, ChunkSizesMustAddUpToTheMip) {
  FtexDesc desc;
  desc.flags = kFtexChunked;
  desc.width = 175;  // 70000 bytes of BGRA8
  desc.height = 100;
  desc.mipCount = 1;
  desc.mips = {{Smooth(70000, 9), 0}};
  FtexFiles files = WriteFtex(desc);
  // Byte 14 of a table entry is the low byte of its chunk count. A chunk unpacks to at most 65536
  // bytes, so 70000 bytes need two.
  ASSERT_EQ(files.main[kFtexHeaderSize + 14], 2);  // 65536 + 4464
  {
    MemoryTextureArchive archive;
    archive.PutTexture("ok", files);
    FtexTexture t;
    ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "ok", t));
    EXPECT_EQ(t.mips[0], Smooth(70000, 9));
  }
  // Second chunk announcing 4465 bytes: the chunks no longer fit the mip.
  const std::uint64_t second = files.dataOffsets[0] + 8;
  const std::uint16_t more = 4465;
  // A chunk record is 8 bytes: stored size, unpacked size, then a 32-bit offset. Writing 4465 at
  // byte 2 of the second record makes the total 65536 + 4465 = 70001, one more than the mip holds.
  std::memcpy(&files.main[second + 2], &more, 2);
  test::LogCapture log;
  MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/bad", files);
  FtexTexture t;
  // The load still succeeds; the damage costs this one mip and leaves a warning that gives the
  // path without its extension.
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "/Assets/qorv/bad.ftex", t));
  EXPECT_TRUE(t.mips[0].empty());
  EXPECT_TRUE(log.Contains("ftex: /Assets/qorv/bad mip entry 0 failed to inflate"));
}

TEST(FtexLoad, DamagedZlibChunkEmptiesTheMipWithAWarning) {
  FtexDesc desc;
  desc.flags = kFtexChunked;
  desc.mipCount = 2;
  desc.chunkSize = 1000;
  desc.mips = {{Pattern(3000, 1), 2}, {Pattern(500, 2), 0}};
  FtexFiles files = WriteFtex(desc);
  auto& part = files.parts[2];
  // Break the second chunk's zlib stream (its header bytes).
  std::uint32_t where;
  // The offset in a chunk record counts from the start of the mip's data, not of the file, so
  // dataOffsets[0] is added again where it is used.
  std::memcpy(&where, &part[files.dataOffsets[0] + 8 + 4], 4);
  part[files.dataOffsets[0] + where] ^= 0xFF;
  part[files.dataOffsets[0] + where + 1] ^= 0xFF;
  test::LogCapture log;
  MemoryTextureArchive archive;
  archive.PutTexture("dmg", files);
  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "dmg", t));
  // The first and third chunks are intact, yet the mip is emptied as a whole; a partly filled mip
  // is never handed out here.
  EXPECT_TRUE(t.mips[0].empty());
  EXPECT_EQ(t.mips[1], Pattern(500, 2));
  EXPECT_TRUE(log.Contains("ftex: dmg mip entry 0 failed to inflate"));
}

TEST(FtexLoad, StoredChunksAreCopied) {
  FtexDesc desc;
  desc.flags = kFtexChunked;
  desc.storeChunks = true;
  // 250 bytes split into chunks of 100, 100 and 50, so a short last chunk is covered too.
  desc.chunkSize = 100;
  desc.mips = {{Pattern(250, 4), 0}};
  MemoryTextureArchive archive;
  archive.PutTexture("stored", WriteFtex(desc));
  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "stored", t));
  EXPECT_EQ(t.mips[0], Pattern(250, 4));
}

// A 4x4 BC1 texture needs 8 bytes at level 0; an entry may hold up to a whole
// chunk, and anything past that is refused while the other level still loads.
TEST(FtexLoad, EntriesLargerThanTheirLevelAreRefused) {
  struct Case {
    std::size_t bytes;
    bool loads;
  };
  // The limit is the larger of the level's need and one chunk: 65536 bytes pass for a level that
  // needs 8, and one byte more is refused.
  const Case cases[] = {{8, true}, {65536, true}, {65537, false}, {std::size_t{1} << 20, false}};
  // Runs with and without chunks, because the limit has to hold on both ways of reading an entry.
  for (std::uint32_t flags : {0u, kFtexChunked}) {
    for (const Case& c : cases) {
      FtexDesc desc;
      desc.format = kFtexBc1;
      desc.mipCount = 2;
      desc.flags = flags;
      desc.mips = {{Smooth(c.bytes, 5), 0}, {Pattern(8, 6), 0}};
      MemoryTextureArchive archive;
      archive.PutTexture("big", WriteFtex(desc));
      test::LogCapture log;
      FtexTexture t;
      ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "big", t));
      ASSERT_EQ(t.mips.size(), 2u);
      if (c.loads) {
        // An accepted entry keeps all its bytes and is not cut down to the 8 that the level needs.
        EXPECT_EQ(t.mips[0], Smooth(c.bytes, 5)) << flags << " " << c.bytes;
      } else {
        EXPECT_TRUE(t.mips[0].empty()) << flags << " " << c.bytes;
        EXPECT_TRUE(log.Contains("ftex: big mip entry 0 holds")) << flags << " " << c.bytes;
      }
      EXPECT_EQ(t.mips[1], Pattern(8, 6)) << flags << " " << c.bytes;
    }
  }
}

TEST(FtexLoad, ModOverridesServeTheMainFileAndThenAllParts) {
  FtexDesc desc;
  desc.mipCount = 2;
  desc.mips = {{Pattern(64, 1), 1}, {Pattern(16, 2), 0}};
  FtexDesc game = desc;
  // Other seeds than the mod's, so the bytes show which source a mip came from.
  game.mips = {{Pattern(64, 7), 1}, {Pattern(16, 8), 0}};
  MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/t", WriteFtex(game));
  MemoryOverrides mods;
  FtexFiles modded = WriteFtex(desc);
  mods.Put("/Assets/qorv/t.ftex", modded.main);  // no part file in the mod

  FtexTexture t;
  ASSERT_TRUE(LoadFtexTexture(archive, &mods, "/Assets/qorv/t", t));
  EXPECT_EQ(t.mips[1], Pattern(16, 2));
  // Once the main file comes from the mod, a part that the mod lacks counts as missing. Taking it
  // from the archive would mix mips of two different textures.
  EXPECT_TRUE(t.mips[0].empty());  // never taken from the archive
  EXPECT_EQ(mods.Lookups("/Assets/qorv/t.1.ftexs"), 1);
  EXPECT_EQ(archive.TotalReads(), 0);

  // A main file from the archive takes its parts from the archive only.
  MemoryOverrides partOnly;
  partOnly.Put("/Assets/qorv/t.1.ftexs", modded.parts.at(1));
  FtexTexture g;
  ASSERT_TRUE(LoadFtexTexture(archive, &partOnly, "/Assets/qorv/t", g));
  EXPECT_EQ(g.mips[0], Pattern(64, 7));
  // The rule holds the other way too: the mod does have this part, but it is not even asked for,
  // because the main file came from the archive.
  EXPECT_EQ(partOnly.Lookups("/Assets/qorv/t.1.ftexs"), 0);
}

TEST(FtexLoad, UnknownFormatsLoadWithoutAGpuFormat) {
  FtexDesc desc;
  desc.format = 7;
  desc.mips = {{Pattern(16, 1), 0}};
  MemoryTextureArchive archive;
  archive.PutTexture("odd", WriteFtex(desc));
  FtexTexture t;
  // An unknown format is not a load error, so callers have to check GpuFormat for UNDEFINED
  // themselves.
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "odd", t));
  EXPECT_EQ(t.GpuFormat(), gpu::Format::UNDEFINED);
}

TEST(FtexTexture, GpuFormatTable) {
  struct Case {
    std::uint16_t format;
    gpu::Format plain, srgb;
  };
  // Formats 1, 5 and 6 give the same result in both columns, so the sRGB flag changes nothing for
  // them.
  const Case cases[] = {
      {0, gpu::Format::B8G8R8A8_UNORM, gpu::Format::B8G8R8A8_SRGB},
      {1, gpu::Format::R8_UNORM, gpu::Format::R8_UNORM},
      {2, gpu::Format::BC1_RGBA_UNORM_BLOCK, gpu::Format::BC1_RGBA_SRGB_BLOCK},
      {3, gpu::Format::BC2_UNORM_BLOCK, gpu::Format::BC2_SRGB_BLOCK},
      {4, gpu::Format::BC3_UNORM_BLOCK, gpu::Format::BC3_SRGB_BLOCK},
      {5, gpu::Format::BC5_UNORM_BLOCK, gpu::Format::BC5_UNORM_BLOCK},
      {6, gpu::Format::R32_SFLOAT, gpu::Format::R32_SFLOAT},
      {7, gpu::Format::UNDEFINED, gpu::Format::UNDEFINED},
      {0xFFFF, gpu::Format::UNDEFINED, gpu::Format::UNDEFINED},
  };
  for (const Case& c : cases) {
    FtexTexture t;
    t.format = c.format;
    EXPECT_EQ(t.GpuFormat(), c.plain) << c.format;
    // kFtexChunked is set as well to show that the format depends on the sRGB bit alone and not on
    // the whole flags value.
    t.flags = kFtexSrgb | kFtexChunked;
    EXPECT_EQ(t.GpuFormat(), c.srgb) << c.format;
  }
  // These equal Vulkan's VkFormat numbers; inserting or reordering enum values would break a plain
  // cast between the two.
  EXPECT_EQ(static_cast<std::uint32_t>(gpu::Format::BC1_RGBA_UNORM_BLOCK), 133u);
  EXPECT_EQ(static_cast<std::uint32_t>(gpu::Format::B8G8R8A8_SRGB), 50u);
}

TEST(ReadArchiveFile, OverrideFirstThenTheArchiveByPathCode) {
  MemoryTextureArchive archive;
  archive.Put("/Assets/qorv/ui/a.ftex", {1, 2});
  archive.Put("/Assets/qorv/ui/b.ftex", {3});
  MemoryOverrides mods;
  mods.Put("/Assets/qorv/ui/a.ftex", {9});
  // The mod's copy wins when both have the file, and the archive is used when the mod has none. If
  // neither has it the result is empty, not a zero-length file.
  EXPECT_EQ(ReadArchiveFile(archive, &mods, "/Assets/qorv/ui/a.ftex"), std::vector<std::uint8_t>{9});
  EXPECT_EQ(ReadArchiveFile(archive, &mods, "/Assets/qorv/ui/b.ftex"), std::vector<std::uint8_t>{3});
  EXPECT_EQ(ReadArchiveFile(archive, nullptr, "/Assets/qorv/ui/a.ftex"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(ReadArchiveFile(archive, &mods, "/Assets/qorv/ui/c.ftex").has_value());
}

TEST(InflateFtexMip, SizesTheChunksCannotReachAreRefusedUpFront) {
  std::vector<std::uint8_t> file(64, 0);
  std::vector<std::uint8_t> out(5, 1);
  // A mip of no bytes and no chunks is valid and must still clear what the caller's buffer held.
  EXPECT_TRUE(InflateFtexMip(file, 0, 0, 0, out));
  EXPECT_TRUE(out.empty());
  // Without chunks there is nothing to fill five bytes from.
  EXPECT_FALSE(InflateFtexMip(file, 0, 5, 0, out));
  // One chunk can give at most 65536 bytes; four gigabytes is refused
  // without allocating them.
  EXPECT_FALSE(InflateFtexMip(file, 0, 0xFFFFFFFFull, 1, out));
  EXPECT_FALSE(InflateFtexMip(file, 0, 65537, 1, out));
  // 65535 chunks could announce almost 4 GB, so the chunk count is as generous as it can be while
  // the size is one past kFtexMaxMipBytes.
  EXPECT_FALSE(InflateFtexMip(file, 0, kFtexMaxMipBytes + 1, 0xFFFF, out));
  // A chunk table running past the file.
  EXPECT_FALSE(InflateFtexMip(file, 60, 10, 1, out));
  // Two records take 16 bytes, and this offset plus 16 wraps to exactly 0 in 64 bits. A check of
  // the form offset + size <= file size would pass, so the comparison must avoid the sum.
  EXPECT_FALSE(InflateFtexMip(file, 0xFFFFFFFFFFFFFFF0ull, 10, 2, out));
  // A stored chunk whose bytes pass the end.
  std::vector<std::uint8_t> f(16, 0);
  const std::uint16_t stored = 100, unpacked = 100;
  // The top bit marks a chunk as stored rather than packed, and the other bits are its offset. The
  // data would run from 8 to 108 in a file of 16 bytes.
  const std::uint32_t where = 8 | 0x80000000u;
  std::memcpy(&f[0], &stored, 2);
  std::memcpy(&f[2], &unpacked, 2);
  std::memcpy(&f[4], &where, 4);
  EXPECT_FALSE(InflateFtexMip(f, 0, 100, 1, out));
}

// A mip of one chunk that claims `unpacked` bytes and holds `payload`, zlib
// packed or stored.
std::vector<std::uint8_t> OneChunkMip(const std::vector<std::uint8_t>& payload, std::uint16_t unpacked, bool packed) {
  std::vector<std::uint8_t> stored = payload;
  if (packed) {
    // compressBound gives the largest size the output can take. compress2 then writes the real
    // length into len, and the second resize drops the unused end.
    uLongf len = compressBound(static_cast<uLong>(payload.size()));
    stored.resize(len);
    EXPECT_EQ(compress2(stored.data(), &len, payload.data(), static_cast<uLong>(payload.size()), Z_BEST_SPEED), Z_OK);
    stored.resize(len);
  }
  // The single 8-byte chunk record comes first, so the payload starts at offset 8, the value
  // written into the record.
  std::vector<std::uint8_t> file(8 + stored.size());
  const auto storedSize = static_cast<std::uint16_t>(stored.size());
  const std::uint32_t where = 8 | (packed ? 0u : 0x80000000u);
  std::memcpy(&file[0], &storedSize, 2);
  std::memcpy(&file[2], &unpacked, 2);
  std::memcpy(&file[4], &where, 4);
  std::copy(stored.begin(), stored.end(), file.begin() + 8);
  return file;
}

// A zlib stream that ends cleanly before its chunk's unpacked size is
// damaged; a stored chunk may hold fewer bytes than it unpacks to (a 16-bit
// stored size under an unpacked size up to 65536), the rest zero.
TEST(InflateFtexMip, RefusesZlibChunksThatGiveLessThanTheirUnpackedSize) {
  const std::vector<std::uint8_t> bytes = Pattern(100, 3);
  const std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + 50);
  std::vector<std::uint8_t> halfThenZeros = half;
  halfThenZeros.resize(100, 0);
  std::vector<std::uint8_t> longer = bytes;
  // Bytes 100 to 119 are filler that must not reach the output, since the chunk unpacks to 100.
  longer.resize(120, 0xAB);
  struct Case {
    const char* what;
    // References are enough here, as the vectors declared above outlive the loop. For the case
    // that fails, expected is not read.
    const std::vector<std::uint8_t>& payload;
    bool packed;
    bool inflates;
    const std::vector<std::uint8_t>& expected;
  };
  for (const Case& c : {Case{"short zlib stream", half, true, false, bytes},
                        Case{"short stored chunk", half, false, true, halfThenZeros},
                        Case{"whole zlib stream", bytes, true, true, bytes},
                        Case{"whole stored chunk", bytes, false, true, bytes},
                        Case{"stored chunk with bytes to spare", longer, false, true, bytes}}) {
    // Starts with stale bytes of another length, so both results are tested: success replaces them
    // and failure clears them.
    std::vector<std::uint8_t> out(7, 1);
    EXPECT_EQ(InflateFtexMip(OneChunkMip(c.payload, 100, c.packed), 0, 100, 1, out), c.inflates) << c.what;
    if (c.inflates) {
      EXPECT_EQ(out, c.expected) << c.what;
    } else {
      EXPECT_TRUE(out.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// Textures decode on several workers at once, from one archive.
TEST(FtexLoad, ConcurrentLoadsAndDecodes) {
  test::FtexDesc desc;
  desc.format = kFtexBc3;
  desc.width = 64;
  desc.height = 64;
  desc.mipCount = 2;
  desc.flags = kFtexChunked;
  desc.chunkSize = 1024;
  // The sizes match BC3 at 16 bytes per block: 16 x 16 blocks give 4096 bytes and 8 x 8 give 1024.
  // With 1024-byte chunks mip 0 has four.
  desc.mips = {{std::vector<std::uint8_t>(4096, 0x3C), 1}, {std::vector<std::uint8_t>(1024, 0x5A), 0}};
  test::MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/t", test::WriteFtex(desc));
  std::vector<std::thread> workers;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    // Each pass has its own texture and pixel buffer, so the threads share just the archive, which
    // they read, and the atomic counter.
    workers.emplace_back([&] {
      for (int n = 0; n < 20; ++n) {
        FtexTexture t;
        std::vector<std::uint8_t> pixels;
        if (LoadFtexTexture(archive, nullptr, "/Assets/qorv/t", t) && t.DecodeMipRgba8(0, pixels) &&
            pixels.size() == 64 * 64 * 4) {
          ++good;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  // Eight workers times 20 passes. The count is read after the joins, so it is final, and any
  // failed load or decode leaves it below 160.
  EXPECT_EQ(good.load(), 160);
}

}  // namespace
}  // namespace hv
