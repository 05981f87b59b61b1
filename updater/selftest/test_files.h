// The file and folder helpers of the updater's self-test cases: a scratch
// file written whole (its folders made first), a file read back whole, a
// setup payload built from files in memory, the sorted comparison of lists
// of two-text records, and a folder's regular files as (path, bytes) pairs.
//
// Scratch files are binary: "\n" is one byte and nothing is added. The
// helpers keep no state and delete nothing. Threads: the caller's.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "updater/setup/installed_file.h"

namespace hv::setup {

// A file of a test payload: its relative name ("/" separators) and content.
struct TestFile {
  std::string name;
  std::string content;
};

// Makes the parent folder of `path` with every missing folder above it (the
// std::filesystem::filesystem_error of "create_directories" when that
// fails), then writes `text` as the file's whole content. A file that
// cannot be opened is left as it is, and nothing is reported: the case
// finds out through its own checks.
void WriteTestFile(const std::filesystem::path& path, const std::string& text);

// The whole content of the file, read in binary; "" when it cannot be
// opened (missing, a folder, no access). Never throws.
std::string ReadTestFile(const std::filesystem::path& path);

// The digest of a file as 64 lower-case hexadecimal characters.
using TestFileHasher = std::function<std::string(const std::filesystem::path&)>;

// The setup payload of `files`, in list order (no sorting, repeated names
// kept): "HVSETUP1", the count, then per file the name's length (its low 16
// bits), the name, the size, the compressed size, the digest that `hasher`
// gives for the content and the content as one zlib stream at the default
// level. Makes `folder` (with its parents); each content is first written
// to folder/hash.bin for the hasher, so hash.bin holds the last file's
// content afterwards. An empty hasher throws std::bad_function_call when a
// file needs it; the hasher's exceptions pass unchanged.
std::string BuildTestPayload(const std::filesystem::path& folder, const std::vector<TestFile>& files,
                             const TestFileHasher& hasher);

// A record of two texts: a relative path and its digest or content.
using TextPair = std::pair<std::string, std::string>;

// The records sorted ascending by the first text, then the second, bytes
// compared as unsigned values (a prefix first, so "DATA..." before "data...").
std::vector<TextPair> SortedRecords(std::vector<TextPair> records);

// Whether both lists hold the same records once both are sorted.
bool SameRecords(const std::vector<TextPair>& a, const std::vector<TextPair>& b);
bool SameRecords(const std::vector<InstalledFile>& a, const std::vector<InstalledFile>& b);

// A folder's regular files as (relative path, content) pairs, in walk order.
using FolderSnapshot = std::vector<TextPair>;

// Walks `root` recursively (links to folders are not entered) and keeps
// every entry that is a regular file by its own status: folders, symbolic
// links and entries that vanished are skipped. The path is relative to
// root in UTF-8 with "/" for every "\"; a file that cannot be opened has an
// empty content. A folder that cannot be walked, or an entry whose status
// cannot be read, throws the standard file-system error that names the
// iterator operation or "directory_entry::status". Unsorted: compare with
// SameRecords.
FolderSnapshot SnapshotFolder(const std::filesystem::path& root);

}  // namespace hv::setup
