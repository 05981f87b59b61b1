// Naming rules of an update: where its temporary folders may lie and what a
// path inside the installation may look like. Pure functions of their
// arguments; none touches the file system, so any thread may call them.
//
// An update keeps three folders next to the installation folder (in the same
// parent folder): staging (new files before they move in), backup (the old
// version's replaced and deleted files) and downloads. Their names begin with
// ".hv-update-", ".hv-update-old-" and ".hv-update-dl-"; what follows the
// prefix is the updater's choice. A backup name also passes the staging rule,
// since one prefix begins with the other: each folder is checked against its
// own prefix only.
//
// Paths are this system's: "/" is the only separator and there are no drive
// letters. A ":" inside a relative path is still refused, so a drive-relative
// path written on another system ("c:x") never passes.
#pragma once

#include <filesystem>
#include <string_view>

namespace hv::update {

inline constexpr char kStagingPrefix[] = ".hv-update-";
inline constexpr char kBackupPrefix[] = ".hv-update-old-";
inline constexpr char kDownloadPrefix[] = ".hv-update-dl-";

// The path that UTF-8 text names, byte for byte (no other change).
std::filesystem::path PathFromUtf8(std::string_view text);

// A path's text as stored in update records: UTF-8 with "/" separators.
std::string GenericUtf8(const std::filesystem::path& path);

// Whether `candidate` is a temporary folder of the installation `install`:
// both paths non-empty, the candidate's parent folder the same as the
// installation's (compared element by element, as written: the caller passes
// canonical forms), and its last component longer than `prefix`, beginning
// with it (case matters) and holding neither "/" nor "\". The installation
// itself never is one, whatever its name.
bool IsUpdateTemporary(const std::filesystem::path& install, const std::filesystem::path& candidate,
                       const char* prefix);

// Whether `text` is a path that stays inside the folder it is joined to: not
// empty, not absolute, no root, and every component non-empty (so no
// trailing "/"), neither "." nor "..", without ":" and without a NUL byte
// (which would cut the path short at the system call).
bool IsSafeRelativePath(std::string_view text);

}  // namespace hv::update
