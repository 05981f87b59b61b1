// The rules that keep the names of a setup payload and of a file list inside
// the folder they are written to, and out of the installation's data folder
// (which holds the player's saves, settings and game files), and the checks
// made on the list of files an install wrote.
//
// Names are UTF-8 texts relative to a folder. A backslash counts as a
// separator, as it does where the payloads are built, so "..\x" is refused
// like "../x".
//
// Failures throw std::runtime_error with the sentence the player is shown:
//   "Unsafe payload path."
//   "The installer payload cannot contain files under data/."
//   "The installer payload is missing required runtime file <name>."
// Threads: any; nothing here keeps state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "updater/setup/installed_file.h"

namespace hv::setup {

// ASCII A-Z lowered; every other byte kept.
std::string ToLowerAscii(std::string_view text);

// Equal lengths and equal bytes once ASCII A-Z are lowered.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// base / name, after backslashes became "/". Refused: an empty name, an
// absolute name or one with a root ("/a", "\a"), a component that is exactly
// "." or "..", a component holding a colon ("C:a", "a:b", "a/b:s") and a NUL
// byte anywhere (the system would cut the name there). Empty components
// ("a//b", "a/b/") are skipped. The base itself is not examined.
// Every name accepted lies lexically inside the base.
std::filesystem::path SafeJoin(const std::filesystem::path& base, const std::string& name);

// Whether the name's first component is the data folder: the text up to the
// first separator, trailing full stops and blanks removed, is "data" in any
// ASCII case ("Data/x", "DATA\x", "data./x", "data /x", "data").
bool IsUnderDataFolder(std::string name);

// Throws "The installer payload cannot contain files under data/." when a
// record's path is under the data folder.
void RejectDataFolderFiles(const std::vector<InstalledFile>& files);

// RejectDataFolderFiles first; then, for each required name in order, throws
// "The installer payload is missing required runtime file <name>." when no
// record's whole path equals it ignoring ASCII case (so a required file must
// lie at the top of the installation).
void CheckRequiredRuntimeFiles(const std::vector<InstalledFile>& files, const std::vector<std::string>& required);

// The runtime libraries a release of this system must carry. Releases here
// carry no vendor upscaler library, so the list is empty.
std::vector<std::string> RequiredRuntimeFiles();

// The file inside an installation that `name` means on a system whose names
// ignore case: SafeJoin's checks, then each component matched against what
// exists in its folder -- the exact spelling when it exists, else an entry
// whose name equals it ignoring ASCII case (the first in name order when
// several do). From the first component that matches nothing on, the rest
// keeps the given spelling. Every lookup of an installation's file goes
// through here.
std::filesystem::path ResolveExistingCaseInsensitive(const std::filesystem::path& base, const std::string& name);

// ResolveExistingCaseInsensitive for many names below one base, as an
// extraction looks up every file it writes: each folder is read once and
// its listing kept. So the folders below the base must change only by what
// the user of the lookup reports through Added while it is used. A folder
// that cannot be read is looked up on disk each time, as the function does.
// Threads: one lookup is used by one thread.
class CaseInsensitiveLookup {
 public:
  explicit CaseInsensitiveLookup(std::filesystem::path base) : base_(std::move(base)) {}

  // ResolveExistingCaseInsensitive(base, name), with the same refusals;
  // `exists` (when given) tells whether every component was found.
  std::filesystem::path Resolve(const std::string& name, bool* exists = nullptr);

  // A path that Resolve gave was made, with every folder on its way.
  void Added(const std::filesystem::path& resolved);

 private:
  // Hashes a name given as any kind of string, so that a component is looked
  // up without a string of its own.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  struct Listing {
    std::unordered_set<std::string, NameHash, std::equal_to<>> names;
    // The first name in name order for each lowered name; made when a
    // spelling is first missed (most lookups find their exact spelling).
    std::unordered_map<std::string, std::string> byLowerCase;
    bool folded = false;
    void Insert(const std::string& name);
    void Fold(const std::string& name);
    // The entry that equals `part` ignoring ASCII case; null when none does.
    const std::string* FindFolded(std::string_view part);
  };
  // The kept listing of `folder`; read now when it is not kept; null when
  // the folder cannot be read.
  Listing* ListingOf(const std::string& folder);

  std::filesystem::path base_;
  std::unordered_map<std::string, Listing, NameHash, std::equal_to<>> listings_;  // by the folder's path
};

}  // namespace hv::setup
