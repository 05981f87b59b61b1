// The title picture fixture checked against independent readers: the test
// picture through Pillow (when the system's Python has it) and zlib with the
// chunks' CRCs, the param.sfo through the updater's own reader, the older
// installation's record byte for byte, and the request's hooks.
#include "updater/selftest/title_picture_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/common/scratch.h"
#include "updater/selftest/fixtures.h"
#include "updater/source/sfo.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The cast through unsigned char matters: where char is signed, a byte such as 0xFF would
// otherwise widen to 0xFFFFFFFF and overwrite the higher bytes. The caller must leave four bytes
// from `at`.
std::uint32_t Little32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint32_t Little16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t Big32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The shift binds tighter than the OR, so each turn moves the earlier bytes up and adds the next
  // one below: 00 00 00 0D gives 13.
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Tries the system's own interpreter before the one on PATH and returns the first that can import
// Pillow. An empty result means neither could, and the caller then skips its test.
std::string PythonWithPillow() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'from PIL import Image' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

TEST(TitleTestPicture, EveryChunksCrcHoldsAndTheImageDataIsOneRedPixel) {
  const std::string png = TitleTestPicture();
  // 8 bytes of signature, three chunks with 12 bytes of length, type and CRC each, and bodies of
  // 13, 12 and 0 bytes: 8 + 36 + 25 = 69.
  ASSERT_EQ(png.size(), 69u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::size_t at = 8;
  std::string types;
  std::string idat;
  // Twelve bytes is the smallest chunk, one with an empty body like IEND, so the loop still takes
  // the last chunk and then stops.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = Big32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string body = png.substr(at + 8, length);
    // A PNG chunk's CRC covers the type and the body but not the length field, hence the start at
    // +4 and the four extra bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(crc, Big32(png, at + 8 + length)) << type;
    if (type == "IHDR") {
      // Width 1, height 1, 8 bits per channel, colour type 2 (RGB), then zero for compression,
      // filter and interlace. The explicit 13 is needed because the literal holds zero bytes that
      // would end a plain C string.
      EXPECT_EQ(body, std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    }
    if (type == "IDAT") idat = body;
    types += type;
    at += 12 + length;
  }
  // 8 + 25 + 24 + 12 = 69, so no bytes follow the last chunk.
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, "IHDRIDATIEND");
  // Larger than the four bytes expected, so picture data that is a little too long shows up as a
  // wrong length and not as a failed uncompress.
  unsigned char raw[16] = {};
  uLongf rawLength = sizeof(raw);
  ASSERT_EQ(uncompress(raw, &rawLength, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
  ASSERT_EQ(rawLength, 4u);
  // One row: filter type 0, then red 255, green 0, blue 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), 4), std::string("\0\xFF\0\0", 4));
}

TEST(TitleTestPicture, PillowOpensItAsOneRedRgbPixel) {
  const std::string python = PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "python3 with PIL is not installed";
  test::ScratchDir dir;
  WriteTestFile(dir / "pic1.png", TitleTestPicture());
  // Image.open reads little more than the header; load() is what decodes the pixels. An exception
  // in the script also ends Python with a non-zero status, so a picture Pillow rejects fails the
  // test too.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "im.load()\n"
      "ok = im.mode == 'RGB' and im.size == (1, 1) and im.getpixel((0, 0)) == (255, 0, 0)\n"
      "sys.exit(0 if ok else 1)\n";
  WriteTestFile(dir / "check.py", script);
  const std::string command = python + " " + (dir / "check.py").string() + " " + (dir / "pic1.png").string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(BuildTestParamSfo, TitleIdOnly) {
  const std::string sfo = BuildTestParamSfo("CUSA58203", "");
  // A 20-byte header, one 16-byte entry, 12 bytes of keys and a 64-byte value slot: 112. The two
  // offsets checked below follow from it, with the keys at 20 + 16 = 36 and the values at 36 + 12
  // = 48.
  ASSERT_EQ(sfo.size(), 112u);
  EXPECT_EQ(sfo.substr(0, 8), std::string("\0PSF\x01\x01\0\0", 8));
  EXPECT_EQ(Little32(sfo, 8), 36u);
  EXPECT_EQ(Little32(sfo, 12), 48u);
  EXPECT_EQ(Little32(sfo, 16), 1u);
  EXPECT_EQ(Little16(sfo, 20), 0u);
  EXPECT_EQ(Little16(sfo, 22), 0x0204u);
  // The used length counts the closing zero, 9 + 1, while the next field is the whole slot
  // reserved for the value.
  EXPECT_EQ(Little32(sfo, 24), 10u);
  EXPECT_EQ(Little32(sfo, 28), 64u);
  EXPECT_EQ(Little32(sfo, 32), 0u);
  // The key takes 9 bytes with its zero and is padded to 12, a multiple of four, before the values
  // start.
  EXPECT_EQ(sfo.substr(36, 12), std::string("TITLE_ID\0\0\0\0", 12));
  EXPECT_EQ(sfo.substr(48, 9), "CUSA58203");
  // The rest of the slot, 112 - 57 = 55 bytes, must be zero and not leftover memory.
  EXPECT_EQ(sfo.substr(57), std::string(55, '\0'));
  EXPECT_EQ(ParseSfoValue(sfo, "TITLE_ID"), "CUSA58203");
  EXPECT_EQ(ParseSfoValue(sfo, "CONTENT_ID"), "");
}

TEST(BuildTestParamSfo, ContentIdFirstThenTitleIdInTheSecondSlot) {
  const std::string content = "EP7302-CUSA58214_00-HHHHHHHHVVVVVVVV";
  ASSERT_EQ(content.size(), 36u);
  const std::string sfo = BuildTestParamSfo("CUSA58214", content);
  // The second entry moves everything after it: keys at 20 + 2 * 16 = 52, values at 52 + 20 = 72,
  // and two 64-byte slots end at 200.
  ASSERT_EQ(sfo.size(), 200u);
  EXPECT_EQ(Little32(sfo, 8), 52u);
  EXPECT_EQ(Little32(sfo, 12), 72u);
  EXPECT_EQ(Little32(sfo, 16), 2u);
  EXPECT_EQ(Little16(sfo, 20), 0u);   // CONTENT_ID's key
  EXPECT_EQ(Little32(sfo, 24), 37u);  // its length with the zero
  EXPECT_EQ(Little32(sfo, 32), 0u);
  // The second entry starts at 20 + 16 = 36. Its key follows the ten letters of CONTENT_ID and
  // their zero, so the key offset is 11.
  EXPECT_EQ(Little16(sfo, 36), 11u);  // TITLE_ID's key
  EXPECT_EQ(Little32(sfo, 48), 64u);
  // 11 + 9 bytes of keys already make a multiple of four, so there is no padding here.
  EXPECT_EQ(sfo.substr(52, 20), std::string("CONTENT_ID\0TITLE_ID\0", 20));
  EXPECT_EQ(sfo.substr(72 + 64, 9), "CUSA58214");
  EXPECT_EQ(ParseSfoValue(sfo, "CONTENT_ID"), content);
  EXPECT_EQ(ParseSfoValue(sfo, "TITLE_ID"), "CUSA58214");
}

TEST(WriteTitleTestInstallation, TheRecordTextAndAnOverwriteKeepsEveryOtherFile) {
  test::ScratchDir dir;
  const fs::path folder = dir / "HV";
  // Longer than the "old exe" that replaces it, so an overwrite that did not truncate would leave
  // a tail and fail the comparison below.
  WriteTestFile(folder / "hv", "a longer older program");
  WriteTestFile(folder / "notes.txt", "the player's");
  WriteTitleTestInstallation(folder, MinimalTextureArchive());
  const std::string zero(64, '0');
  EXPECT_EQ(ReadTestFile(folder / "hv-install-manifest.txt"),
            "hv-port-install 1\nversion=1.0.3\nfile=" + zero + " hv\nfile=" + zero + " shaders/gone.spv\nfile=" + zero +
                " mods/mine/init.lua\n");
  // The record's own text was compared above, so here its entry just shows that the file is
  // present. notes.txt is the one file the fixture does not write, and it must come through
  // unchanged.
  const FolderSnapshot expected = {{"CUSA58203/chunk1.psarc", "PSAR old archive"},
                                   {"CUSA58203/texture.qar", MinimalTextureArchive()},
                                   {"data/hv.ini", "settings"},
                                   {"data/saves/progress.dat", "save"},
                                   {"hv", "old exe"},
                                   {"hv-install-manifest.txt", ReadTestFile(folder / "hv-install-manifest.txt")},
                                   {"mods/mine/init.lua", "player mod"},
                                   {"notes.txt", "the player's"},
                                   {"shaders/gone.spv", "old shader"}};
  EXPECT_TRUE(SameRecords(SnapshotFolder(folder), expected));
}

TEST(MakeTitlePicturePlatform, RequestsAreIndependentAndThePackageHookRefuses) {
  test::ScratchDir dir;
  // Ignores the path, so every file of the payload gets the same digest of 64 zeros.
  const TestFileHasher hash = [](const fs::path&) { return std::string(64, '0'); };
  const std::string payload = BuildTestPayload(dir / "p", {{"hv", "new exe"}}, hash);
  InstallRequest a = MakeTitlePicturePlatform("a", payload, hash);
  {
    // The second request is built and destroyed while the first is alive. The checks after the
    // block then show that the first shares no state that went away with it.
    const InstallRequest b = MakeTitlePicturePlatform("b", payload, hash);
    EXPECT_EQ(b.token, "b");
  }
  EXPECT_EQ(a.token, "a");
  EXPECT_EQ(a.version, "9.9.9");
  // The length of "new exe", the payload's single file.
  EXPECT_EQ(a.payloadBytes(), 7u);
  EXPECT_EQ(a.extractPayload(dir / "out").size(), 1u);
  EXPECT_EQ(ReadTestFile(dir / "out/hv"), "new exe");
  EXPECT_TRUE(a.searchFolders().empty());
  // These hooks stay unset, unlike the package hook below, which is set and throws.
  EXPECT_FALSE(a.payloadEntries);
  EXPECT_FALSE(a.extractEntries);
  EXPECT_FALSE(a.fileDigest);
  try {
    // The hook has to throw: if it returned, FAIL would end the test, and an exception of another
    // type would pass the handler and fail the test as well.
    a.extractPackage(dir / "s", dir / "game.pkg", dir / "s/extractor/HV.PkgExtract");
    FAIL() << "the package hook returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no package in this test");
  }
}

}  // namespace
}  // namespace hv::setup
