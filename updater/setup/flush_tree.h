// Flushing what an install wrote before it is committed. The commit of an
// install is one rename (the staging folder onto the installation) or the
// journalled swap of staged files; a power cut after it must not leave a
// committed name over a file whose bytes never reached the disk, so every
// file and every folder of the staging folder is flushed before the commit,
// and the folder that receives the commit is flushed after it.
//
// The flush goes through FlushCalls, so tests can see exactly which files
// and folders were flushed and in which order.
//
// Threads: the caller's. Failures throw std::filesystem::filesystem_error
// "fsync" (or "open") with the path.
#pragma once

#include <filesystem>
#include <functional>

namespace hv::setup {

struct FlushCalls {
  // fsync(2) of an open descriptor; empty: the system's.
  std::function<int(int fd)> sync;
};

// Flushes every regular file below `root` and every folder below it, then
// `root` itself: a folder after everything in it. Links are not followed and
// not flushed (a link is no file of the installation's).
void FlushTree(const std::filesystem::path& root, const FlushCalls& calls = {});

// Flushes the folder itself (its names), not what is in it.
void FlushFolder(const std::filesystem::path& folder, const FlushCalls& calls = {});

}  // namespace hv::setup
