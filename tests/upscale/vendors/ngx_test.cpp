// NGX's shared pieces: the failure rule of its results, the data folder, the
// common and discovery infos, the extension lists and the frame-generation
// requirements over the fake table (and without one, as this build runs),
// the scheduling query and the wide-text conversion.
#include "upscale/vendors/ngx.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_ngx.h"
#include "display/scoped_env.h"
#include "platform/env.h"
#include "platform/files.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "upscale/vendors/dlss_backend.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NgxResult, AFailureIsExactlyATopOf0xBad) {
  struct Case {
    NgxResult result;
    bool failed;
  };
  // Only the top twelve bits decide, and they must equal 0xBAD. 0xBADFFFFF still fails; 0xBAC00000
  // and 0xBAE00000 are the neighbours on either side; 0x0BAD0000 and 0xFBAD0000 hold the same
  // digits one place too low.
  const Case cases[] = {{0xBAD00000u, true},  {0xBAD00001u, true},  {0xBADFFFFFu, true}, {0x00000001u, false},
                        {0xBAE00000u, false}, {0xBAC00000u, false}, {0x0BAD0000u, false}, {0xFBAD0000u, false},
                        {0x00000000u, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) EXPECT_EQ(NgxFailed(c.result), c.failed) << std::hex << c.result;
}

TEST(NgxDataFolder, IsHvPortNgxUnderTheUsersTemporaryFolderComputedOnce) {
  // The test runs get a fresh private runtime folder of their own.
  const std::filesystem::path& folder = NgxDataFolder();
  EXPECT_EQ(folder, UserTemporaryFolder() / "hv-port-ngx");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The wide path given to NGX must name the same folder as the narrow one.
  EXPECT_EQ(WideToUtf8(NgxDataPath()), folder.string());

  // Another temporary folder later changes nothing: the first answer stays.
  test::ScratchDir elsewhere;
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const test::ScopedEnv moved(name, elsewhere.path().string());
    // Comparing addresses shows that the folder is kept, not worked out again to an equal path.
    // NGX is handed this path, so it must not move during the run.
    EXPECT_EQ(&NgxDataFolder(), &folder);
    EXPECT_EQ(NgxDataFolder(), std::filesystem::path(folder));
  }
}

TEST(NgxDataFolder, IsMadeWithItsParents) {
  test::ScratchDir scratch;
  const std::filesystem::path made = MakeNgxDataFolder(scratch / "a" / "b");
  EXPECT_EQ(made, scratch / "a" / "b" / "hv-port-ngx");
  EXPECT_TRUE(std::filesystem::is_directory(made));
  // A file in its way: the error is ignored and the path still given.
  test::WriteFileText(scratch / "file", "x");
  // A plain file can't have a folder inside it, so nothing is created here. The caller gets a path
  // all the same and can't take it as proof that the folder exists.
  EXPECT_EQ(MakeNgxDataFolder(scratch / "file"), scratch / "file" / "hv-port-ngx");
}

// What stands at the name in the temporary folder is taken only when it is a
// private folder of this user; anything else (a link, a folder others may
// write to) is refused with a log line, and a fresh private folder is used.
TEST(NgxDataFolder, TakesOnlyAPrivateFolderOfThisUser) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below can't capture and have to work from the base
    // they are given.
    void (*setUp)(const fs::path& base);
    bool takesTheName;
  };
  const Case cases[] = {
      {"a link at the name",
       [](const fs::path& base) {
         fs::create_directory(base / "elsewhere");
         // The target is itself private to this user, so the link is the only thing left to
         // refuse. Checking the target's permissions alone would accept it.
         fs::permissions(base / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(base / "elsewhere", base / "hv-port-ngx");
       },
       false},
      {"a folder anyone may write to",
       [](const fs::path& base) {
         fs::create_directory(base / "hv-port-ngx");
         // Set in a separate step because create_directory is subject to the umask, which would
         // usually take away the write permission this case needs.
         fs::permissions(base / "hv-port-ngx", fs::perms::all);
       },
       false},
      {"a folder of this user that only it may use",
       [](const fs::path& base) {
         fs::create_directory(base / "hv-port-ngx");
         fs::permissions(base / "hv-port-ngx", fs::perms::owner_all);
       },
       true},
      {"nothing yet", [](const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir base;
    c.setUp(base.path());
    test::LogCapture log;
    const fs::path folder = MakeNgxDataFolder(base.path());
    EXPECT_EQ(folder.parent_path(), base.path());
    // symlink_status looks at the name itself, while status would follow a link and report on its
    // target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    // Masking with perms::all leaves the nine permission bits, so the folder must be exactly 0700.
    // That also holds for "nothing yet", where the umask alone would often leave it open to
    // reading.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    if (c.takesTheName) {
      EXPECT_EQ(folder, base / "hv-port-ngx");
      EXPECT_THAT(log.Lines(), IsEmpty());
    } else {
      EXPECT_NE(folder, base / "hv-port-ngx");
      // rfind with position 0 tests for a prefix. The fallback keeps the name and adds a dash and
      // an ending of its own.
      EXPECT_EQ(folder.filename().string().rfind("hv-port-ngx-", 0), 0u) << folder;
      EXPECT_TRUE(log.Contains("hv-port-ngx")) << log.Text();
    }
    if (fs::exists(base / "elsewhere")) {
      // Nothing may have been written through the link into the folder it points to.
      EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
    }
  }
}

// The same for a folder another user made at the name in a shared temporary
// folder (sticky and open to all, as /tmp is): this user refuses it.
TEST(NgxDataFolder, RefusesAFolderOfAnotherUser) {
  namespace fs = std::filesystem;
  // Only root can make a folder that belongs to someone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's folder";
  test::ScratchDir scratch;
  // 0777 without the write bits of group and others is 0755. The other user has to be able to pass
  // through this folder to reach "tmp" inside it.
  fs::permissions(scratch.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  const fs::path shared = scratch / "tmp";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(shared / "hv-port-ngx");
  // Again 0755: nobody but the owner can write to it, so the permissions give no ground for
  // refusal and only the owner does.
  fs::permissions(shared / "hv-port-ngx", fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  test::RunUnprivileged([&] {
    const fs::path folder = MakeNgxDataFolder(shared);
    EXPECT_NE(folder, shared / "hv-port-ngx");
    EXPECT_EQ(folder.parent_path(), shared);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  });
}

TEST(NgxCommonInfo, SearchesTheProgramFolderAndLogsOnlyWithUpscaleCheck) {
  ::unsetenv("HV_UPSCALE_CHECK");
  NgxCommonInfo info = MakeNgxCommonInfo();
  ASSERT_EQ(info.searchPathCount, 1u);
  EXPECT_EQ(WideToUtf8(info.searchPaths[0]), test::FakeProgramFolder().string());
  EXPECT_EQ(info.loggingLevel, 0);
  EXPECT_EQ(info.logCallback, nullptr);
  ::setenv("HV_UPSCALE_CHECK", "", 1);  // set, whatever its value
  // The variable is read on each call, so a later info sees the change. The one made above keeps
  // level 0.
  EXPECT_EQ(MakeNgxCommonInfo().loggingLevel, 1);
  ::unsetenv("HV_UPSCALE_CHECK");

  const NgxDiscoveryInfo discovery = MakeNgxDiscoveryInfo(kNgxFeatureRayReconstruction, info);
  EXPECT_EQ(discovery.sdkVersion, 0x15u);
  EXPECT_EQ(discovery.featureId, 13u);
  EXPECT_STREQ(discovery.projectId, kNgxProjectId);
  EXPECT_EQ(discovery.engineType, 0);
  EXPECT_STREQ(discovery.engineVersion, "1.0");
  // The discovery info points at the common info and doesn't copy it, so the common info has to
  // live at least as long.
  EXPECT_EQ(discovery.commonInfo, &info);
  EXPECT_EQ(WideToUtf8(discovery.dataPath), NgxDataFolder().string());
}

TEST(WideToUtf8, ConvertsOrGivesEmpty) {
  struct Case {
    const wchar_t* text;
    const char* utf8;
  };
  // A surrogate with no partner is not a character. The whole text becomes empty; the valid "a"
  // after it is not kept.
  const wchar_t lone[] = {0xD800, L'a', 0};
  // One past U+10FFFF, the last code point there is.
  const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
  // One character for each length in UTF-8: G takes one byte, U+00FC two, U+20AC three and U+1D11E
  // four. The last fits in a single element because wchar_t has 32 bits here.
  const wchar_t clef[] = {L'G', static_cast<wchar_t>(0xFC), static_cast<wchar_t>(0x20AC),
                          static_cast<wchar_t>(0x1D11E), 0};
  const Case cases[] = {{nullptr, ""},
                        {L"", ""},
                        {L"hv-port-ngx", "hv-port-ngx"},
                        {clef, "G\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E"},
                        {lone, ""},
                        {beyond, ""}};
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.text), c.utf8);
}

TEST(HardwareSchedulingEnabled, CannotBeToldHere) {
  // -1 means unknown, which is neither on nor off, and the adapter id makes no difference to it.
  EXPECT_EQ(HardwareSchedulingEnabled(0), -1);
  EXPECT_EQ(HardwareSchedulingEnabled(0x1234'5678'9ABCull), -1);
}

class NgxQueries : public ::testing::Test {
 protected:
  void SetUp() override { ngx_.Install(); }
  test::FakeNgx ngx_;
};

TEST_F(NgxQueries, FrameGenerationRequirementsAskFeatureElevenAndSayWhatNgxSaid) {
  ngx_.requirement.supportBits = 0x2;
  ngx_.requirement.minimumArchitecture = 0x190;
  std::snprintf(ngx_.requirement.minimumOs, sizeof(ngx_.requirement.minimumOs), "%s", "10.0.19041");
  // 77 is a marker. A successful query replaces it, while the failed one below must leave it
  // alone, although the text is rewritten in both cases.
  std::uint32_t bits = 77;
  std::string text;
  EXPECT_TRUE(NgxFrameGenerationRequirements(VK_NULL_HANDLE, VK_NULL_HANDLE, bits, text));
  EXPECT_EQ(bits, 0x2u);
  EXPECT_EQ(text, "NGX support bits 0x2, minimum architecture 0x190, minimum OS 10.0.19041");
  EXPECT_THAT(ngx_.calls, ElementsAre("requirements 11"));
  EXPECT_EQ(ngx_.discovery.sdkVersion, 0x15u);
  EXPECT_EQ(ngx_.discoveryDataPath, NgxDataFolder().string());

  ngx_.requirementResult = 0xBAD00002u;
  bits = 77;
  EXPECT_FALSE(NgxFrameGenerationRequirements(VK_NULL_HANDLE, VK_NULL_HANDLE, bits, text));
  EXPECT_EQ(text, "query failed 0xbad00002");
  EXPECT_EQ(bits, 77u);
}

TEST_F(NgxQueries, AMinimumOsTextWithoutItsEndIsCutAtTheArray) {
  // Leaves no zero byte in the array, so reading it as a C string would run past its end. The text
  // has to stop after 255 characters.
  std::memset(ngx_.requirement.minimumOs, 'x', sizeof(ngx_.requirement.minimumOs));
  std::uint32_t bits = 0;
  std::string text;
  ASSERT_TRUE(NgxFrameGenerationRequirements(VK_NULL_HANDLE, VK_NULL_HANDLE, bits, text));
  EXPECT_EQ(text, "NGX support bits 0x0, minimum architecture 0x0, minimum OS " + std::string(255, 'x'));
}

TEST(NgxWithoutTable, EveryQueryTakesTheAbsentPath) {
  // The rest of the test depends on this. A fake table still installed by an earlier test in the
  // same process would make it fail here.
  ASSERT_EQ(NgxVulkan(), nullptr);  // this build installs none
  std::uint32_t bits = 5;
  std::string text;
  EXPECT_FALSE(NgxFrameGenerationRequirements(VK_NULL_HANDLE, VK_NULL_HANDLE, bits, text));
  // With no table there is no result from NGX, so the query reports 0xBAD00000, which counts as a
  // failure under NgxFailed.
  EXPECT_EQ(text, "query failed 0xbad00000");
  EXPECT_EQ(bits, 5u);
  std::vector<std::string> names = {"kept"};
  EXPECT_FALSE(NgxFeatureExtensions(true, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, names));
  EXPECT_THAT(names, ElementsAre("kept"));
  std::vector<std::string> list;
  DlssInstanceExtensions(true, list);
  EXPECT_THAT(list, IsEmpty());
  // Even with DLSS chosen on NVIDIA's vendor id the list stays empty, since there is no table to
  // ask for names.
  DlssDeviceExtensionsForVendor(true, 0x10DE, VK_NULL_HANDLE, VK_NULL_HANDLE, list);
  EXPECT_THAT(list, IsEmpty());
}

TEST_F(NgxQueries, InstanceHookGivesNgxsNamesWithDlssElsePropertiesTwoAlone) {
  ngx_.instanceExtensions = {"VK_KHR_get_physical_device_properties2", "VK_KHR_external_memory_capabilities"};
  std::vector<std::string> list = {"VK_EXT_debug_utils"};
  DlssInstanceExtensions(true, list);
  EXPECT_THAT(list, ElementsAre("VK_EXT_debug_utils", "VK_KHR_get_physical_device_properties2",
                                "VK_KHR_external_memory_capabilities"));
  EXPECT_THAT(ngx_.calls, ElementsAre("instance extensions 1"));

  // The list still holds the three names from above. With DLSS off they are replaced by this one,
  // whereas with DLSS on NGX's names were added after the one already there.
  DlssInstanceExtensions(false, list);
  EXPECT_THAT(list, ElementsAre("VK_KHR_get_physical_device_properties2"));

  ngx_.extensionResult = kNgxResultFail;
  list.clear();
  DlssInstanceExtensions(true, list);
  EXPECT_THAT(list, IsEmpty());
}

TEST_F(NgxQueries, DeviceHookNamesNothingOffNvidia) {
  ngx_.deviceExtensions = {"VK_NVX_binary_import", "VK_KHR_maintenance4"};
  struct Case {
    std::uint32_t vendor;
    bool chosen;
    std::vector<std::string> expected;
  };
  // Another vendor gets no names, chosen or not. NVIDIA without DLSS gets a fixed list of four,
  // and only NVIDIA with DLSS gets the names the fake reports.
  const Case cases[] = {
      {0x10005, true, {}},
      {0x10005, false, {}},
      {0x1002, false, {}},
      {0x10DE, false,
       {"VK_NVX_binary_import", "VK_NVX_image_view_handle", "VK_KHR_buffer_device_address",
        "VK_KHR_push_descriptor"}},
      {0x10DE, true, {"VK_NVX_binary_import", "VK_KHR_maintenance4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    DlssDeviceExtensionsForVendor(c.chosen, c.vendor, VK_NULL_HANDLE, VK_NULL_HANDLE, list);
    EXPECT_EQ(list, c.expected) << std::hex << c.vendor << " " << c.chosen;
  }
  // One call over five rounds: only the last, NVIDIA with DLSS chosen, may reach NGX.
  EXPECT_THAT(ngx_.calls, ElementsAre("device extensions 1"));
}

TEST_F(NgxQueries, ExtensionListsOfNoNamesPass) {
  std::vector<std::string> names;
  ngx_.instanceExtensions = {"VK_A"};
  // NGX reports success but gives a null list, although a name is set. That must not be read
  // through, and it counts as no names, not as a failure.
  ngx_.extensionListNull = true;
  EXPECT_TRUE(NgxFeatureExtensions(false, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, names));
  EXPECT_THAT(names, IsEmpty());
  ngx_.extensionListNull = false;
  ngx_.instanceExtensions.clear();
  EXPECT_TRUE(NgxFeatureExtensions(false, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, names));
  EXPECT_THAT(names, IsEmpty());
}

}  // namespace
}  // namespace hv
