// How many bytes an in-game update of this installation would download,
// estimated from a verified update manifest and the installation's record of
// its files (install_files.h). Only changed files count, each by its byte
// range in the release package; the whole package counts when a file has no
// range or when the changed files come to more than 70 percent of it.
//
// A file counts as current when the record's digest equals the manifest's
// byte for byte and its size on disk is the manifest's size; nothing is
// hashed, so this is a figure for the notice, not a plan of the update.
// Runs on the check thread; reads small text files and file sizes only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "update/release/manifest.h"

namespace hv::update {

// 0 when the manifest has no package for `system`; the package's size when
// it lists no files for it or a file without a range; else the estimate.
std::uint64_t DownloadBytes(const UpdateManifest& manifest, std::string_view system,
                            const std::filesystem::path& installFolder);

}  // namespace hv::update
