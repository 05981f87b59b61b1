// The game picture cases of the updater's self-test: the icon and the title
// picture must come back byte for byte from a dump folder's sce_sys folder
// and from a package's entry table, and nothing may come back for a file
// that is no PNG, an encrypted package entry or a missing source.
//
// Below `folder` the cases write dump/sce_sys/icon0.png (the test picture,
// then "not a png file"), dump/sce_sys/pic1.png and game.pkg (plain, then
// with its icon marked encrypted), and look in "missing", which they never
// make. Nothing is removed or cleared first.
//
// Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace hv::setup {

// The smallest picture the readers take: the 8-byte PNG signature.
inline constexpr char kSelfTestPicture[] = "\x89PNG\r\n\x1A\n";

// The labels of the failed cases in the order they ran (" folder-icon",
// " folder-nonpng", " folder-title-picture", " missing-title-picture",
// " pkg-icon", " encrypted-icon", " missing-icon"); "" when all held. The
// errors of writing the scratch files pass to the caller.
std::string SelfTestGamePictures(const std::filesystem::path& folder);

}  // namespace hv::setup
