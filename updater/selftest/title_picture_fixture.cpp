/*
 * Builds the inputs of a title picture case: picture bytes, a param.sfo, an older installation on
 * disk and the request that runs over it. The param.sfo is assembled from three strings that grow
 * together, index, keys and data, and the header comes last in the work because its offsets depend
 * on their final sizes. The request starts as the file update fixture's and then loses three
 * members, so the two fixtures differ in nothing else.
 */
#include "updater/selftest/title_picture_fixture.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "update/check/install_files.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/setup/install_record.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Each value takes one whole slot, so data offsets are multiples of 64 whatever the lengths of the
// values.
constexpr std::size_t kSfoSlot = 64;
constexpr std::uint16_t kSfoUtf8Text = 0x0204;

void Put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string TitleTestPicture() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                                            // signature
      0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // IHDR
      0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE,                                //
      0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00,  // IDAT
      0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92, 0xEF,                                      //
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,                    // IEND
  };
  // The length is passed explicitly because the picture contains zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof(kBytes));
}

std::string BuildTestParamSfo(const std::string& titleId, const std::string& contentId) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!contentId.empty()) entries.emplace_back("CONTENT_ID", contentId);
  entries.emplace_back("TITLE_ID", titleId);
  std::string index;
  std::string keys;
  std::string data;
  for (const auto& [key, value] : entries) {
    // Both offsets are the table sizes before this entry is appended. With a content id, TITLE_ID
    // is the second entry: key offset 11 (CONTENT_ID and its zero byte), data offset 64.
    Put16(index, static_cast<std::uint32_t>(keys.size()));
    Put16(index, kSfoUtf8Text);
    // The stored length counts the closing zero: a title id of 9 characters gives 10.
    Put32(index, static_cast<std::uint32_t>(value.size() + 1));
    Put32(index, kSfoSlot);
    Put32(index, static_cast<std::uint32_t>(data.size()));
    keys += key;
    keys.push_back('\0');
    data += value;
    // The subtraction is unsigned and would wrap for a value above 64 bytes; one of exactly 64
    // would leave no closing zero.
    data.append(kSfoSlot - value.size(), '\0');
  }
  // Rounds up to a multiple of 4: TITLE_ID alone takes 9 bytes and is padded to 12, both keys take
  // 20 and stay 20.
  const std::size_t paddedKeys = (keys.size() + 3) / 4 * 4;
  std::string sfo("\0PSF\x01\x01\0\0", 8);
  // With TITLE_ID alone the keys start at 20 + 16 = 36 and the data at 36 + 12 = 48; with both
  // entries they start at 52 and 72.
  Put32(sfo, static_cast<std::uint32_t>(20 + index.size()));
  Put32(sfo, static_cast<std::uint32_t>(20 + index.size() + paddedKeys));
  Put32(sfo, static_cast<std::uint32_t>(entries.size()));
  sfo += index;
  sfo += keys;
  sfo.append(paddedKeys - keys.size(), '\0');
  sfo += data;
  return sfo;
}

void WriteTitleTestInstallation(const fs::path& folder, const std::string& textureArchive) {
  const std::pair<const char*, std::string> files[] = {
      {update::kGameProgramName, "old exe"},
      {"shaders/gone.spv", "old shader"},
      {"CUSA58203/chunk1.psarc", kTitleTestOldArchive},
      {"CUSA58203/texture.qar", textureArchive},
      {"data/hv.ini", "settings"},
      {"data/saves/progress.dat", "save"},
      {"mods/mine/init.lua", "player mod"},
  };
  for (const auto& [name, content] : files) WriteTestFile(folder / name, content);
  const std::string zero(64, '0');
  WriteInstallRecord(folder, "1.0.3",
                     {{update::kGameProgramName, zero}, {"shaders/gone.spv", zero}, {"mods/mine/init.lua", zero}}, "");
}

InstallRequest MakeTitlePicturePlatform(const std::string& id, const std::string& payload,
                                        const TestFileHasher& hasher) {
  // The file update request without what lets an update compare and fetch
  // single files.
  InstallRequest request = MakeFileUpdatePlatform(id, payload, hasher);
  request.payloadEntries = nullptr;
  request.fileDigest = nullptr;
  request.extractEntries = nullptr;
  return request;
}

}  // namespace hv::setup
