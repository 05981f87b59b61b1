// The FSR backend over the fake FidelityFX library of
// tests/support/vendor_libraries, copied into the scratch program folder as
// amd_fidelityfx_vk.dll (and as amd_fidelityfx_loader_vk.dll for FSR 4), on
// the tests' lavapipe: the library and provider choice, the create chain and
// the FSR 4 proof, the dispatch record with real images, the format table,
// the message sink and the order of the context's and the library's end.
#include "upscale/vendors/fsr_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/vendors/ffx_upscale.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The expected log lines and reasons below spell this name and the loader's out in full, so a
// change here has to be made in those strings too.
constexpr const char* kLibrary = "amd_fidelityfx_vk.dll";
constexpr const char* kLoader = "amd_fidelityfx_loader_vk.dll";
// The vendor ID the tests write into the shared context to play an AMD GPU. The other value used,
// 0x10005, is the one Mesa drivers such as lavapipe report.
constexpr std::uint32_t kAmd = 0x1002;

// RTLD_NOLOAD makes dlopen answer only for a module that is already in the process. A hit still
// adds a reference, which dlclose gives back at once, so asking does not keep the library loaded.
bool LoadedNow(const std::filesystem::path& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// One placed fake with its controls, resolved in the loaded copy.
struct FakeFfx {
  // This reference keeps the module mapped. The function pointers below are valid only as long as
  // it, or another reference to the same file, is held.
  LoadedModule own;
  void (*reset)(std::uint64_t, std::uint32_t, std::uint32_t) = nullptr;
  void (*setNames)(const char* const*, std::uint64_t) = nullptr;
  void (*setCreate)(std::uint32_t, const char*, std::uint32_t) = nullptr;
  void (*setDispatchCode)(std::uint32_t) = nullptr;
  bool (*emit)(std::uint32_t, const wchar_t*) = nullptr;
  const FfxDispatchUpscaleDesc* (*lastDispatch)() = nullptr;
  const char* (*log)() = nullptr;

  // Works only after the file has been placed in the scratch program folder. The backend later
  // loads the same path and gets the same module, so settings made through these pointers act on
  // the calls the backend makes.
  void Open(const std::string& name) {
    std::string reason;
    own = LoadModuleByPath(test::FakeProgramFolder() / name, reason);
    ASSERT_TRUE(own) << reason;
    // The slot's own type serves as the cast target, so one lambda resolves every signature. The
    // reference has to be stripped first, because decltype of a reference parameter is a reference
    // type.
    const auto find = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindModuleExport(own.handle(), symbol));
      ASSERT_NE(slot, nullptr) << symbol;
    };
    find(reset, "HvFakeFfxReset");
    find(setNames, "HvFakeFfxSetNames");
    find(setCreate, "HvFakeFfxSetCreate");
    find(setDispatchCode, "HvFakeFfxSetDispatchCode");
    find(emit, "HvFakeFfxEmit");
    find(lastDispatch, "HvFakeFfxLastDispatch");
    find(log, "HvFakeFfxLog");
    // Settings and log live in the module rather than in this struct, so each opening begins by
    // resetting them.
    reset(0, 0, 0);
  }
  void Names(std::vector<const char*> names) { setNames(names.data(), names.size()); }
  // An unopened fake answers with an empty list instead of calling through null. The case with the
  // missing exports relies on this, since its variant of the library is never opened here.
  std::vector<std::string> Calls() const { return log != nullptr ? test::SplitLines(log()) : std::vector<std::string>{}; }
};

// The Vulkan context is shared between tests, so whatever a test changes in it must be put back.
// The backend is made lazily by Backend(), which lets a test place libraries and set the vendor
// first.
class FsrBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    shared_ = test::SharedVulkanContext(&why);
    ASSERT_NE(shared_, nullptr) << why;
    vendor_ = shared_->context.properties.vendorID;
    Clear();
  }
  // The backend goes first, while the fixture still holds its own references and the files are
  // still in place. The vendor ID is restored last because later tests see the same context.
  void TearDown() override {
    backend_.reset();
    Clear();
    shared_->context.properties.vendorID = vendor_;
    ::unsetenv("HV_UPSCALE_CHECK");
    ::unsetenv("HV_UPSCALE_DEBUG");
  }
  // Assigning an empty fake drops the module reference and nulls the control pointers together.
  // This happens before the files are removed, so that the next placed copy is loaded afresh with
  // no old module left behind.
  void Clear() {
    library_ = FakeFfx{};
    loader_ = FakeFfx{};
    test::RemoveRuntime(kLibrary);
    test::RemoveRuntime(kLoader);
  }
  // Places the fake (or `source`) as the Vulkan library with these names.
  void PlaceLibrary(std::vector<const char*> names, const char* source = HV_FAKE_FFX) {
    test::PlaceRuntime(kLibrary, source);
    // Only the full fake is opened. For another source the names are ignored and library_ stays
    // empty, so its controls must not be called.
    if (std::string(source) == HV_FAKE_FFX) {
      library_.Open(kLibrary);
      library_.Names(std::move(names));
    }
  }
  UpscaleBackend& Backend(int major) {
    // The major counts only when the object is made. Once a backend exists, Backend(4) returns it
    // even if it was made for 3, so a test that changes the major must reset backend_ first. The
    // callback counts the waits the backend asks for.
    if (backend_ == nullptr) backend_ = CreateFsrBackend(shared_->context, major, [this] { ++waits_; });
    return *backend_;
  }
  std::string InitReason(int major) {
    // The starting text shows up in the caller's comparison if Init fails without writing a
    // reason.
    std::string reason = "unset";
    EXPECT_FALSE(Backend(major).Init(reason));
    return reason;
  }
  static UpscaleConfig Config() {
    UpscaleConfig c;
    c.renderWidth = 1280;
    c.renderHeight = 720;
    c.outputWidth = 1920;
    c.outputHeight = 1080;
    return c;
  }

  test::SharedVulkan* shared_ = nullptr;
  std::uint32_t vendor_ = 0;
  FakeFfx library_;
  FakeFfx loader_;
  int waits_ = 0;
  // Declared last so that it is destroyed first: its wait callback touches waits_, and its context
  // belongs to a library that has to be loaded when the context is destroyed.
  std::unique_ptr<UpscaleBackend> backend_;
};

const std::string kMissing = std::string("amd_fidelityfx_vk.dll is missing next to ") + kProgramFileName;

// ------------------------------------------------------------------ CheckSupported and Init

TEST_F(FsrBackendTest, WithoutTheLibraryBothMajorsNameTheMissingFile) {
  // SetUp has removed both files, so nothing is there to load. The reset in each round is what
  // lets the second one get a backend for major 4.
  for (const int major : {3, 4}) {
    backend_.reset();
    std::string reason;
    EXPECT_FALSE(Backend(major).CheckSupported(reason));
    EXPECT_EQ(reason, kMissing);
    EXPECT_EQ(InitReason(major), kMissing);
    EXPECT_EQ(Backend(major).Kind(), major == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3);
  }
  // FSR 3's check is the file alone: no library call.
  backend_.reset();
  PlaceLibrary({"3.1.4"});
  // A leftover text goes in to prove that success clears the reason rather than leaving it alone.
  std::string reason = "stale";
  EXPECT_TRUE(Backend(3).CheckSupported(reason));
  EXPECT_EQ(reason, "");
  EXPECT_THAT(library_.Calls(), IsEmpty());
}

// Each row gives one library and GPU and expects the returned reason and the exact info lines, in
// order. For names 3.1.4, 3.1.5 and 4.0.2, major 3 succeeds and logs all three, while major 4 on a
// non-AMD GPU with 4.0.2 logs the list and then the refusal.
TEST_F(FsrBackendTest, InitOutcomesAndTheirLines) {
  struct Case {
    const char* name;
    int major;
    std::uint32_t vendor;
    std::vector<const char*> names;
    std::uint64_t count;  // nonzero: the count the library answers instead
    const char* source;
    std::string reason;  // empty: available
    std::vector<std::string> info;
  };
  const std::string announce(kFsr4NotOnVulkan);
  for (const Case& c : std::vector<Case>{
           {"FSR 3 picks the newest 3.x", 3, 0x10005, {"3.1.4", "3.1.5", "4.0.2"}, 0, HV_FAKE_FFX, "",
            {"fsr: amd_fidelityfx_vk.dll upscalers: 3.1.4, 3.1.5, 4.0.2"}},
           {"FSR 3 with only 4.x", 3, 0x10005, {"4.0.2", "4.1"}, 0, HV_FAKE_FFX,
            "no FSR 3 upscaler in amd_fidelityfx_vk.dll", {"fsr: amd_fidelityfx_vk.dll upscalers: 4.0.2, 4.1"}},
           {"an empty list", 3, 0x10005, {}, 0, HV_FAKE_FFX, "no FSR upscaler in amd_fidelityfx_vk.dll",
            {"fsr: amd_fidelityfx_vk.dll upscalers: none"}},
           {"a count past 255", 3, 0x10005, {}, 300, HV_FAKE_FFX, "no FSR upscaler in amd_fidelityfx_vk.dll",
            {"fsr: amd_fidelityfx_vk.dll upscalers: query failed"}},
           {"missing exports", 3, 0x10005, {}, 0, HV_FAKE_FFX_NO_DISPATCH,
            "amd_fidelityfx_vk.dll has no FidelityFX API exports", {}},
           {"FSR 4 on Vulkan without loader or 4.x, lavapipe", 4, 0x10005, {"3.1.5"}, 0, HV_FAKE_FFX, announce,
            {"fsr: amd_fidelityfx_vk.dll upscalers: 3.1.5", "fsr: FSR 4 not offered: " + announce}},
           {"FSR 4 on Vulkan without loader or 4.x, AMD", 4, kAmd, {"3.1.5"}, 0, HV_FAKE_FFX, announce,
            {"fsr: amd_fidelityfx_vk.dll upscalers: 3.1.5", "fsr: FSR 4 not offered: " + announce}},
           {"FSR 4 offered elsewhere than AMD", 4, 0x10005, {"4.0.2"}, 0, HV_FAKE_FFX,
            std::string(kFsr4NeedsAmd),
            {"fsr: amd_fidelityfx_vk.dll upscalers: 4.0.2", "fsr: FSR 4 not offered: FSR 4 needs an AMD Radeon GPU"}},
           {"FSR 4 on AMD", 4, kAmd, {"3.1.5", "4.0.2"}, 0, HV_FAKE_FFX, "",
            {"fsr: amd_fidelityfx_vk.dll upscalers: 3.1.5, 4.0.2", "fsr: FSR 4 offered with upscaler provider 4.0.2"}},
       }) {
    SCOPED_TRACE(c.name);
    // Without this reset Backend() would hand back the previous row's object with its remembered
    // outcome.
    backend_.reset();
    Clear();
    // Vendor and library are both settled before Backend() makes the object, so the result does
    // not depend on when it reads them.
    shared_->context.properties.vendorID = c.vendor;
    PlaceLibrary(c.names, c.source);
    // With a count of 300 the log says "query failed" where an empty list says "none", yet the
    // returned reason is the same for both.
    if (c.count != 0) library_.reset(c.count, 0, 0);
    // Capturing starts after the library is placed, so the lines compared are those of Init.
    test::LogCapture log;
    std::string reason = "unset";
    EXPECT_EQ(Backend(c.major).Init(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log.Lines("info"), c.info);
    // A second Init repeats the outcome without a call.
    const std::size_t calls = library_.Calls().size();
    // The number of library calls is compared as well as the text: a repeated Init must answer
    // from the stored outcome, for failures as much as for successes.
    std::string again = "unset";
    EXPECT_EQ(Backend(c.major).Init(again), c.reason.empty());
    EXPECT_EQ(again, c.reason);
    EXPECT_EQ(library_.Calls().size(), calls);
    // So does FSR 4's check.
    if (c.major == 4) {
      EXPECT_EQ(Backend(c.major).CheckSupported(again), c.reason.empty());
      EXPECT_EQ(again, c.reason);
      EXPECT_EQ(library_.Calls().size(), calls);
    }
  }
}

// FSR 4 cannot be judged from the file alone, so its check runs the whole start and leaves the
// result for Init. Hence two calls after the check and still two after Init.
TEST_F(FsrBackendTest, FourChecksByStartingOnce) {
  shared_->context.properties.vendorID = kAmd;
  PlaceLibrary({"4.0.2"});
  std::string reason = "stale";
  EXPECT_TRUE(Backend(4).CheckSupported(reason));
  EXPECT_EQ(reason, "");
  EXPECT_EQ(library_.Calls().size(), 2u);  // the two version queries
  EXPECT_TRUE(Backend(4).Init(reason));
  EXPECT_EQ(library_.Calls().size(), 2u);
}

TEST_F(FsrBackendTest, TheNewestOfEqualMajorsAndTheFirstOfEqualVersions) {
  struct Case {
    std::vector<const char*> names;
    const char* override;
    const char* created;
  };
  for (const Case& c : {Case{{"3.1.4", "3.1.4.1"}, "override=101", "3.1.4.1"},
                        Case{{"3.1.4", "3.1.4"}, "override=100", "3.1.4"},
                        Case{{"3.1.4.1", "3.1.4", "3.2"}, "override=102", "3.2"}}) {
    backend_.reset();
    Clear();
    PlaceLibrary(c.names);
    library_.setCreate(0, c.created, 0);
    std::string reason;
    ASSERT_TRUE(Backend(3).Init(reason)) << reason;
    ASSERT_TRUE(Backend(3).Configure(Config()));
    const std::vector<std::string> calls = library_.Calls();
    // Two version queries from Init, then the create and the provider query from Configure. The
    // create, which carries the override, is therefore at index 2.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[2], ::testing::EndsWith(c.override));
  }
}

// Both libraries are present, each with its own log and names, so the test can tell which one was
// asked.
TEST_F(FsrBackendTest, FourTakesTheLoaderWhenItLoads) {
  shared_->context.properties.vendorID = kAmd;
  PlaceLibrary({"3.1.5"});
  test::PlaceRuntime(kLoader, HV_FAKE_FFX);
  loader_.Open(kLoader);
  loader_.Names({"4.0.2"});
  test::LogCapture log;
  std::string reason;
  ASSERT_TRUE(Backend(4).Init(reason)) << reason;
  EXPECT_THAT(log.Lines("info"), ElementsAre("fsr: FSR 4 uses amd_fidelityfx_loader_vk.dll",
                                             "fsr: amd_fidelityfx_loader_vk.dll upscalers: 4.0.2",
                                             "fsr: FSR 4 offered with upscaler provider 4.0.2"));
  // The Vulkan library lies ready but must not even be queried once the loader is in use.
  EXPECT_THAT(library_.Calls(), IsEmpty());
  EXPECT_EQ(loader_.Calls().size(), 2u);

  // With the loader in use but no 4.x, the reason is the driver's, not the
  // announcement.
  backend_.reset();
  // The loader stays loaded through the fixture's reference, so the new names are what the next
  // backend reads. Only a new backend asks again, as the old one keeps its outcome.
  loader_.Names({"3.1.5"});
  EXPECT_EQ(InitReason(4), std::string(kFsr4NoDriverOffer));
}

// A loader file that exists but will not load earns a warning and not a failure: FSR 4 goes on
// with the Vulkan library, whose 4.0.2 makes Init succeed. Clear() removes the text file again
// under the loader's name.
TEST_F(FsrBackendTest, ALoaderThatIsNoLibraryFallsBackToTheVulkanLibrary) {
  shared_->context.properties.vendorID = kAmd;
  PlaceLibrary({"4.0.2"});
  test::WriteFileText(test::FakeProgramFolder() / kLoader, "not a library");
  test::LogCapture log;
  std::string reason;
  ASSERT_TRUE(Backend(4).Init(reason)) << reason;
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("fsr: amd_fidelityfx_loader_vk.dll is present but cannot be loaded (error 0); FSR 4 uses "
                          "amd_fidelityfx_vk.dll"));
  EXPECT_THAT(log.Lines("info"), Contains("fsr: amd_fidelityfx_vk.dll upscalers: 4.0.2"));
}

// ------------------------------------------------------------------ Configure

TEST_F(FsrBackendTest, ConfigureCreatesThePinnedContextAndNamesItsProvider) {
  PlaceLibrary({"3.1.4", "3.1.5", "4.0.2"});
  // This is the name the fake reports as the provider of the created context. It is set apart from
  // the offered list, so a test can make the two agree or differ.
  library_.setCreate(0, "3.1.5", 0);
  std::string reason;
  ASSERT_TRUE(Backend(3).Init(reason)) << reason;
  test::LogCapture log;
  ASSERT_TRUE(Backend(3).Configure(Config()));
  std::vector<std::string> calls = library_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  // Among 3.1.4, 3.1.5 and 4.0.2 the newest 3.x is at index 1, hence override 101. The line also
  // pins the order of the chained descriptors and the sizes from Config().
  EXPECT_EQ(calls[2],
            "ffxCreateContext context=0 chain=65536,3,5 end=null flags=25 render=1280x720 upscale=1920x1080 "
            "message=set device=set physical=set proc=set override=101");
  EXPECT_EQ(calls[3], "ffxQuery context=1 chain=6 end=null");
  EXPECT_THAT(log.Lines("info"), ElementsAre("fsr: upscaler 3.1.5 created for 1280x720 -> 1920x1080"));
  // There was no earlier context to destroy, so the GPU need not be waited for.
  EXPECT_EQ(waits_, 0);

  // Again, with the checks on: the old context goes first, after the GPU.
  ::setenv("HV_UPSCALE_CHECK", "", 1);
  // Reconfiguring adds three calls, destroy, create and provider query, which takes the log from 4
  // to 7. The check variable raises the create flags from 25 to 153, that is by 128.
  ASSERT_TRUE(Backend(3).Configure(Config()));
  calls = library_.Calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[4], "ffxDestroyContext context=1 chain= end=null");
  EXPECT_THAT(calls[5], StartsWith("ffxCreateContext context=0 chain=65536,3,5 end=null flags=153 "));
  EXPECT_EQ(waits_, 1);

  // A context without a provider name is still a context, only unnamed.
  ::unsetenv("HV_UPSCALE_CHECK");
  library_.setCreate(0, nullptr, 0);
  test::LogCapture quiet;
  EXPECT_TRUE(Backend(3).Configure(Config()));
  EXPECT_THAT(quiet.Lines("info"), IsEmpty());

  Backend(3).Release();
  // One wait for each context destroyed after it had been in service: the second Configure, the
  // third Configure and this Release.
  EXPECT_EQ(waits_, 3);
  EXPECT_THAT(library_.Calls().back(), "ffxDestroyContext context=1 chain= end=null");
  UpscaleFrame frame;
  // After Release the backend has no context, so Evaluate refuses; Configure would be needed
  // first.
  EXPECT_FALSE(Backend(3).Evaluate(frame));
}

// The return code is printed as an unsigned number: 0xFFFFFFFF reads 4294967295 and not -1. For
// FSR 3 a failed create is not final, as the last Configure shows by succeeding once the fake
// allows it.
TEST_F(FsrBackendTest, AFailingCreateIsLoggedUnsigned) {
  PlaceLibrary({"3.1.5"});
  library_.setCreate(0xFFFFFFFFu, nullptr, 0);
  std::string reason;
  ASSERT_TRUE(Backend(3).Init(reason)) << reason;
  test::LogCapture log;
  EXPECT_FALSE(Backend(3).Configure(Config()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr: ffxCreateContext failed (4294967295) for FSR 3.1.5"));
  EXPECT_THAT(log.Lines("warn"), IsEmpty());  // FSR 3 is not withdrawn
  EXPECT_FALSE(Backend(3).Withdrawn(reason));
  UpscaleFrame frame;
  EXPECT_FALSE(Backend(3).Evaluate(frame));
  library_.setCreate(0, "3.1.5", 0);
  EXPECT_TRUE(Backend(3).Configure(Config()));
}

// An offered 4.x version is not yet proof that FSR 4 runs. Configure settles it, either by the
// create's return code or by the provider name the new context reports, and a failure of either
// kind withdraws FSR 4 for this backend's lifetime.
TEST_F(FsrBackendTest, FourIsWithdrawnWhenItsContextFailsOrRunsAnotherMajor) {
  const std::string driver(kFsr4NoDriverOffer);
  struct Case {
    const char* name;
    std::uint32_t code;
    const char* running;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool destroyed;
  };
  for (const Case& c : {
           Case{"create fails", 7, nullptr, {"fsr: ffxCreateContext failed (7) for FSR 4.0.2"},
                {"fsr: FSR 4 not offered: " + driver}, false},
           Case{"runs 3.x", 0, "3.1.5", {},
                {"fsr: the FSR 4.0.2 context runs upscaler 3.1.5, not FSR 4", "fsr: FSR 4 not offered: " + driver},
                true},
       }) {
    SCOPED_TRACE(c.name);
    backend_.reset();
    Clear();
    waits_ = 0;
    shared_->context.properties.vendorID = kAmd;
    PlaceLibrary({"4.0.2"});
    library_.setCreate(c.code, c.running, 0);
    std::string reason;
    ASSERT_TRUE(Backend(4).Init(reason)) << reason;
    // Init alone never withdraws: at this point the version list is all that has been looked at.
    EXPECT_FALSE(Backend(4).Withdrawn(reason));
    test::LogCapture log;
    EXPECT_FALSE(Backend(4).Configure(Config()));
    EXPECT_EQ(log.Lines("error"), c.errors);
    EXPECT_EQ(log.Lines("warn"), c.warnings);
    // Only the row where the create succeeded has a context to take down. In the other row the
    // create returned 7 and there is nothing to destroy.
    if (c.destroyed) {
      EXPECT_EQ(library_.Calls().back(), "ffxDestroyContext context=1 chain= end=null");
    }
    EXPECT_EQ(waits_, 0);  // destroyed at once, nothing recorded with it
    // Withdrawn for the run: the check, Init and Configure all say so.
    const std::size_t calls = library_.Calls().size();
    reason.clear();
    EXPECT_TRUE(Backend(4).Withdrawn(reason));
    EXPECT_EQ(reason, driver);
    EXPECT_FALSE(Backend(4).CheckSupported(reason));
    EXPECT_EQ(reason, driver);
    EXPECT_FALSE(Backend(4).Init(reason));
    EXPECT_EQ(reason, driver);
    // The fake would now give a proper 4.0.2 context. The unchanged call count proves that a
    // withdrawn backend refuses before it reaches the library.
    library_.setCreate(0, "4.0.2", 0);
    EXPECT_FALSE(Backend(4).Configure(Config()));
    EXPECT_EQ(library_.Calls().size(), calls);
  }
}

// The counterpart of the withdrawal test: the provider's major matches the requested one, so the
// context is kept and announced without a warning.
TEST_F(FsrBackendTest, AProvenFourContextStands) {
  shared_->context.properties.vendorID = kAmd;
  PlaceLibrary({"4.0.2"});
  library_.setCreate(0, "4.0.2", 0);
  std::string reason;
  ASSERT_TRUE(Backend(4).Init(reason)) << reason;
  test::LogCapture log;
  ASSERT_TRUE(Backend(4).Configure(Config()));
  EXPECT_THAT(log.Lines("info"), ElementsAre("fsr: upscaler 4.0.2 created for 1280x720 -> 1920x1080"));
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
}

// ------------------------------------------------------------------ Evaluate

TEST_F(FsrBackendTest, TheDispatchRecordCarriesTheFramesImagesAndCamera) {
  PlaceLibrary({"3.1.5"});
  library_.setCreate(0, "3.1.5", 0);
  std::string reason;
  ASSERT_TRUE(Backend(3).Init(reason)) << reason;
  UpscaleFrame frame;
  EXPECT_FALSE(Backend(3).Evaluate(frame));  // no context yet: no call
  // The two calls are Init's version queries; the refused Evaluate added none.
  EXPECT_EQ(library_.Calls().size(), 2u);
  ::setenv("HV_UPSCALE_DEBUG", "0", 1);
  // The debug variable is set to "0" here and still counts as on, as the dispatch flags of 1 show
  // further down.
  ASSERT_TRUE(Backend(3).Configure(Config()));

  vk::Context& ctx = shared_->context;
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
  vk::Image colour = ctx.CreateImage(VK_FORMAT_R16G16B16A16_SFLOAT, {64, 32, 1}, usage, 1, 1,
                                     VK_IMAGE_ASPECT_COLOR_BIT, false);
  vk::Image depth = ctx.CreateImage(VK_FORMAT_D32_SFLOAT, {64, 32, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                                    VK_IMAGE_ASPECT_DEPTH_BIT, false);
  vk::Image motion = ctx.CreateImage(VK_FORMAT_R16G16_SFLOAT, {64, 32, 1}, usage, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT,
                                     false);
  vk::Image output = ctx.CreateImage(VK_FORMAT_R16G16B16A16_SFLOAT, {128, 64, 1}, usage, 1, 1,
                                     VK_IMAGE_ASPECT_COLOR_BIT, false);
  ASSERT_NE(output.image, VK_NULL_HANDLE);
  // Vulkan handles travel as plain 64-bit integers in UpscaleImage. The sizes are passed
  // separately and must match those the image was created with, since the dispatch record is
  // checked against them.
  const auto image = [](const vk::Image& i, std::uint32_t w, std::uint32_t h) {
    UpscaleImage u;
    u.image = reinterpret_cast<std::uint64_t>(i.image);
    u.view = reinterpret_cast<std::uint64_t>(i.view);
    u.format = static_cast<std::uint32_t>(i.format);
    u.width = w;
    u.height = h;
    return u;
  };
  // A made-up handle: no command buffer is recorded, the value only has to arrive in the dispatch
  // record unchanged.
  frame.commandBuffer = 0x5678;
  frame.colour = image(colour, 64, 32);
  frame.depth = image(depth, 64, 32);
  frame.motionVectors = image(motion, 64, 32);
  frame.output = image(output, 128, 64);
  frame.renderWidth = 64;
  frame.renderHeight = 32;
  frame.outputWidth = 128;
  frame.outputHeight = 64;
  // The x and y values differ in size and sign, here and in the motion scale, so swapped axes or a
  // lost sign would be noticed.
  frame.jitterX = -0.25f;
  frame.jitterY = 0.5f;
  frame.motionScaleX = 64.0f;
  frame.motionScaleY = -32.0f;
  frame.preExposure = 2.0f;
  frame.sharpness = 0.0f;
  frame.frameTimeMs = 16.5f;
  frame.nearPlane = 0.1f;
  frame.verticalFov = 1.2f;
  frame.reset = 1;
  ASSERT_TRUE(Backend(3).Evaluate(frame));
  EXPECT_EQ(library_.Calls().back(), "ffxDispatch context=1 chain=65537 end=null");
  const FfxDispatchUpscaleDesc& d = *library_.lastDispatch();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.commandList), 0x5678u);
  EXPECT_EQ(d.color.resource, reinterpret_cast<void*>(colour.image));
  EXPECT_EQ(d.depth.resource, reinterpret_cast<void*>(depth.image));
  EXPECT_EQ(d.motionVectors.resource, reinterpret_cast<void*>(motion.image));
  EXPECT_EQ(d.output.resource, reinterpret_cast<void*>(output.image));
  struct Expect {
    const FfxResource* r;
    std::uint32_t format, width, usage, state;
  };
  // The format numbers are those of the VkFormatToFfx table: 4 for the half-float colour and
  // output, 28 for the 32-bit depth, 18 for the two-channel motion. Depth and output each have a
  // usage of their own, and the output is the one image in a different state from the inputs.
  for (const Expect& e : {Expect{&d.color, 4, 64, 0, 4}, Expect{&d.depth, 28, 64, 4, 4},
                          Expect{&d.motionVectors, 18, 64, 0, 4}, Expect{&d.output, 4, 128, 2, 2}}) {
    EXPECT_EQ(e.r->description.type, 2u);
    EXPECT_EQ(e.r->description.format, e.format);
    EXPECT_EQ(e.r->description.width, e.width);
    EXPECT_EQ(e.r->description.depth, 1u);
    EXPECT_EQ(e.r->description.mipCount, 1u);
    EXPECT_EQ(e.r->description.flags, 0u);
    EXPECT_EQ(e.r->description.usage, e.usage);
    EXPECT_EQ(e.r->state, e.state);
  }
  EXPECT_EQ(d.output.description.height, 64u);
  // Absent images are all zero.
  for (const FfxResource* r : {&d.exposure, &d.reactive, &d.transparencyAndComposition}) {
    EXPECT_EQ(r->resource, nullptr);
    EXPECT_EQ(r->description.type, 0u);
    EXPECT_EQ(r->description.format, 0u);
    EXPECT_EQ(r->state, 0u);
  }
  EXPECT_EQ(d.jitterOffset.x, -0.25f);
  EXPECT_EQ(d.jitterOffset.y, 0.5f);
  EXPECT_EQ(d.motionVectorScale.x, 64.0f);
  EXPECT_EQ(d.motionVectorScale.y, -32.0f);
  EXPECT_EQ(d.renderSize.width, 64u);
  EXPECT_EQ(d.upscaleSize.height, 64u);
  EXPECT_FALSE(d.enableSharpening);
  EXPECT_EQ(d.frameTimeDelta, 16.5f);
  EXPECT_EQ(d.preExposure, 2.0f);
  EXPECT_TRUE(d.reset);
  // The planes are handed over swapped: the near distance 0.1 goes into cameraFar and cameraNear
  // takes the largest float, which describes a reversed depth range without a far limit.
  EXPECT_EQ(d.cameraNear, 3.4028235e38f);
  EXPECT_EQ(d.cameraFar, 0.1f);
  EXPECT_EQ(d.cameraFovAngleVertical, 1.2f);
  EXPECT_EQ(d.viewSpaceToMetersFactor, 1.0f);
  EXPECT_EQ(d.flags, 1u);  // HV_UPSCALE_DEBUG was set at Configure

  // Sharpening has no switch of its own in the frame. A sharpness of 0 turned it off above, and
  // 0.25 turns it on and is passed through.
  frame.sharpness = 0.25f;
  ASSERT_TRUE(Backend(3).Evaluate(frame));
  EXPECT_TRUE(library_.lastDispatch()->enableSharpening);
  EXPECT_EQ(library_.lastDispatch()->sharpness, 0.25f);

  ::unsetenv("HV_UPSCALE_DEBUG");
  // The debug variable is read when the context is configured, so clearing it shows only after
  // another Configure.
  ASSERT_TRUE(Backend(3).Configure(Config()));
  ASSERT_TRUE(Backend(3).Evaluate(frame));
  EXPECT_EQ(library_.lastDispatch()->flags, 0u);

  library_.setDispatchCode(0xFFFFFFF0u);
  test::LogCapture log;
  // Three dispatches fail but one error line is expected, so a failure that repeats each frame
  // does not flood the log. The code is again printed unsigned.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Backend(3).Evaluate(frame));
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr: ffxDispatch failed (4294967280)"));
  // The backend, and with it the context whose dispatches named these images, goes before the
  // images are destroyed.
  backend_.reset();
  for (vk::Image* i : {&colour, &depth, &motion, &output}) ctx.DestroyImage(*i);
}

// The library's message callback is handed over with the context, so Configure must come first.
// Type 0 becomes an error, and the other types tried, 1 and the unknown 7, become warnings. Wide
// text is turned into UTF-8: the one character U+00E9 arrives as the bytes C3 A9. An empty message
// still gives a line.
TEST_F(FsrBackendTest, TheMessageSinkSplitsErrorsFromWarnings) {
  PlaceLibrary({"3.1.5"});
  std::string reason;
  ASSERT_TRUE(Backend(3).Init(reason)) << reason;
  ASSERT_TRUE(Backend(3).Configure(Config()));
  test::LogCapture log;
  ASSERT_TRUE(library_.emit(0, L"resource missing"));
  ASSERT_TRUE(library_.emit(1, L"slow path \u00e9"));
  ASSERT_TRUE(library_.emit(7, L""));
  EXPECT_THAT(log.LevelLines(), ElementsAre("error fsr: resource missing", "warn fsr: slow path \xc3\xa9",
                                            "warn fsr: "));
}

TEST_F(FsrBackendTest, TheLibraryGoesOnlyAfterItsContext) {
  PlaceLibrary({"3.1.5"});
  const std::filesystem::path path = test::FakeProgramFolder() / kLibrary;
  // Starts false, so the expectation at the end fails both when the library was already gone at
  // the wait and when no wait took place.
  bool loadedAtTheWait = false;
  // The fixture's Backend() is passed over because the test needs its own wait callback. That
  // callback refers to locals, which outlive the backend since they are declared before it.
  auto backend = CreateFsrBackend(shared_->context, 3, [&] { loadedAtTheWait = LoadedNow(path); });
  std::string reason;
  ASSERT_TRUE(backend->Init(reason)) << reason;
  ASSERT_TRUE(backend->Configure(Config()));
  library_ = FakeFfx{};  // our own reference goes: the backend's is the last
  EXPECT_TRUE(LoadedNow(path));
  backend.reset();
  // The context was destroyed (after the wait) while the library was loaded,
  // and the library went with the backend.
  EXPECT_TRUE(loadedAtTheWait);
  EXPECT_FALSE(LoadedNow(path));
}

// ------------------------------------------------------------------ formats

TEST(VkFormatToFfx, TheTable) {
  struct Row {
    VkFormat format;
    std::uint32_t ffx;
  };
  // Depth formats share the number of a single-channel colour format and lose their stencil part:
  // D24 with stencil gives 8 like R32_UINT, and D32 with stencil gives 28 like R32_SFLOAT. A
  // format the table does not know gives 0, even when a close relative is listed, such as
  // B8G8R8A8_SNORM beside its UNORM form.
  for (const Row& r : {
           Row{VK_FORMAT_R8_UNORM, 25},
           Row{VK_FORMAT_R8_UINT, 7},
           Row{VK_FORMAT_S8_UINT, 7},
           Row{VK_FORMAT_R8G8_UNORM, 26},
           Row{VK_FORMAT_R8G8_UINT, 27},
           Row{VK_FORMAT_R8G8B8A8_UNORM, 10},
           Row{VK_FORMAT_R8G8B8A8_SNORM, 11},
           Row{VK_FORMAT_R8G8B8A8_SRGB, 12},
           Row{VK_FORMAT_B8G8R8A8_UNORM, 14},
           Row{VK_FORMAT_B8G8R8A8_SRGB, 15},
           Row{VK_FORMAT_A2B10G10R10_UNORM_PACK32, 17},
           Row{VK_FORMAT_R16_UNORM, 23},
           Row{VK_FORMAT_D16_UNORM, 23},
           Row{VK_FORMAT_D16_UNORM_S8_UINT, 23},
           Row{VK_FORMAT_R16_SNORM, 24},
           Row{VK_FORMAT_R16_UINT, 22},
           Row{VK_FORMAT_R16_SFLOAT, 21},
           Row{VK_FORMAT_R16G16_UINT, 19},
           Row{VK_FORMAT_R16G16_SINT, 20},
           Row{VK_FORMAT_R16G16_SFLOAT, 18},
           Row{VK_FORMAT_R16G16B16A16_SFLOAT, 4},
           Row{VK_FORMAT_R32_UINT, 8},
           Row{VK_FORMAT_X8_D24_UNORM_PACK32, 8},
           Row{VK_FORMAT_D24_UNORM_S8_UINT, 8},
           Row{VK_FORMAT_R32_SFLOAT, 28},
           Row{VK_FORMAT_D32_SFLOAT, 28},
           Row{VK_FORMAT_D32_SFLOAT_S8_UINT, 28},
           Row{VK_FORMAT_R32G32_SFLOAT, 6},
           Row{VK_FORMAT_R32G32B32_SFLOAT, 5},
           Row{VK_FORMAT_R32G32B32A32_UINT, 2},
           Row{VK_FORMAT_R32G32B32A32_SFLOAT, 3},
           Row{VK_FORMAT_B10G11R11_UFLOAT_PACK32, 16},
           Row{VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 29},
           // Not in the table: none.
           Row{VK_FORMAT_UNDEFINED, 0},
           Row{VK_FORMAT_A2R10G10B10_UNORM_PACK32, 0},
           Row{VK_FORMAT_R16G16B16A16_UNORM, 0},
           Row{VK_FORMAT_B8G8R8A8_SNORM, 0},
           Row{VK_FORMAT_BC7_UNORM_BLOCK, 0},
       }) {
    EXPECT_EQ(VkFormatToFfx(r.format), r.ffx) << r.format;
  }
}

}  // namespace
}  // namespace hv
