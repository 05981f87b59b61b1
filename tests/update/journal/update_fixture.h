// An installation with its update folders in a scratch folder, and views of
// folder trees for comparing them before and after.
//
//   <root>/inst/                      the installation
//   <root>/inst/data/update-journal.txt
//   <root>/.hv-update-t               staging
//   <root>/.hv-update-old-t           backup
//   <root>/.hv-update-dl-t            downloads
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "support/common/scratch.h"
#include "update/journal/journal.h"

namespace hv::update::testing {

struct UpdateFolders {
  UpdateFolders();

  // The record of these folders in state "swapping", without steps.
  Journal Record() const;

  hv::test::ScratchDir scratch;
  std::filesystem::path root;  // canonical, so records compare equal to what the reader makes
  std::filesystem::path install;
  std::filesystem::path journal;
  std::filesystem::path staging;
  std::filesystem::path backup;
  std::filesystem::path download;
};

// Every entry below `folder`: files and links by relative path with their
// SHA-256 (links as "link -> <target>"), folders as "<dir>".
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::filesystem::path& folder);

// Writes files (relative path -> bytes), making their folders.
void WriteTree(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

// Runs `body` in a forked child and returns its exit status, or 128 + the
// signal that ended it.
int RunInChild(const std::function<int()>& body);

}  // namespace hv::update::testing
