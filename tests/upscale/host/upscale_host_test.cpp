// The upscale host over fake backends and frame generations that count
// their calls: one try per kind with its reason, the DirectX 12 path, the
// frame-generation getters, the pacing summary and Shutdown's order; and the
// context hooks as pure steps over fabricated devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gpu/vulkan/context.h"
#include "support/common/log_capture.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using UK = UpscalerKind;

// What the fakes were asked, in order, across all of them.
struct Calls {
  // One list shared by every fake, so the order between different objects can be checked. Tests
  // clear it to look at a single phase, such as Shutdown alone.
  std::vector<std::string> list;
  void Add(std::string s) { list.push_back(std::move(s)); }
};

class FakeBackend final : public UpscaleBackend {
 public:
  // Keeps a reference to the shared list and writes to it even in the destructor, so the Calls
  // object has to outlive the backend.
  FakeBackend(Calls& calls, UK kind, bool initWorks, std::string name)
      : calls_(calls), kind_(kind), initWorks_(initWorks), name_(std::move(name)) {}
  ~FakeBackend() override { calls_.Add(name_ + " destroyed"); }
  UK Kind() const override { return kind_; }
  // Fills reason although it succeeds, which lets a test tell an answer from this check ("xess
  // checked") from that of a running backend, whose reason comes back empty.
  bool CheckSupported(std::string& reason) override {
    calls_.Add(name_ + " check");
    reason = name_ + " checked";
    return true;
  }
  bool Init(std::string& reason) override {
    calls_.Add(name_ + " init");
    // reason is left alone on success, so an empty reason after a good Init is the host's own
    // doing.
    if (!initWorks_) reason = name_ + " runtime missing";
    return initWorks_;
  }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  // Recorded apart from the destructor, so Shutdown's lists show a release before each free.
  void Release() override { calls_.Add(name_ + " release"); }

 private:
  Calls& calls_;
  UK kind_;
  bool initWorks_;
  std::string name_;
};

class FakeFrameGeneration final : public FrameGeneration {
 public:
  FakeFrameGeneration(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  ~FakeFrameGeneration() override { calls_.Add(name_ + " destroyed"); }
  bool CheckAvailable(std::string&) override { return true; }
  // Start never activates anything; IsActive reports the public field below, which a test sets by
  // hand.
  bool Start(bool) override { return false; }
  bool IsActive() override { return active; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override { calls_.Add(name_ + " stop"); }

  bool active = false;

 private:
  Calls& calls_;
  std::string name_;
};

// Unlike the other fakes it leaves no "made" entry; only Configure and the destructor write to the
// list. Exact lists in the tests rely on that.
class FakeNeural final : public NeuralBackend {
 public:
  explicit FakeNeural(Calls& calls) : calls_(calls) {}
  ~FakeNeural() override { calls_.Add("neural destroyed"); }
  // Returned by reference, so the status has to be a member and not a temporary.
  const NeuralStatus& Init(std::string_view) override { return status_; }
  bool Configure(std::uint64_t, std::uint32_t, std::uint32_t, NeuralStyle, float, float, bool) override {
    calls_.Add("neural configure");
    return true;
  }
  bool IsReady() override { return true; }
  bool Evaluate(const NeuralInputs&) override { return true; }
  void Release() override {}
  float ScalingRatio() override { return 0.0f; }

 private:
  Calls& calls_;
  NeuralStatus status_;
};

// A host whose makers are all fakes; `initWorks` per kind.
struct Fixture {
  // Declared before the host, so it is destroyed after it: backends still owned by the host write
  // their "destroyed" entries while going down.
  Calls calls;
  UpscaleHost host;
  vk::Context context;
  // Read each time the host asks. Set it before Attach when the device report or the shutdown
  // callback matters.
  bool streamline = false;
  // Indexed by the kind's enum value; the tests use 1 for FSR 3 and 3 for XeSS. Seven entries
  // cover the values 0 to 6.
  std::vector<bool> initWorks = std::vector<bool>(7, true);
  // Both DLSS makers build a backend named "dlss", so these counters are what tells the two paths
  // apart.
  int slDlssMade = 0, ngxDlssMade = 0;

  Fixture() {
    // initWorks is read when the backend is made, not when Init runs, so a change to it affects
    // only backends made later.
    auto backend = [this](UK kind, std::string name) -> std::unique_ptr<UpscaleBackend> {
      calls.Add(name + " made");
      return std::make_unique<FakeBackend>(calls, kind, initWorks[static_cast<std::size_t>(kind)], name);
    };
    UpscaleMakers& m = host.makers;
    // Captures by value because the helper is a local of this constructor; a reference to it would
    // dangle once the constructor returns. Version 4 gives the FSR 4 kind, anything else FSR 3.
    m.fsr = [=](vk::Context&, int v) { return backend(v == 4 ? UK::Fsr4 : UK::Fsr3, fmt::format("fsr{}", v)); };
    m.dlss = [=, this](vk::Context&) {
      ++ngxDlssMade;
      return backend(UK::Dlss, "dlss");
    };
    m.slDlss = [=, this](vk::Context&) {
      ++slDlssMade;
      return backend(UK::Dlss, "dlss");
    };
    m.xess = [=](vk::Context&) { return backend(UK::Xess, "xess"); };
    // Yields no object, which the host reports as not built into the executable.
    m.metalfx = [](vk::Context&) { return nullptr; };
    auto fg = [this](std::string name) -> std::unique_ptr<FrameGeneration> {
      calls.Add(name + " made");
      return std::make_unique<FakeFrameGeneration>(calls, name);
    };
    m.dlssFrameGeneration = [=](vk::Context&) { return fg("dlss-fg"); };
    m.xefg = [=](vk::Context&) { return fg("xess-fg"); };
    m.fsrFrameGeneration = [=](vk::Context&, const FrameGenerationQueue&, const FrameGenerationQueue&,
                               const FrameGenerationQueue&) { return fg("fsr-fg"); };
    m.metalfxFrameGeneration = [=](vk::Context&) { return fg("metalfx-fg"); };
    m.neural = [this](vk::Context&) -> std::unique_ptr<NeuralBackend> { return std::make_unique<FakeNeural>(calls); };
    m.streamlineLoaded = [this] { return streamline; };
    // Goes into the same list as the backends' calls, so any test with streamline set sees "sl
    // report" first after Attach.
    m.reportDeviceSupport = [this](VkInstance, VkPhysicalDevice, VkDevice) { calls.Add("sl report"); };
    m.streamlineShutdown = [this] { calls.Add("sl shutdown"); };
  }
  // The context is a default one with no Vulkan device behind it; the fakes ignore it and the host
  // only needs it attached.
  void Attach() { host.DeviceCreated(context); }
};

TEST(UpscaleHost, EnsureBackendWithoutDevice) {
  struct Case {
    UK kind;
    bool result;
    std::string reason;
  };
  // Off and Spatial need no backend and succeed without a device. The value 7 lies outside the
  // known kinds and fails with an empty reason; the rest name the missing device.
  const std::vector<Case> cases = {
      {UK::Off, true, ""},           {UK::Spatial, true, ""},          {static_cast<UK>(7), false, ""},
      {UK::Fsr3, false, "no Vulkan device"}, {UK::Dlss, false, "no Vulkan device"},
      {UK::Xess, false, "no Vulkan device"}, {UK::Fsr4, false, "no Vulkan device"},
      {UK::MetalFx, false, "no Vulkan device"},
  };
  Fixture f;
  test::LogCapture log;
  for (const Case& c : cases) {
    for (bool init : {false, true}) {
      // Starts with a leftover text to show that EnsureBackend overwrites reason in every row,
      // also where the result is an empty string.
      std::string reason = "stale";
      EXPECT_EQ(f.host.EnsureBackend(c.kind, reason, init), c.result) << static_cast<int>(c.kind);
      EXPECT_EQ(reason, c.reason) << static_cast<int>(c.kind);
    }
  }
  EXPECT_THAT(f.calls.list, IsEmpty());
  EXPECT_THAT(log.LinesStartingWith("upscale: "), IsEmpty());
  // Nothing was recorded: once a context is there, the kind is tried.
  f.Attach();
  std::string reason;
  // Had the earlier "no Vulkan device" been remembered as a failed try, this call would fail
  // without making anything.
  EXPECT_TRUE(f.host.EnsureBackend(UK::Fsr3, reason, true));
  EXPECT_THAT(f.calls.list, ElementsAre("fsr3 made", "fsr3 init"));
}

TEST(UpscaleHost, KindsWithoutBackendMakeNothingWithContext) {
  Fixture f;
  f.Attach();
  std::string reason = "stale";
  EXPECT_TRUE(f.host.EnsureBackend(UK::Off, reason, true));
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(f.host.EnsureBackend(UK::Spatial, reason, true));
  // A true result from EnsureBackend does not promise an object: for these two kinds GetBackend
  // still returns null.
  EXPECT_EQ(f.host.GetBackend(UK::Spatial), nullptr);
  EXPECT_EQ(f.host.GetBackend(UK::Off), nullptr);
  EXPECT_THAT(f.calls.list, IsEmpty());
}

std::unique_ptr<UpscaleBackend> NullFactory(int, gpu::d3d12::D3D12Device&) { return nullptr; }

TEST(UpscaleHost, DirectX12WithoutFactory) {
  Fixture f;
  // The pointer does not refer to a real device. It must not be dereferenced, and NullFactory
  // ignores its argument for that reason.
  f.host.d3d12Device = reinterpret_cast<gpu::d3d12::D3D12Device*>(&f);  // only stored and handed on
  test::LogCapture log;
  std::string reason;
  // MetalFX has its own reason on DirectX 12, given ahead of the general one about the build.
  EXPECT_FALSE(f.host.EnsureBackend(UK::MetalFx, reason, true));
  EXPECT_EQ(reason, "macOS only (Apple MetalFX)");
  EXPECT_FALSE(f.host.EnsureBackend(UK::Dlss, reason, false));
  EXPECT_EQ(reason, "not built into this executable for DirectX 12");
  // The same kind is asked twice but has one line in the log below.
  EXPECT_FALSE(f.host.EnsureBackend(UK::Dlss, reason, true));
  EXPECT_EQ(reason, "not built into this executable for DirectX 12");
  // A factory that makes nothing is the same as none.
  f.host.d3d12BackendFactory = NullFactory;
  EXPECT_FALSE(f.host.EnsureBackend(UK::Xess, reason, true));
  EXPECT_EQ(reason, "not built into this executable for DirectX 12");
  EXPECT_THAT(log.LinesStartingWith("upscale: "),
              ElementsAre("upscale: Apple MetalFX unavailable on DirectX 12: macOS only (Apple MetalFX)",
                          "upscale: NVIDIA DLSS unavailable on DirectX 12: not built into this executable for DirectX 12",
                          "upscale: Intel XeSS unavailable on DirectX 12: not built into this executable for DirectX 12"));
  // With a DirectX 12 device set and no context attached, none of the Vulkan makers may run.
  EXPECT_THAT(f.calls.list, IsEmpty());
  f.host.d3d12BackendFactory = nullptr;
}

TEST(UpscaleHost, VulkanMetalfxIsNotBuilt) {
  Fixture f;
  f.Attach();
  test::LogCapture log;
  std::string reason;
  // Asked first without init and then with it: the reason is known at once, and one line is logged
  // for both calls together.
  EXPECT_FALSE(f.host.EnsureBackend(UK::MetalFx, reason, false));
  EXPECT_EQ(reason, "not built into this executable");
  EXPECT_FALSE(f.host.EnsureBackend(UK::MetalFx, reason, true));
  EXPECT_THAT(log.LinesStartingWith("upscale: "),
              ElementsAre("upscale: Apple MetalFX unavailable: not built into this executable"));
}

TEST(UpscaleHost, DlssComesThroughStreamlineWhenLoaded) {
  for (bool loaded : {false, true}) {
    Fixture f;
    // Set before Attach, so the host sees one consistent answer from attaching to making the
    // backend.
    f.streamline = loaded;
    f.Attach();
    std::string reason;
    EXPECT_NE(f.host.GetBackend(UK::Dlss), nullptr);
    EXPECT_EQ(f.slDlssMade, loaded ? 1 : 0);
    EXPECT_EQ(f.ngxDlssMade, loaded ? 0 : 1);
  }
}

TEST(UpscaleHost, CheckFirstThenInitOnce) {
  Fixture f;
  f.Attach();
  test::LogCapture log;
  std::string reason;
  // With init false the backend is made and only checked; the reason is the check's own text.
  EXPECT_TRUE(f.host.EnsureBackend(UK::Xess, reason, false));
  EXPECT_EQ(reason, "xess checked");
  EXPECT_TRUE(f.host.EnsureBackend(UK::Xess, reason, false));  // still untried: checked again
  EXPECT_THAT(f.calls.list, ElementsAre("xess made", "xess check", "xess check"));
  EXPECT_THAT(log.LinesStartingWith("upscale: "), IsEmpty());
  // GetBackend runs the pending Init on the object made by the earlier checks, so no second "xess
  // made" appears.
  UpscaleBackend* backend = f.host.GetBackend(UK::Xess);
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->Kind(), UK::Xess);
  EXPECT_EQ(f.host.GetBackend(UK::Xess), backend);
  // A running backend answers true with a cleared reason, not with another check.
  EXPECT_TRUE(f.host.EnsureBackend(UK::Xess, reason, false));
  EXPECT_EQ(reason, "");
  // Init comes once, and the running backend is not checked again.
  EXPECT_THAT(f.calls.list, ElementsAre("xess made", "xess check", "xess check", "xess init"));
  EXPECT_THAT(log.LinesStartingWith("upscale: "), ElementsAre("upscale: Intel XeSS available"));
}

TEST(UpscaleHost, FailedInitIsRememberedAndNotRetried) {
  Fixture f;
  // Index 1 is FSR 3. It has to be set before the backend is made.
  f.initWorks[1] = false;
  f.Attach();
  test::LogCapture log;
  std::string reason;
  EXPECT_FALSE(f.host.EnsureBackend(UK::Fsr3, reason, true));
  EXPECT_EQ(reason, "fsr3 runtime missing");
  // An object whose Init failed is freed at once and without a Release call.
  EXPECT_THAT(f.calls.list, ElementsAre("fsr3 made", "fsr3 init", "fsr3 destroyed"));
  // Kept for the end of the test, where an unchanged log proves that the remembered failure is not
  // reported again.
  const std::vector<std::string> first = log.LinesStartingWith("upscale: ");
  EXPECT_THAT(first, ElementsAre("upscale: AMD FSR 3 unavailable: fsr3 runtime missing"));
  // Both modes return the stored reason. reason is cleared first, so the text has to come from the
  // host and not from the previous round.
  for (bool init : {true, false}) {
    reason.clear();
    EXPECT_FALSE(f.host.EnsureBackend(UK::Fsr3, reason, init));
    EXPECT_EQ(reason, "fsr3 runtime missing");
  }
  EXPECT_EQ(f.host.GetBackend(UK::Fsr3), nullptr);
  // Still the three entries of the first try: no new object was made, checked or started.
  EXPECT_EQ(f.calls.list.size(), 3u);
  EXPECT_EQ(log.LinesStartingWith("upscale: "), first);
}

// Like FSR 4: Init offers the kind, then a Configure whose context cannot
// stand withdraws it, which CheckSupported and Withdrawn say from then on.
class WithdrawingBackend final : public UpscaleBackend {
 public:
  explicit WithdrawingBackend(Calls& calls) : calls_(calls) {}
  ~WithdrawingBackend() override { calls_.Add("fsr4 destroyed"); }
  UK Kind() const override { return UK::Fsr4; }
  bool CheckSupported(std::string& reason) override {
    // While the kind is still offered this clears reason, unlike Withdrawn, which leaves the
    // caller's text as it was.
    reason = withdrawn_ ? std::string(kFsr4NoDriverOffer) : std::string();
    return !withdrawn_;
  }
  bool Withdrawn(std::string& reason) override {
    if (withdrawn_) reason = std::string(kFsr4NoDriverOffer);
    return withdrawn_;
  }
  // Succeeds at first because withdrawn_ is still false; after a Configure the same call would
  // fail.
  bool Init(std::string& reason) override { return CheckSupported(reason); }
  bool Configure(const UpscaleConfig&) override {
    // Nothing sets this back, so one Configure withdraws the kind for the object's whole life.
    withdrawn_ = true;
    return false;
  }
  bool Evaluate(const UpscaleFrame&) override { return false; }
  void Release() override { calls_.Add("fsr4 release"); }

 private:
  Calls& calls_;
  bool withdrawn_ = false;
};

TEST(UpscaleHost, KindWithdrawnAfterInitTurnsUnavailable) {
  Fixture f;
  // Ignores the version and records no "made" entry, which is why the call list stays empty until
  // Shutdown.
  f.host.makers.fsr = [&f](vk::Context&, int) -> std::unique_ptr<UpscaleBackend> {
    return std::make_unique<WithdrawingBackend>(f.calls);
  };
  f.Attach();
  test::LogCapture log;
  UpscaleBackend* backend = f.host.GetBackend(UK::Fsr4);
  ASSERT_NE(backend, nullptr);
  std::string reason = "stale";
  EXPECT_TRUE(UpscalerAvailable(UK::Fsr4, reason, &f.host));
  EXPECT_EQ(reason, "");
  // Called on the backend itself, past the host, so the host can learn of the withdrawal only by
  // asking the backend the next time.
  EXPECT_FALSE(backend->Configure(UpscaleConfig{}));
  // Both modes must notice it, and together with the GetBackend call below they may add only one
  // "unavailable" line.
  for (bool init : {false, true}) {
    reason.clear();
    EXPECT_FALSE(f.host.EnsureBackend(UK::Fsr4, reason, init)) << init;
    EXPECT_EQ(reason, kFsr4NoDriverOffer) << init;
  }
  EXPECT_EQ(f.host.GetBackend(UK::Fsr4), nullptr);
  EXPECT_THAT(log.LinesStartingWith("upscale: "),
              ElementsAre("upscale: AMD FSR 4 available",
                          fmt::format("upscale: AMD FSR 4 unavailable: {}", kFsr4NoDriverOffer)));
  // The withdrawn object stays alive for its holder; Shutdown frees it.
  EXPECT_THAT(f.calls.list, IsEmpty());
  // A withdrawn backend did pass Init, so it gets its Release before being freed, unlike one whose
  // Init failed.
  f.host.Shutdown();
  EXPECT_THAT(f.calls.list, ElementsAre("fsr4 release", "fsr4 destroyed"));
}

TEST(UpscaleHost, FrameGenerationGettersWaitForTheContext) {
  Fixture f;
  f.host.makers.fsrFrameGeneration = [&f](vk::Context&, const FrameGenerationQueue&, const FrameGenerationQueue&,
                                          const FrameGenerationQueue&) -> std::unique_ptr<FrameGeneration> {
    // Recorded as "tried" since no object results; the count of these entries shows how often the
    // host called the maker.
    f.calls.Add("fsr-fg tried");
    return nullptr;
  };
  // Without a context the getters return null and do not count as a try, so the makers are still
  // called after Attach.
  EXPECT_EQ(f.host.GetFsrFrameGeneration(), nullptr);
  EXPECT_EQ(f.host.GetXefgFrameGeneration(), nullptr);
  EXPECT_EQ(f.host.GetNeuralBackend(), nullptr);
  EXPECT_THAT(f.calls.list, IsEmpty());
  f.Attach();
  EXPECT_EQ(f.host.GetFsrFrameGeneration(), nullptr);
  EXPECT_EQ(f.host.GetFsrFrameGeneration(), nullptr);  // a failed creation stays null
  FrameGeneration* xefg = f.host.GetXefgFrameGeneration();
  EXPECT_NE(xefg, nullptr);
  EXPECT_EQ(f.host.GetXefgFrameGeneration(), xefg);
  // FakeNeural records nothing when made, so it is absent from the list below.
  EXPECT_NE(f.host.GetNeuralBackend(), nullptr);
  EXPECT_THAT(f.calls.list, ElementsAre("fsr-fg tried", "xess-fg made"));
  f.host.Shutdown();
  // Drops the stop and destroy entries that Shutdown wrote for the XeSS object.
  f.calls.list.clear();
  f.Attach();
  EXPECT_EQ(f.host.GetFsrFrameGeneration(), nullptr);
  EXPECT_THAT(f.calls.list, ElementsAre("fsr-fg tried"));  // tried again after Shutdown
}

// The frame-rate counter's question: only objects that exist answer, and
// asking makes none; any one of the four kinds that is active is enough.
TEST(UpscaleHost, AnyFrameGenerationActiveAsksOnlyTheObjectsThatExist) {
  using Getter = FrameGeneration* (UpscaleHost::*)();
  // Member function pointers let one loop cover the four getters; the name is only for the trace.
  const std::pair<const char*, Getter> kinds[] = {{"fsr", &UpscaleHost::GetFsrFrameGeneration},
                                                  {"xess", &UpscaleHost::GetXefgFrameGeneration},
                                                  {"metalfx", &UpscaleHost::GetMetalfxFrameGeneration},
                                                  {"dlss", &UpscaleHost::GetDlssFrameGeneration}};
  for (const auto& [name, get] : kinds) {
    SCOPED_TRACE(name);
    Fixture f;
    f.Attach();
    EXPECT_FALSE(f.host.AnyFrameGenerationActive());
    EXPECT_THAT(f.calls.list, IsEmpty()) << "asking makes no object";
    // The cast holds because the Fixture's frame-generation makers build only FakeFrameGeneration
    // objects.
    auto* made = static_cast<FakeFrameGeneration*>((f.host.*get)());
    ASSERT_NE(made, nullptr);
    // An object that exists but is idle does not count; the field set next is what turns the
    // answer.
    EXPECT_FALSE(f.host.AnyFrameGenerationActive());
    made->active = true;
    EXPECT_TRUE(f.host.AnyFrameGenerationActive());
    // The single entry is the getter's own "made", so neither of the later questions built another
    // kind.
    EXPECT_EQ(f.calls.list.size(), 1u);
  }
}

TEST(UpscaleHost, ShutdownReleasesInOrderAndKeepsReasons) {
  Fixture f;
  // Index 3 is XeSS. Its failed Init frees the object before Shutdown, so it is missing from the
  // list expected there.
  f.initWorks[3] = false;
  // Has to precede Attach, which then reports the device and sets the context's
  // releaseBeforeDevice callback.
  f.streamline = true;
  f.Attach();
  EXPECT_THAT(f.calls.list, ElementsAre("sl report"));
  f.host.generationPaused = true;
  f.host.SetDlssFrameGenerationFailed(true);
  // A copy, not a reference, since it is compared with the host's status after Shutdown.
  const DlssFrameGenerationStatus dlssg = f.host.dlssgStatus;
  ASSERT_TRUE(dlssg.probed);
  // FSR 4 is made first but released last, so the release order of the backends does not follow
  // the order of creation.
  ASSERT_NE(f.host.GetBackend(UK::Fsr4), nullptr);
  ASSERT_NE(f.host.GetBackend(UK::Fsr3), nullptr);
  ASSERT_NE(f.host.GetBackend(UK::Dlss), nullptr);
  std::string reason;
  EXPECT_FALSE(f.host.EnsureBackend(UK::Xess, reason, true));
  // Made in the opposite order to the one Shutdown is expected to use, so releasing them in
  // creation order would fail the test.
  for (auto get : {&UpscaleHost::GetMetalfxFrameGeneration, &UpscaleHost::GetXefgFrameGeneration,
                   &UpscaleHost::GetDlssFrameGeneration, &UpscaleHost::GetFsrFrameGeneration}) {
    ASSERT_NE((f.host.*get)(), nullptr);
  }
  ASSERT_NE(f.host.GetNeuralBackend(), nullptr);
  f.calls.list.clear();

  f.host.Shutdown();
  // Frame generations go first, each stopped before it is freed, then the neural backend, then the
  // upscalers. "sl shutdown" is not here, because it belongs to the context's callback checked at
  // the end.
  EXPECT_THAT(f.calls.list,
              ElementsAre("fsr-fg stop", "fsr-fg destroyed", "dlss-fg stop", "dlss-fg destroyed", "xess-fg stop",
                          "xess-fg destroyed", "metalfx-fg stop", "metalfx-fg destroyed", "neural destroyed",
                          "fsr3 release", "fsr3 destroyed", "dlss release", "dlss destroyed", "fsr4 release",
                          "fsr4 destroyed"));
  EXPECT_EQ(f.host.VulkanContext(), nullptr);
  EXPECT_TRUE(f.host.dlssgFailedAtStart);
  EXPECT_TRUE(f.host.generationPaused);
  EXPECT_TRUE(f.host.dlssgStatus.probed);
  EXPECT_EQ(f.host.dlssgStatus.reason, dlssg.reason);
  EXPECT_EQ(f.host.dlssgStatus.noteKey, dlssg.noteKey);
  EXPECT_FALSE(f.host.EnsureBackend(UK::Xess, reason, false));
  // Not the earlier "xess runtime missing": Shutdown forgets failed tries, so the missing device
  // is now the reason.
  EXPECT_EQ(reason, "no Vulkan device");
  f.calls.list.clear();
  EXPECT_EQ(f.host.GetBackend(UK::Fsr3), nullptr);  // nothing attached
  f.Attach();
  // Attach wrote another "sl report"; clearing it leaves only the XeSS entries to compare.
  f.calls.list.clear();
  // Takes effect because the maker runs again and reads the flag for the new object.
  f.initWorks[3] = true;
  EXPECT_NE(f.host.GetBackend(UK::Xess), nullptr);  // tried again
  EXPECT_THAT(f.calls.list, ElementsAre("xess made", "xess init"));
  // The context's before-device callback shuts Streamline down.
  ASSERT_TRUE(f.context.releaseBeforeDevice);
  f.calls.list.clear();
  f.context.releaseBeforeDevice();
  EXPECT_THAT(f.calls.list, ElementsAre("sl shutdown"));
  // The callback has already run by hand; clearing it leaves the context nothing to call when it
  // is destroyed.
  f.context.releaseBeforeDevice = nullptr;
}

TEST(UpscaleHost, WithoutStreamlineNoDeviceReport) {
  Fixture f;
  f.Attach();
  EXPECT_THAT(f.calls.list, IsEmpty());
  // No callback is set either, so the context has no Streamline to shut down.
  EXPECT_FALSE(f.context.releaseBeforeDevice);
}

// Frame pacing: intervals fed through an injected clock.
TEST(UpscaleHost, FramePacingSummary) {
  ::setenv("HV_FRAME_STATS", "1", 1);
  // 121 samples give 120 intervals; without the first 60 that leaves 60, and nothing is written.
  // One sample more leaves 61, and the summary appears.
  for (int frames : {121, 122}) {
    Fixture f;
    // Nanoseconds, so this start is 5 seconds and the steps below are milliseconds times a
    // million.
    std::int64_t now = 5'000'000'000;
    std::vector<float> intervals;
    f.host.makers.clock = [&now] { return now; };
    for (int i = 0; i < frames; ++i) {
      f.host.SampleFramePacing();
      // Steps run from 16 to 19 ms in quarters: i = 0 gives 16 ms and i = 1 gives 16.5 ms, since
      // 7919 % 13 is 2. The values arrive unsorted, so the median is right only if the host sorts.
      const std::int64_t step = 16'000'000 + static_cast<std::int64_t>((i * 7919) % 13) * 250'000;
      // Divided as a double and then narrowed to float; the expected text is built from these
      // values.
      intervals.push_back(static_cast<float>(static_cast<double>(step) / 1e6));
      now += step;
    }
    intervals.pop_back();  // the last step was never sampled
    test::LogCapture log;
    f.host.Shutdown();
    const std::vector<std::string> lines = log.LinesStartingWith("frame pacing: ");
    if (frames == 121) {
      EXPECT_THAT(lines, IsEmpty());
    } else {
      // Skips the first 60 intervals, as the host does, before sorting.
      std::vector<float> kept(intervals.begin() + 60, intervals.end());
      std::sort(kept.begin(), kept.end());
      const std::size_t n = kept.size();
      ASSERT_EQ(n, 61u);
      double sum = 0;
      for (float v : kept) sum += v;
      const double mean = sum / static_cast<double>(n);
      // With n = 61 the median is kept[30] and the p99 index is 61 * 99 / 100 = 60, the last
      // entry, so p99 and max agree here.
      EXPECT_THAT(lines, ElementsAre(fmt::format("frame pacing: {} frames, interval mean {:.2f} ms ({:.1f} fps), "
                                                 "median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms",
                                                 n, mean, 1000.0 / mean, kept[n / 2], kept[n * 99 / 100],
                                                 kept.back())));
    }
    // The samples were cleared: a second Shutdown writes nothing.
    test::LogCapture again;
    f.host.Shutdown();
    EXPECT_THAT(again.LinesStartingWith("frame pacing: "), IsEmpty());
  }
  ::unsetenv("HV_FRAME_STATS");
}

TEST(UpscaleHost, FramePacingOffWithoutTheSwitch) {
  ::unsetenv("HV_FRAME_STATS");
  Fixture f;
  int reads = 0;
  // Counts its own calls, so the test sees whether the host read the clock at all.
  f.host.makers.clock = [&reads] { return static_cast<std::int64_t>(++reads) * 1'000'000; };
  // 200 samples would be enough for a summary with the switch on.
  for (int i = 0; i < 200; ++i) f.host.SampleFramePacing();
  EXPECT_EQ(reads, 0);
}

// ------------------------------------------------------------------ hooks as pure steps

VkExtensionProperties Ext(const char* name) {
  VkExtensionProperties p{};
  // Cuts an overlong name to the fixed array and still ends it with a null.
  std::snprintf(p.extensionName, sizeof(p.extensionName), "%s", name);
  return p;
}

// Turns the pointers into strings, so lists compare by text and not by address.
std::vector<std::string> Names(const std::vector<const char*>& list) { return {list.begin(), list.end()}; }

TEST(UpscaleHostHooks, NvidiaWithFsrAsksTheFixedDlssExtensionsThatExist) {
  Fixture f;
  f.host.upscalerKind = UK::Fsr3;
  // VK_NVX_image_view_handle is left out on purpose to get the "unavailable" line;
  // VK_KHR_swapchain is there to show that the host does not add what it has no wish for.
  const std::vector<VkExtensionProperties> available = {
      Ext("VK_KHR_get_memory_requirements2"), Ext("VK_NVX_binary_import"), Ext("VK_KHR_buffer_device_address"),
      Ext("VK_KHR_push_descriptor"), Ext("VK_KHR_swapchain")};
  std::vector<const char*> list;
  test::LogCapture log;
  f.host.AddDeviceExtensionNames(available, 0x10DE, false, {}, list);
  EXPECT_THAT(Names(list), ElementsAre("VK_KHR_get_memory_requirements2", "VK_NVX_binary_import",
                                       "VK_KHR_buffer_device_address", "VK_KHR_push_descriptor"));
  EXPECT_THAT(log.LinesStartingWith("upscale: "),
              ElementsAre("upscale: device extension VK_NVX_image_view_handle (DLSS) unavailable"));
  EXPECT_TRUE(f.host.ExtensionEnabled("VK_NVX_binary_import", true));
  // The flag selects the device list when true and the instance list when false, so a device
  // extension is not found here.
  EXPECT_FALSE(f.host.ExtensionEnabled("VK_NVX_binary_import", false));
  EXPECT_FALSE(f.host.ExtensionEnabled("VK_NVX_image_view_handle", true));

  // Another vendor: none of them, nothing logged.
  std::vector<const char*> amd;
  test::LogCapture amdLog;
  f.host.AddDeviceExtensionNames(available, 0x1002, false, {}, amd);
  // What is left for another vendor is the extension the host asks for regardless of DLSS.
  EXPECT_THAT(Names(amd), ElementsAre("VK_KHR_get_memory_requirements2"));
  EXPECT_THAT(amdLog.LinesStartingWith("upscale: "), IsEmpty());
}

TEST(UpscaleHostHooks, PresentIdOnlyWithSwapchainAndStreamline) {
  const std::vector<VkExtensionProperties> available = {Ext("VK_KHR_swapchain"), Ext("VK_KHR_present_id")};
  struct Case {
    bool swapchain, streamline, presentId;
  };
  for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                       Case{true, true, true}}) {
    Fixture f;
    std::vector<const char*> list;
    // Both extensions are always available; what counts is whether the context itself already
    // asked for the swapchain in this list.
    if (c.swapchain) list.push_back("VK_KHR_swapchain");
    f.host.AddDeviceExtensionNames(available, 0x8086, c.streamline, {}, list);
    EXPECT_EQ(f.host.ExtensionEnabled("VK_KHR_present_id", true), c.presentId) << c.swapchain << c.streamline;
    // The present-id structure goes behind the chain head only when it was added.
    VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features own11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    // A Vulkan 1.1 structure is already in the chain, so the host links none of its own and the
    // first entry is either this one or the present-id structure.
    head.pNext = &own11;
    f.host.EnableFeatures({}, {}, c.streamline, head);
    // Reads sType through the common Vulkan header, because the first structure's type is what the
    // test has to find out.
    const auto* first = static_cast<const VkBaseInStructure*>(head.pNext);
    EXPECT_EQ(first->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR, c.presentId);
  }
}

TEST(UpscaleHostHooks, XessNeedsAreSwitchedOnWhereSupported) {
  Fixture f;
  vk::DeviceRequirements xess;
  xess.core.shaderStorageImageWriteWithoutFormat = VK_TRUE;
  xess.vulkan11.storageBuffer16BitAccess = VK_TRUE;
  xess.vulkan12.shaderInt8 = VK_TRUE;
  xess.vulkan12.scalarBlockLayout = VK_TRUE;
  xess.vulkan13.shaderIntegerDotProduct = VK_TRUE;
  // A feature goes on only where the wish and this support meet: shaderInt8 is in both,
  // scalarBlockLayout only in the wish.
  vk::DeviceRequirements supported;
  supported.core.shaderStorageImageWriteWithoutFormat = VK_TRUE;
  supported.vulkan11.storageBuffer16BitAccess = VK_TRUE;
  supported.vulkan12.shaderInt8 = VK_TRUE;  // no scalar block layout
  supported.vulkan12.shaderFloat16 = VK_TRUE;
  supported.vulkan13.shaderIntegerDotProduct = VK_TRUE;
  supported.vulkan13.subgroupSizeControl = VK_TRUE;
  supported.vulkan13.privateData = VK_TRUE;

  VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  v12.bufferDeviceAddress = VK_TRUE;  // the context's own wish stays
  head.pNext = &v12;
  v12.pNext = &v13;
  f.host.EnableFeatures(supported, xess, false, head);
  EXPECT_TRUE(head.features.shaderStorageImageWriteWithoutFormat);
  EXPECT_TRUE(v12.shaderInt8);
  EXPECT_FALSE(v12.scalarBlockLayout);
  // Not in the XeSS needs: this is one of the host's own fixed wishes, switched on because it is
  // supported.
  EXPECT_TRUE(v12.shaderFloat16);
  EXPECT_TRUE(v12.bufferDeviceAddress);
  EXPECT_TRUE(v13.shaderIntegerDotProduct);
  EXPECT_TRUE(v13.subgroupSizeControl);
  EXPECT_FALSE(v13.privateData);  // only with Streamline
  // No Vulkan 1.1 structure in the chain: the host's own goes behind the head.
  const auto* first = static_cast<const VkPhysicalDeviceVulkan11Features*>(head.pNext);
  ASSERT_EQ(first->sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  EXPECT_TRUE(first->storageBuffer16BitAccess);
  // The host's structure is put in front and the context's chain hangs on behind it unchanged.
  EXPECT_EQ(first->pNext, &v12);
  EXPECT_TRUE(f.host.EnabledFeatures().vulkan11.storageBuffer16BitAccess);
  EXPECT_TRUE(f.host.EnabledFeatures().vulkan12.bufferDeviceAddress);
  // The record is a copy whose link is cut; v12 and its neighbours are locals here, and a kept
  // pNext would point at them after they are gone.
  EXPECT_EQ(f.host.EnabledFeatures().vulkan12.pNext, nullptr);

  // A chain that holds a Vulkan 1.1 structure keeps it and gets no second.
  Fixture g;
  VkPhysicalDeviceFeatures2 head2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  VkPhysicalDeviceVulkan11Features mine{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  head2.pNext = &mine;
  g.host.EnableFeatures(supported, xess, true, head2);
  EXPECT_EQ(head2.pNext, &mine);
  // The wish is written into the context's structure in place, and nothing is linked behind it
  // either.
  EXPECT_EQ(mine.pNext, nullptr);
  EXPECT_TRUE(mine.storageBuffer16BitAccess);
}

TEST(UpscaleHostHooks, MissingRequirement) {
  Fixture f;
  const std::vector<VkExtensionProperties> available = {Ext("VK_KHR_dedicated_allocation")};
  std::vector<const char*> list;
  // MissingRequirement answers from what these two calls recorded, so the extensions and the
  // features have to be settled before it is asked.
  f.host.AddDeviceExtensionNames(available, 0x8086, false, {}, list);
  vk::DeviceRequirements supported;
  supported.vulkan12.shaderInt8 = VK_TRUE;
  vk::DeviceRequirements xess;
  xess.vulkan12.shaderInt8 = VK_TRUE;
  VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  head.pNext = &v12;
  f.host.EnableFeatures(supported, xess, false, head);

  vk::DeviceRequirements needs;
  EXPECT_EQ(f.host.MissingRequirement(needs), "");
  needs.extensions = {"VK_KHR_dedicated_allocation"};
  needs.vulkan12.shaderInt8 = VK_TRUE;
  EXPECT_EQ(f.host.MissingRequirement(needs), "");
  needs.vulkan13.shaderIntegerDotProduct = VK_TRUE;
  // Names no single feature, unlike a missing extension, which is returned by name.
  EXPECT_EQ(f.host.MissingRequirement(needs), "a Vulkan device feature");
  // shaderIntegerDotProduct is still missing, so this answer shows that an unknown structure is
  // reported ahead of a plain feature.
  needs.needsUnknownStructure = true;
  EXPECT_EQ(f.host.MissingRequirement(needs), "a Vulkan feature this build does not enable");
  needs.extensions.push_back("VK_EXT_mutable_descriptor_type");
  // All three kinds of gap are open now and the extension wins: extensions come first, then
  // unknown structures, then features.
  EXPECT_EQ(f.host.MissingRequirement(needs), "VK_EXT_mutable_descriptor_type");
  vk::DeviceRequirements core;
  core.core.shaderInt64 = VK_TRUE;
  EXPECT_EQ(f.host.MissingRequirement(core), "a Vulkan device feature");
}

// The bytes of `s` past its member `last` up to the structure's end: padding.
template <class T>
std::span<unsigned char> TailPadding(T& s, VkBool32 T::*last) {
  // On a 64-bit target a structure with one VkBool32 ends at byte 20 (sType and its gap 8, pNext
  // 8, the flag 4) but has size 24, which leaves four bytes of padding.
  unsigned char* end = reinterpret_cast<unsigned char*>(&(s.*last)) + sizeof(VkBool32);
  return {end, static_cast<std::size_t>(reinterpret_cast<unsigned char*>(&s + 1) - end)};
}

bool AllZero(std::span<const unsigned char> bytes) {
  // True for an empty span too, so PaddingIsNoFeature first asserts that there is padding to look
  // at.
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// Feature structures copied whole from a library's or a driver's memory
// bring their tail padding along; it is no feature. `inChain`: the context's
// chain holds the structure (else the host links its own).
template <class T>
void PaddingIsNoFeature(T vk::DeviceRequirements::*member, VkBool32 T::*last, VkStructureType type, bool inChain) {
  const std::vector<VkExtensionProperties> available = {Ext("VK_EXT_mutable_descriptor_type")};
  for (bool driverPadding : {false, true}) {
    SCOPED_TRACE(driverPadding ? "supported padding set" : "supported padding zero");
    Fixture f;
    std::vector<const char*> list;
    vk::DeviceRequirements needs;
    // The extension goes with the needs because MissingRequirement looks at extensions first and
    // would otherwise stop there.
    needs.extensions = {"VK_EXT_mutable_descriptor_type"};
    (needs.*member).*last = VK_TRUE;
    std::span<unsigned char> pad = TailPadding(needs.*member, last);
    ASSERT_FALSE(pad.empty());
    // Code that walks the structure as VkBool32 values up to its full size would read these bytes
    // as one more wished feature.
    std::memset(pad.data(), 0xFF, pad.size());
    f.host.AddDeviceExtensionNames(available, 0x8086, false, needs, list);
    vk::DeviceRequirements supported;
    (supported.*member).*last = VK_TRUE;
    // With the padding set on both sides, a combination of wish and support would also come out
    // nonzero and be written to the chain.
    if (driverPadding) {
      std::span<unsigned char> p = TailPadding(supported.*member, last);
      std::memset(p.data(), 0xFF, p.size());
    }

    VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    T mine{type};
    if (inChain) head.pNext = &mine;
    f.host.EnableFeatures(supported, needs, false, head);
    T* switched = nullptr;
    // Walks the chain by its common header, since the structure is either the context's own or one
    // the host linked in.
    for (auto* s = static_cast<VkBaseOutStructure*>(head.pNext); s != nullptr; s = s->pNext) {
      if (s->sType == type) switched = reinterpret_cast<T*>(s);
    }
    ASSERT_NE(switched, nullptr);
    EXPECT_EQ(switched->*last, VK_TRUE);
    EXPECT_TRUE(AllZero(TailPadding(*switched, last))) << "padding written as a feature";
    // Padding in needs must not count as a missing feature either, above all in the round where
    // the supported side has none set.
    EXPECT_EQ(f.host.MissingRequirement(needs), "");
  }
}

TEST(UpscaleHostHooks, TailPaddingIsNoFeature) {
  {
    SCOPED_TRACE("Vulkan 1.2");
    // The second pointer has to name the structure's last member; an earlier one would make real
    // features count as padding.
    PaddingIsNoFeature(&vk::DeviceRequirements::vulkan12, &VkPhysicalDeviceVulkan12Features::subgroupBroadcastDynamicId,
                       VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, true);
  }
  {
    SCOPED_TRACE("Vulkan 1.3");
    PaddingIsNoFeature(&vk::DeviceRequirements::vulkan13, &VkPhysicalDeviceVulkan13Features::maintenance4,
                       VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, true);
  }
  {
    SCOPED_TRACE("mutable descriptor type");
    PaddingIsNoFeature(&vk::DeviceRequirements::mutableDescriptor,
                       &VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT::mutableDescriptorType,
                       VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT, false);
  }
}

VkQueueFamilyProperties Family(VkQueueFlags flags, std::uint32_t count) {
  VkQueueFamilyProperties p{};
  p.queueFlags = flags;
  p.queueCount = count;
  return p;
}

VkDeviceQueueCreateInfo Own(std::uint32_t family) {
  // Static because the returned structure only points at it. One value serves one queue, so
  // raising queueCount needs a longer array.
  static const float one = 1.0f;
  VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  q.queueFamilyIndex = family;
  q.queueCount = 1;
  q.pQueuePriorities = &one;
  return q;
}

TEST(UpscaleHostHooks, QueuesByFamilyKind) {
  constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
  struct Case {
    const char* what;
    std::vector<VkQueueFamilyProperties> families;
    std::vector<bool> canPresent;
    // Expected family of each role, with U for none, plus the queue index within the presenting
    // family.
    std::uint32_t present, presentIndex, acquisition, compute;
    std::vector<std::uint32_t> counts;  // per request entry, in order
  };
  constexpr std::uint32_t U = 0xFFFFFFFFu;
  // In the third row family 0 has its only queue taken, so presenting moves to family 1 at index
  // 0; acquisition and compute use the same family, which makes three queues there: {1, 3}. In the
  // fourth nothing presents, so family 1 gets two: {1, 2}.
  const std::vector<Case> cases = {
      {"one family, one queue in use", {Family(G | C | T, 1)}, {true}, U, 0, U, U, {1}},
      {"transfer-only and compute-only", {Family(G | C | T, 2), Family(T, 1), Family(C | T, 1)},
       {true, false, false}, 0, 1, 1, 2, {2, 1, 1}},
      {"compute family presents when the graphics one is full", {Family(G | C | T, 1), Family(C | T, 3)},
       {true, true}, 1, 0, 1, 1, {1, 3}},
      {"without a transfer-only family the first without graphics", {Family(G | C | T, 1), Family(C | T, 4)},
       {false, false}, U, 0, 1, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The context's own request, one queue of family 0, is in place first; PickQueues raises its
    // count or appends entries behind it.
    std::vector<VkDeviceQueueCreateInfo> queues = {Own(0)};
    f.host.PickQueues(c.families, c.canPresent, queues);
    EXPECT_EQ(f.host.PresentQueue().family, c.present) << c.what;
    // The index means nothing when no presenting queue was found.
    if (c.present != U) {
      EXPECT_EQ(f.host.PresentQueue().index, c.presentIndex) << c.what;
    }
    EXPECT_EQ(f.host.ImageAcquisitionQueue().family, c.acquisition) << c.what;
    EXPECT_EQ(f.host.ComputeQueue().family, c.compute) << c.what;
    ASSERT_EQ(queues.size(), c.counts.size()) << c.what;
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < queues.size(); ++i) {
      EXPECT_EQ(queues[i].queueCount, c.counts[i]) << c.what << " entry " << i;
      EXPECT_EQ(queues[i].sType, VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
      largest = std::max(largest, queues[i].queueCount);
    }
    for (const VkDeviceQueueCreateInfo& q : queues) {
      // Reads as many priorities from each entry as the largest entry has queues, not just its own
      // count. In the second row the one-queue entries are read for two, so PickQueues has to
      // point each entry at an array of at least that length.
      for (std::uint32_t i = 0; i < largest; ++i) EXPECT_EQ(q.pQueuePriorities[i], 1.0f) << c.what;
    }
  }
}

}  // namespace
}  // namespace hv
