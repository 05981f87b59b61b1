// The fixture of the title picture cases (self_test_title_picture.h): the
// test picture, a console title's param.sfo with a title id and optionally a
// content id, an older installation of version 1.0.3, and the request with
// which every case runs the real install transaction over a two-file test
// release (the full extraction: no file comparison).
//
// Everything runs on the caller's thread and keeps no state between calls.
#pragma once

#include <filesystem>
#include <string>

#include "updater/selftest/test_files.h"
#include "updater/setup/install_transaction.h"

namespace hv::setup {

// A complete PNG of one red pixel (8-bit RGB): signature, IHDR, IDAT, IEND;
// 69 bytes.
std::string TitleTestPicture();

// The old chunk archive of the installation: "PSAR old archive".
inline constexpr char kTitleTestOldArchive[] = "PSAR old archive";

// A param.sfo (little-endian) with the entries CONTENT_ID (only when
// `contentId` is not empty) and TITLE_ID, in that order: the 20-byte header
// (magic 00 50 53 46, version 01 01 00 00, key table at 20 + 16 n, data
// table after the key table rounded up to 4 bytes, n), n index entries (key
// offset, format 0x0204, the value's length + 1, maximum 64, data offset
// 64 x position), the keys each with a zero byte, zero padding, and one
// 64-byte slot per value. Values must be shorter than 64 bytes.
std::string BuildTestParamSfo(const std::string& titleId, const std::string& contentId);

// Writes, in this order: hv "old exe", shaders/gone.spv "old shader",
// CUSA58203/chunk1.psarc "PSAR old archive", CUSA58203/texture.qar
// (`textureArchive`), data/hv.ini "settings", data/saves/progress.dat
// "save", mods/mine/init.lua "player mod", then the install record of
// version "1.0.3" without source naming hv, shaders/gone.spv and
// mods/mine/init.lua with 64 "0" each. Nothing else is touched.
void WriteTitleTestInstallation(const std::filesystem::path& folder, const std::string& textureArchive);

// The request for one run over `payload` (a BuildTestPayload result):
// MakeFileUpdatePlatform's (version "9.9.9", the token `id`, checks that
// accept everything, the payload's total and whole extraction verified with
// a copy of `hasher`, a package extractor that throws "no package in this
// test", no shortcut and no further folders to search for the title
// picture) without its payload index, partial extraction and file digest:
// an update extracts the whole release. `payload` must outlive the request.
InstallRequest MakeTitlePicturePlatform(const std::string& id, const std::string& payload,
                                        const TestFileHasher& hasher);

}  // namespace hv::setup
