// The range test: a diagnostic mode that drives FetchRanges against a real
// server outside of any update. It reads a local index of files inside one
// remote package, fetches exactly their ranges into a folder, checks every
// file against its SHA-256 and reports in one line. It changes no
// installation.
//
// Index: text, one file per line, lines ended by "\n" with one trailing
// "\r" removed. Five fields separated by single blanks (tabs are no
// separators): offset, packed, size, sha256, path -- the path being the
// whole rest of the line after the fourth blank, blanks included. Two blanks
// in a row make an empty field; a number field skips leading white space,
// reads decimal digits up to the first other character (saturating at
// 2^64 - 1) and counts 0 without digits. A line with packed 0 or an empty
// path is skipped without a message.
//
// Report (no line end):
//   "PASS N files checked against their SHA-256; Q requests, B bytes for P packed bytes"
// Failures throw std::runtime_error: "no files in the index", "the server
// ignored Range", or what FetchRanges throws.
//
// Threads: runs on the calling thread; sets the shared progress counters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/release/manifest.h"
#include "updater/update/range_fetch.h"

namespace hv::setup {

// The entries of an index's text, in line order.
std::vector<update::FileEntry> ParseRangeIndex(std::string_view text);

// Runs the test; an index that cannot be opened reads as empty.
std::string RangeTest(const std::string& url, const std::filesystem::path& index,
                      const std::filesystem::path& folder, const FileHashFunction& hash);

}  // namespace hv::setup
