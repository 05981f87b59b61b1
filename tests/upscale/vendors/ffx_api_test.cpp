// The module loader and the FidelityFX calling pattern over the fake library
// (tests/support/vendor_libraries) copied into the scratch program folder as
// amd_fidelityfx_vk.dll: loading by full path only, the entry points and a
// library lacking one, null-ended chains, the version list's two queries and
// its bounds, and destruction after the GPU is idle.
#include "upscale/vendors/ffx_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kVulkanLibrary = "amd_fidelityfx_vk.dll";

// The same file loads by its full path further down, so the first refusal is due to the bare name
// and not to a missing file.
TEST(LoadModuleByPath, LoadsOnlyAFullPath) {
  test::ScopedRuntime runtime(kVulkanLibrary, HV_FAKE_FFX);
  std::string reason;
  // Starts at -1 so that the expected 0 proves the loader wrote it: a refused name is no system
  // error.
  int error = -1;
  LoadedModule module = LoadModuleByPath(kVulkanLibrary, reason, &error);
  EXPECT_FALSE(module);
  EXPECT_EQ(reason, "amd_fidelityfx_vk.dll is not a full path");
  EXPECT_EQ(error, 0);

  module = LoadModuleByPath(test::FakeProgramFolder() / kVulkanLibrary, reason, &error);
  ASSERT_TRUE(module) << reason;
  EXPECT_NE(FindModuleExport(module.handle(), "ffxQuery"), nullptr);
  EXPECT_EQ(FindModuleExport(module.handle(), "ffxNothing"), nullptr);
  module.Reset();
  EXPECT_FALSE(module);
}

// Two failures with different reports. A missing file gives ENOENT, which is 2 in the message; a
// file that exists but is no library gives 0, which also shows that the 2 left by the first
// attempt is overwritten.
TEST(LoadModuleByPath, ReportsTheSystemErrorNumber) {
  test::ScratchDir dir;
  std::string reason;
  int error = 0;
  LoadedModule module = LoadModuleByPath(dir / "missing.dll", reason, &error);
  EXPECT_FALSE(module);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(reason, (dir / "missing.dll").string() + " cannot be opened (error 2: No such file or directory)");

  test::WriteFileText(dir / "text.dll", "not a library");
  module = LoadModuleByPath(dir / "text.dll", reason, &error);
  EXPECT_FALSE(module);
  EXPECT_EQ(error, 0);
  // Only the start is compared, since the rest is the system loader's own wording.
  EXPECT_THAT(reason, StartsWith((dir / "text.dll").string() + " cannot be loaded: "));
}

// The fake's own controls, resolved in the loaded copy.
struct FakeControls {
  // Sets the number of versions reported, the code returned by the first query and the code
  // returned by those after it.
  void (*reset)(std::uint64_t versionCount, std::uint32_t firstCode, std::uint32_t laterCode) = nullptr;
  // The calls so far as text, one line per call.
  const char* (*log)() = nullptr;
};

// Gives each test a library_ under test plus a second way into the same loaded module, through
// which the fake is scripted and its log is read.
class FfxLibraryTest : public ::testing::Test {
 protected:
  // The next test must start without the file; the missing-library test places none and relies on
  // that.
  void TearDown() override { test::RemoveRuntime(kVulkanLibrary); }

  // Places `source` as the Vulkan library, loads it and scripts it.
  void Load(const char* source, std::uint64_t versions = 0, std::uint32_t first = 0, std::uint32_t later = 0) {
    // Never overwrite a loaded file in place: unload, then a new file.
    library_.Unload();
    test::RemoveRuntime(kVulkanLibrary);
    test::PlaceRuntime(kVulkanLibrary, source);
    std::string reason;
    ASSERT_TRUE(library_.Load(kVulkanLibrary, kFfxEntryAll, reason)) << reason;
    // This handle ends with the function, yet the control pointers stay usable because library_
    // keeps the module loaded. They go stale once library_ unloads, which is why each Load fetches
    // them again.
    LoadedModule own = LoadModuleByPath(test::FakeProgramFolder() / kVulkanLibrary, reason);
    ASSERT_TRUE(own) << reason;
    // The same module: the loader hands out one copy per file.
    controls_.reset = reinterpret_cast<decltype(controls_.reset)>(FindModuleExport(own.handle(), "HvFakeFfxReset"));
    controls_.log = reinterpret_cast<decltype(controls_.log)>(FindModuleExport(own.handle(), "HvFakeFfxLog"));
    ASSERT_NE(controls_.reset, nullptr);
    ASSERT_NE(controls_.log, nullptr);
    // Has to follow the load, since the script lives in the loaded copy.
    controls_.reset(versions, first, later);
  }
  // Reads the log afresh each time; valid only after Load has set the controls.
  std::vector<std::string> Calls() const { return test::SplitLines(controls_.log()); }

  FfxLibrary library_;
  FakeControls controls_;
};

TEST_F(FfxLibraryTest, ResolvesTheFiveEntryPoints) {
  Load(HV_FAKE_FFX);
  EXPECT_NE(library_.createContext, nullptr);
  EXPECT_NE(library_.destroyContext, nullptr);
  EXPECT_NE(library_.configure, nullptr);
  EXPECT_NE(library_.query, nullptr);
  EXPECT_NE(library_.dispatch, nullptr);
}

// A failed load leaves no half-filled table: query is null afterwards although the library exports
// it, as the second load shows.
TEST_F(FfxLibraryTest, ALibraryLackingANeededEntryPointIsUnusable) {
  test::PlaceRuntime(kVulkanLibrary, HV_FAKE_FFX_NO_DISPATCH);
  std::string reason;
  EXPECT_FALSE(library_.Load(kVulkanLibrary, kFfxEntryAll, reason));
  EXPECT_EQ(reason, "amd_fidelityfx_vk.dll has no ffxDispatch");
  EXPECT_FALSE(library_.Loaded());
  EXPECT_EQ(library_.query, nullptr);
  // A user that never dispatches can use it.
  EXPECT_TRUE(library_.Load(kVulkanLibrary, kFfxEntryAll & ~kFfxEntryDispatch, reason)) << reason;
  // An entry left out of the mask does not fail the load and its pointer stays null, so a user
  // must ask for whatever it calls.
  EXPECT_EQ(library_.dispatch, nullptr);
  EXPECT_NE(library_.query, nullptr);
}

TEST_F(FfxLibraryTest, AMissingLibraryIsNamedNextToTheProgram) {
  std::string reason;
  EXPECT_FALSE(library_.Load(kVulkanLibrary, kFfxEntryAll, reason));
  EXPECT_EQ(reason, "amd_fidelityfx_vk.dll is missing next to hv");
}

// The first query passes capacity 0 and learns the count, 3; the second passes both arrays with
// room for exactly 3. The ids and names must come back paired by index.
TEST_F(FfxLibraryTest, TheVersionListAsksTheCountWithNullArraysThenFillsThatMany) {
  Load(HV_FAKE_FFX, 3);
  std::vector<FfxVersion> versions;
  EXPECT_EQ(FfxQueryVersions(library_, 0x00010000u, nullptr, versions), kFfxOk);
  EXPECT_THAT(Calls(), ElementsAre("ffxQuery context=0 chain=4 end=null count=set ids=null names=null capacity=0",
                                   "ffxQuery context=0 chain=4 end=null count=set ids=set names=set capacity=3"));
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].id, 100u);
  EXPECT_EQ(versions[0].name, "3.1.4");
  EXPECT_EQ(versions[2].id, 102u);
  EXPECT_EQ(versions[2].name, "4.0.2");
}

// A count out of range is not an error: the result is still kFfxOk, but the list is empty and the
// second query is not made, so a huge count never sizes an array.
TEST_F(FfxLibraryTest, CountsOutsideOneTo255FillNothing) {
  for (const std::uint64_t count : {0ull, 256ull, 1ull << 40}) {
    Load(HV_FAKE_FFX, count);
    // The stale entry proves that the output is emptied even when nothing is filled in.
    std::vector<FfxVersion> versions = {{1, "stale"}};
    EXPECT_EQ(FfxQueryVersions(library_, 1, nullptr, versions), kFfxOk);
    EXPECT_THAT(versions, IsEmpty()) << count;
    EXPECT_EQ(Calls().size(), 1u) << count;
  }
  // 255 is the largest count accepted, so the upper bound is inclusive.
  Load(HV_FAKE_FFX, 255);
  std::vector<FfxVersion> versions;
  EXPECT_EQ(FfxQueryVersions(library_, 1, nullptr, versions), kFfxOk);
  EXPECT_EQ(versions.size(), 255u);
}

// Covers a failure at each stage. Code 7 on the count query stops after one call; code 9 on the
// fill query comes after the count succeeded, and the output must still be empty, not three blank
// entries.
TEST_F(FfxLibraryTest, AFailedQueryGivesItsCodeAndNothing) {
  Load(HV_FAKE_FFX, 3, 7);
  std::vector<FfxVersion> versions;
  EXPECT_EQ(FfxQueryVersions(library_, 1, nullptr, versions), 7u);
  EXPECT_EQ(Calls().size(), 1u);
  Load(HV_FAKE_FFX, 3, 0, 9);
  EXPECT_EQ(FfxQueryVersions(library_, 1, nullptr, versions), 9u);
  EXPECT_THAT(versions, IsEmpty());
}

TEST_F(FfxLibraryTest, ChainsAreNullEnded) {
  Load(HV_FAKE_FFX);
  FfxDescBackendVulkan backend;
  FfxDescOverrideVersion version;
  version.id = 101;
  FfxCreateUpscaleDesc create;
  // Stale links from an earlier chain are overwritten.
  version.header.next = &create.header;
  FfxContext context = nullptr;
  // The chain links the headers in place and returns the first one, so the three descriptions must
  // stay alive until the call returns.
  ASSERT_EQ(library_.createContext(&context, FfxChain({&create.header, &backend.header, &version.header}), nullptr), kFfxOk);
  EXPECT_EQ(create.header.next, &backend.header);
  EXPECT_EQ(backend.header.next, &version.header);
  EXPECT_EQ(version.header.next, nullptr);
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(FfxChain({}), nullptr);

  int waits = 0;
  std::vector<std::string> order;
  EXPECT_EQ(FfxDestroy(library_, context, [&] {
              ++waits;
              // Notes how many calls the library had seen when the wait ran: 1 means only the
              // creation, so the destruction had not happened yet.
              order.push_back(std::to_string(Calls().size()));
            }),
            kFfxOk);
  // FfxDestroy clears the caller's context, which is what makes the second destroy below do
  // nothing.
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(waits, 1);
  EXPECT_THAT(order, ElementsAre("1"));  // the wait came before the destruction
  // The chain numbers appear in link order, and override=101 is the id set above, so the fake
  // reached the last link.
  EXPECT_THAT(Calls(), ElementsAre("ffxCreateContext context=0 chain=65536,3,5 end=null flags=0 render=0x0 upscale=0x0 "
                                   "message=null device=null physical=null proc=null override=101",
                                   "ffxDestroyContext context=1 chain= end=null"));
  // Nothing to destroy: no wait, no call.
  EXPECT_EQ(FfxDestroy(library_, context, [&] { ++waits; }), kFfxOk);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(Calls().size(), 2u);
}

// Reads digits up to the first other character, so "4x.1" gives 4, and text without a leading
// digit gives -1. At most nine digits are taken: the thirteen-digit input yields 123456789, which
// fits an int where the full number would overflow.
TEST(FfxVersionMajor, IsTheLeadingNumber) {
  EXPECT_EQ(FfxVersionMajor("3.1.4"), 3);
  EXPECT_EQ(FfxVersionMajor("40.2"), 40);
  EXPECT_EQ(FfxVersionMajor("4"), 4);
  EXPECT_EQ(FfxVersionMajor("4x.1"), 4);
  EXPECT_EQ(FfxVersionMajor("v4.0"), -1);
  EXPECT_EQ(FfxVersionMajor(""), -1);
  EXPECT_EQ(FfxVersionMajor("1234567890123"), 123456789);
}

}  // namespace
}  // namespace hv
