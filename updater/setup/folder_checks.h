// Folder checks and file hooks that the installer and the updater share: the
// folder write test, the check that a destination lies below no symbolic
// link, the player's own folders where game copies are looked for, and the
// digest of a setup program's signed part.
//
// Threads: any; nothing here keeps state. The cancel hook is read while a
// digest is computed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hv::setup {

// Returns when `folder` is a real, writable folder. The test creates
// ".hv-write-probe-<probeName>" inside it (two processes testing one folder
// pass different names: the updater "updater-<pid>"), writes "write-test"
// holding "x" in it and removes it again; a passing test leaves nothing.
// `label` describes the folder ("game folder"). Throws std::runtime_error
//   "The <label> must be a writable folder."  missing, no folder, or a
//                                              symbolic link (also to a folder)
//   "The <label> is not writable."            the probe folder cannot be
//                                              created or was there already
//                                              (and stays), or the byte cannot
//                                              be written
// and std::filesystem::filesystem_error of "remove_all" with the probe's
// path when the probe cannot be removed after it was written.
void RequireWritableFolder(const std::filesystem::path& folder, const std::string& probeName, const std::string& label);

// Returns when neither the destination nor any folder above it is a symbolic
// link; entries still to be created count as no link, so a new destination
// is judged by the folders that exist above it. A relative destination is
// made absolute against the current folder first (a failure there throws the
// std::filesystem::filesystem_error of "absolute"). Throws std::runtime_error
// "Choose a destination without junctions or symbolic links." otherwise.
void RejectLinkedDestination(const std::filesystem::path& destination);

// The player's download, desktop and documents folders, in that order, those
// that exist as folders: the XDG user folders DOWNLOAD, DESKTOP and DOCUMENTS
// as user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config) names them, else
// ~/Downloads, ~/Desktop and ~/Documents. A folder set to the home folder
// itself counts as switched off. May be empty.
std::vector<std::filesystem::path> UserDocumentFolders();

// The player's desktop folder as UserDocumentFolders finds it (XDG DESKTOP,
// else ~/Desktop); empty when it does not exist as a folder or is the home
// folder itself.
std::filesystem::path UserDesktopFolder();

// The SHA-256 of the file's signed part as 64 lower-case hex digits: the
// bytes before the signed manifest when the file ends in a valid manifest
// trailer (ReadManifestTrailer), else the whole file at its size when the
// hash began (nothing when the size cannot be read). Throws the file hash's
// errors, "Installation cancelled." among them when the cancel hook says so.
std::string HashSignedPart(const std::filesystem::path& file);

}  // namespace hv::setup
