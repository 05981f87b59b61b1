// The driver of the updater's "--self-test" mode: its case functions run in
// their fixed order on sub-folders of one scratch folder (the temporary
// folder + "hv-setup-selftest-{<GUID>}"), each appending its failure labels
// to one text: the game picture cases ("icon"); then, after the scratch
// folder was removed, the update self-test ("update"), the title picture
// cases ("title-picture", with HashWholeFile), the journal recovery
// cases ("journal"), the file update cases ("files", with HashWholeFile),
// the portable update cases ("portable", with HashWholeFile), the inspect
// and rollback cases (the scratch folder itself) and the uninstall cases
// ("uninstall"); the scratch folder is removed again at the end.
//
// Threads: the caller's (the program's main thread).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "updater/selftest/test_files.h"

namespace hv::setup {

inline constexpr char kSelfTestOption[] = "--self-test";
inline constexpr char kSelfTestFolderPrefix[] = "hv-setup-selftest-";
inline constexpr char kSelfTestFailed[] = "Self test failed:";
inline constexpr char kSelfTestPassed[] =
    "PASS path containment, input formats, update manifest and in-place update";

// The case functions, replaced by tests; every empty one is the real one.
struct SelfTestCases {
  std::function<std::string(const std::filesystem::path&)> gamePictures;
  std::function<std::string(const std::filesystem::path&)> update;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> titlePicture;
  std::function<std::string(const std::filesystem::path&)> journalRecovery;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> fileUpdate;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> portableUpdate;
  std::function<std::string(const std::filesystem::path&)> inspectRollback;
  std::function<std::string(const std::filesystem::path&)> uninstall;
};

// Runs the cases below `scratch` (removed whole before the update cases
// and after the last one: the std::filesystem::filesystem_error of
// "remove_all" when that fails) and returns the PASS line; throws
// std::runtime_error "Self test failed:" followed directly by the labels
// when any case failed. A case's own exception passes unchanged.
std::string RunSelfTestCases(const std::filesystem::path& scratch, const SelfTestCases& cases = {});

// A scratch folder of a new name in the system's temporary folder (the
// filesystem_error of "temp_directory_path" when there is none).
std::filesystem::path NewSelfTestFolder();

}  // namespace hv::setup
