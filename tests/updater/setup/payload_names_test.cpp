#include "updater/setup/payload_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The runtime error's text, or "joined <path>".
std::string JoinResult(const fs::path& base, const std::string& name) {
  try {
    return "joined " + SafeJoin(base, name).string();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(SafeJoin, RefusesNamesThatLeaveTheFolder) {
  const std::vector<std::string> refused = {
      "a/../b", "./a", "C:a", "\\a", "/a", "a:b", "a/b:s", "..\\x", "..", ".", "", "a/./b", "a\\..\\..\\b",
      std::string("..\0x", 4), std::string("a\0b", 3)};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(JoinResult("/games/hv", name), "Unsafe payload path.");
  }
}

TEST(SafeJoin, AcceptsPlainNames) {
  struct Case {
    std::string name;
    std::string joined;
  };
  const std::vector<Case> cases = {
      {"a//b", "/games/hv/a//b"},
      {"a/b/", "/games/hv/a/b/"},
      {"a b/c", "/games/hv/a b/c"},
      {"shaders\\a.spv", "/games/hv/shaders/a.spv"},
      {"...", "/games/hv/..."},
      {"a..b/.c", "/games/hv/a..b/.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinResult("/games/hv", c.name), "joined " + c.joined);
  }
}

// Every name that SafeJoin accepts, once lexically normal, lies inside the
// base: names drawn from an alphabet rich in separators, dots and colons.
TEST(SafeJoin, AcceptedNamesStayInsideTheBase) {
  const std::string alphabet = "./\\:a.b./";
  std::mt19937 random(163);
  int accepted = 0;
  for (const fs::path& base : {fs::path("/games/hv"), fs::path("games/hv"), fs::path("/")}) {
    const fs::path normalBase = base.lexically_normal();
    for (int i = 0; i < 20000; ++i) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 10);
      for (int k = 0; k < length; ++k) name.push_back(alphabet[random() % alphabet.size()]);
      fs::path joined;
      try {
        joined = SafeJoin(base, name);
      } catch (const std::runtime_error&) {
        continue;
      }
      ++accepted;
      const fs::path relative = joined.lexically_normal().lexically_relative(normalBase);
      SCOPED_TRACE(name);
      ASSERT_FALSE(relative.empty());
      EXPECT_NE(*relative.begin(), "..");
    }
  }
  EXPECT_GT(accepted, 100);  // the property was tested on names that pass
}

TEST(IsUnderDataFolder, FirstComponentDecides) {
  for (const std::string name : {"Data/x", "DATA\\x", "data./x", "data /x", "data", "data. . /y", "data\\"}) {
    EXPECT_TRUE(IsUnderDataFolder(name)) << name;
  }
  for (const std::string name : {"database/x", "x/data/y", "", "/data/x", "dat/a", ".data/x"}) {
    EXPECT_FALSE(IsUnderDataFolder(name)) << name;
  }
}

// The runtime error's text, or "passed".
std::string CheckResult(const std::vector<InstalledFile>& files, const std::vector<std::string>& required) {
  try {
    CheckRequiredRuntimeFiles(files, required);
    return "passed";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

const std::vector<std::string> kRuntimeNames = {"amd_fidelityfx_vk.dll", "nvngx_dlss.dll", "libxess.dll"};

TEST(CheckRequiredRuntimeFiles, NamesAreMatchedWholeIgnoringCase) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"all at the top, any case", {"hv", "AMD_FidelityFX_VK.dll", "NVNGX_DLSS.DLL", "libxess.dll"}, "passed"},
      {"one only in a sub-folder",
       {"amd_fidelityfx_vk.dll", "lib/nvngx_dlss.dll", "libxess.dll"},
       "The installer payload is missing required runtime file nvngx_dlss.dll."},
      {"the first missing name is reported", {"hv"},
       "The installer payload is missing required runtime file amd_fidelityfx_vk.dll."},
      {"a data/ file and a missing name", {"Data/save.bin", "libxess.dll"},
       "The installer payload cannot contain files under data/."},
      {"a longer name is no match", {"amd_fidelityfx_vk.dll", "nvngx_dlss.dll.bak", "libxess.dll"},
       "The installer payload is missing required runtime file nvngx_dlss.dll."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<InstalledFile> files;
    for (const std::string& path : c.paths) files.push_back({path, std::string(64, '0')});
    EXPECT_EQ(CheckResult(files, kRuntimeNames), c.result);
  }
  // This system's releases require nothing; a data/ file is still refused.
  EXPECT_EQ(CheckResult({{"hv", ""}}, RequiredRuntimeFiles()), "passed");
  EXPECT_EQ(CheckResult({{"data\\x", ""}}, RequiredRuntimeFiles()),
            "The installer payload cannot contain files under data/.");
}

TEST(ResolveExistingCaseInsensitive, MatchesExistingComponentsByCase) {
  test::ScratchDir dir;
  fs::create_directories(dir / "Shaders");
  test::WriteFileText(dir / "Shaders" / "A.spv", "1");
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "shaders/a.spv"), dir / "Shaders" / "A.spv");
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "SHADERS\\A.SPV"), dir / "Shaders" / "A.spv");
  // A file still to be written keeps its own spelling inside the found folder.
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "shaders/new.spv"), dir / "Shaders" / "new.spv");
  // A missing folder keeps the rest as given, even where a later name exists elsewhere.
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "Missing/shaders/A.SPV"), dir / "Missing" / "shaders" / "A.SPV");
  EXPECT_THROW(ResolveExistingCaseInsensitive(dir.path(), "shaders/../../x"), std::runtime_error);
}

TEST(ResolveExistingCaseInsensitive, ExactSpellingWins) {
  test::ScratchDir dir;
  for (const char* name : {"a", "A", "B", "b2"}) test::WriteFileText(dir / name, name);
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "a"), dir / "a");
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "A"), dir / "A");
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "b"), dir / "B");
  EXPECT_EQ(ResolveExistingCaseInsensitive(dir.path(), "B2"), dir / "b2");
}

// The kept listings answer as the disk does: seeded random names, each
// resolved both ways, then made (a file, or a folder for a name ending in
// "/"), and the folder's tree made by hand beforehand besides.
TEST(CaseInsensitiveLookup, AnswersAsTheDiskDoesWhileItsWritesAreReported) {
  test::ScratchDir dir;
  const fs::path base = dir / "install";
  fs::create_directories(base / "Shaders");
  test::WriteFileText(base / "Shaders" / "A.spv", "1");
  test::WriteFileText(base / "hv.exe", "1");
  test::WriteFileText(base / "HV.EXE", "1");

  CaseInsensitiveLookup lookup(base);
  std::mt19937 random(17);
  const std::vector<std::string> parts = {"shaders", "Shaders", "SHADERS", "a.spv", "A.SPV", "hv.exe", "Hv.Exe",
                                          "voice",   "VOICE",   "x",       "X"};
  for (int i = 0; i < 300; ++i) {
    std::string name;
    const int depth = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < depth; ++d) name += (d ? (random() % 2 ? "/" : "\\") : "") + parts[random() % parts.size()];
    SCOPED_TRACE(name);
    bool exists = false;
    const fs::path resolved = lookup.Resolve(name, &exists);
    ASSERT_EQ(resolved, ResolveExistingCaseInsensitive(base, name));
    std::error_code ec;
    EXPECT_EQ(exists, fs::exists(fs::symlink_status(resolved, ec)));
    if (exists) continue;
    fs::create_directories(resolved.parent_path(), ec);
    if (ec) continue;  // a file where a folder would be
    test::WriteFileText(resolved, "made");
    lookup.Added(resolved);
  }
  EXPECT_THROW(lookup.Resolve("shaders/../../x"), std::runtime_error);
  EXPECT_THROW(lookup.Resolve("C:x"), std::runtime_error);
}

// The kept lookup reads names with checks of its own: over names rich in
// separators, dots and colons it refuses exactly what SafeJoin refuses and
// resolves the rest as the one-off lookup does.
TEST(CaseInsensitiveLookup, RefusesAndResolvesNamesAsTheOneOffLookupDoes) {
  test::ScratchDir dir;
  const fs::path base = dir / "install";
  fs::create_directories(base / "A" / "b");
  test::WriteFileText(base / "A" / "b" / "C.txt", "1");
  test::WriteFileText(base / "...", "1");
  CaseInsensitiveLookup lookup(base);
  const std::string alphabet = "./\\:aAbc.";
  std::mt19937 random(29);
  int accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    const int length = 1 + static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) name.push_back(alphabet[random() % alphabet.size()]);
    for (const std::string& candidate : {name, "a/B/" + name}) {
      SCOPED_TRACE(candidate);
      std::string oneOff;
      try {
        oneOff = ResolveExistingCaseInsensitive(base, candidate).native();
      } catch (const std::runtime_error& e) {
        oneOff = e.what();
      }
      std::string kept;
      try {
        kept = lookup.Resolve(candidate).native();
        ++accepted;
      } catch (const std::runtime_error& e) {
        kept = e.what();
      }
      ASSERT_EQ(kept, oneOff);
    }
  }
  EXPECT_GT(accepted, 500);  // both sides of the checks were seen
}

}  // namespace
}  // namespace hv::setup
