// The renderer's frame-generation hooks and the techniques' switches over a
// host of fake techniques, and the scene renderer's frame-generation inputs
// on the fake device: which technique is fed, what the inputs carry, and
// when the lens-distorted depth and motion replace the plain ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/output/renderer.h"
#include "render/scene/frame_generation_hooks.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/d3d12/recording_device.h"
#include "support/gpu/fake_device.h"
#include "upscale/backend/frame_generation_matrices.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One log shared by all the fakes of a host, so a check on the list covers the order of calls
// between techniques as well as within one.
struct Calls {
  std::vector<std::string> list;
  void Add(std::string s) { list.push_back(std::move(s)); }
  // Hands the list over and leaves an empty one behind, so a check after Take sees just the calls
  // made since the previous Take. A bare Take is used to throw setup calls away.
  std::vector<std::string> Take() { return std::exchange(list, {}); }
};

// A technique that records every call and answers as told.
class FakeTechnique final : public FrameGeneration {
 public:
  // Keeps a reference to the log, not a copy, so the log must outlive the technique. The name
  // prefixes each recorded call.
  FakeTechnique(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  bool CheckAvailable(std::string& reason) override {
    calls_.Add(name_ + " CheckAvailable");
    // The reason is filled in whatever the answer is; a caller has to go by the returned bool.
    reason = "not here";
    return available;
  }
  // Answers with startAnswer for on and off alike. The update test expects a true answer to end up
  // in the renderer's remakePending.
  bool Start(bool wanted) override {
    calls_.Add(name_ + " Start(" + (wanted ? "on" : "off") + ")");
    return startAnswer;
  }
  bool IsActive() override {
    calls_.Add(name_ + " IsActive");
    return active;
  }
  void SetInputs(const FrameGenerationInputs& in) override {
    calls_.Add(name_ + " SetInputs");
    // Stores a copy for each call, so the size of the vector is the number of times the technique
    // was fed since the last clear.
    inputs.push_back(in);
  }
  // Records the question even when the answer is null, which is how the order test sees the
  // techniques that were asked and passed over. The pointer leads into the map and stays good
  // while that entry exists.
  const UpscaleImage* HudlessImage(std::uint32_t index) override {
    calls_.Add(name_ + " HudlessImage(" + std::to_string(index) + ")");
    const auto it = hudless.find(index);
    return it != hudless.end() ? &it->second : nullptr;
  }
  // UiImage, SeparateUi and OwesRelease leave no entry in the log, so the expected call lists in
  // the tests do not mention them even where the hooks ask. The index is ignored: one UI image
  // serves every index.
  const UpscaleImage* UiImage(std::uint32_t) override { return ui.Present() ? &ui : nullptr; }
  bool SeparateUi() override { return separateUi; }
  void Stop() override { calls_.Add(name_ + " Stop"); }
  FrameStartAction SetEnabled(bool swapchainChanging) override {
    // The argument is written as 1 or 0, so a test can tell from the log whether the hook passed
    // its flag on unchanged.
    calls_.Add(name_ + " SetEnabled(" + (swapchainChanging ? "1" : "0") + ")");
    return FrameStartAction::KeepSwapchain;
  }
  bool OnSwapchainRefused() override {
    calls_.Add(name_ + " OnSwapchainRefused");
    return true;
  }
  bool OwesRelease() override { return owesRelease; }

  // The defaults describe a technique that is available and active, needs no new swapchain and
  // holds nothing back. A test changes these members directly, and the next call sees the new
  // value.
  bool available = true;
  bool startAnswer = false;
  bool active = true;
  bool separateUi = false;
  bool owesRelease = false;
  std::map<std::uint32_t, UpscaleImage> hudless;
  UpscaleImage ui;
  std::vector<FrameGenerationInputs> inputs;

 private:
  Calls& calls_;
  std::string name_;
};

// Builds an image whose view is its handle plus one, so a mix-up of image and view shows: Img(30)
// has image 30 and view 31. Format and size are the same for every result, so only the handles
// tell two images apart.
UpscaleImage Img(std::uint64_t handle) {
  UpscaleImage u;
  u.image = handle;
  u.view = handle + 1;
  u.format = 44;
  u.width = 64;
  u.height = 32;
  return u;
}

// Does nothing and reports success. The update test uses it for its address alone, to make the
// context's activeSwapchainHooks non-null.
class NoHooks final : public vk::SwapchainHooks {
 public:
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR&, VkSwapchainKHR&) override { return VK_SUCCESS; }
  void DestroySwapchain(VkSwapchainKHR) override {}
  VkResult GetSwapchainImages(VkSwapchainKHR, std::uint32_t&, VkImage*) override { return VK_SUCCESS; }
  VkResult AcquireNextImage(VkSwapchainKHR, VkSemaphore, std::uint32_t&) override { return VK_SUCCESS; }
  VkResult QueuePresent(VkQueue, const VkPresentInfoKHR&) override { return VK_SUCCESS; }
  int HookConstant() const override { return 0; }
};

// A host whose four techniques are fakes (each may be missing).
struct Techniques {
  // A false argument makes that technique's maker return null, and the matching pointer member
  // then stays null. The parameters hide the members of the same names, hence the this-> on the
  // pointers handed to make.
  explicit Techniques(bool dlss = true, bool xess = true, bool fsr = true, bool metalfx = true) {
    // Returns a maker that creates the fake, notes its address in the given member and gives
    // ownership to the host. The inner lambda copies exists and name because it runs after make
    // has returned; out refers to a member of this object, so the object must stay where it was
    // built.
    auto make = [this](bool exists, std::string name, FakeTechnique*& out) {
      return [this, exists, name, &out](auto&&...) -> std::unique_ptr<FrameGeneration> {
        // The member behind out is not touched here, so a null pointer in it means that the
        // technique does not exist.
        if (!exists) return nullptr;
        auto t = std::make_unique<FakeTechnique>(calls, name);
        out = t.get();
        return t;
      };
    };
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlssFrameGeneration = make(dlss, "dlss", this->dlss);
    host.makers.xefg = make(xess, "xess", this->xess);
    host.makers.fsrFrameGeneration = make(fsr, "fsr", this->fsr);
    host.makers.metalfxFrameGeneration = make(metalfx, "metalfx", this->metalfx);
    host.DeviceCreated(context);
    // Made now, so the calls below are the hooks' own.
    host.GetDlssFrameGeneration();
    // The remaining getters run the other makers in the same way. Without this step the pointers
    // to the fakes would still be null when a test sets their answers.
    host.GetXefgFrameGeneration();
    host.GetFsrFrameGeneration();
    host.GetMetalfxFrameGeneration();
    calls.Take();
  }
  // Declared ahead of the host, so it is destroyed after it: the fakes the host owns write to this
  // log by reference.
  Calls calls;
  vk::Context context;
  UpscaleHost host;
  // These four only borrow; the host owns the objects. They dangle once the host has let its
  // techniques go, as after Shutdown.
  FakeTechnique* dlss = nullptr;
  FakeTechnique* xess = nullptr;
  FakeTechnique* fsr = nullptr;
  FakeTechnique* metalfx = nullptr;
};

// The order is FSR, XeSS, DLSS, MetalFX, and the search stops at the first technique that has an
// image for the index. That technique is then remembered, and the UI hooks talk to it alone.
TEST(FrameGenerationHooks, HudlessImageAsksInOrderAndRemembersTheFirstAnswer) {
  struct Case {
    const char* name;
    bool fsrExists;
    std::vector<const char*> having;  // techniques with a hudless image for index 1
    // The exact list of questions. It ends with the technique that answered, so one question too
    // many fails the case just as a wrong order does.
    std::vector<std::string> asked;
    const char* answers;  // null: none
  };
  const std::vector<Case> cases = {
      {"fsr first", true, {"fsr", "xess", "dlss"}, {"fsr HudlessImage(1)"}, "fsr"},
      {"xess before dlss", true, {"xess", "dlss"}, {"fsr HudlessImage(1)", "xess HudlessImage(1)"}, "xess"},
      {"dlss", true, {"dlss", "metalfx"},
       {"fsr HudlessImage(1)", "xess HudlessImage(1)", "dlss HudlessImage(1)"}, "dlss"},
      {"metalfx last", true, {"metalfx"},
       {"fsr HudlessImage(1)", "xess HudlessImage(1)", "dlss HudlessImage(1)", "metalfx HudlessImage(1)"},
       "metalfx"},
      {"none", true, {},
       {"fsr HudlessImage(1)", "xess HudlessImage(1)", "dlss HudlessImage(1)", "metalfx HudlessImage(1)"}, nullptr},
      {"a missing technique is skipped", false, {"xess"}, {"xess HudlessImage(1)"}, "xess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Techniques t(true, true, c.fsrExists, true);
    std::map<std::string, FakeTechnique*> by = {{"dlss", t.dlss}, {"xess", t.xess}, {"metalfx", t.metalfx}};
    // FSR enters the map only if it exists, because the loops below go through every entry and use
    // its pointer.
    if (t.fsr != nullptr) by["fsr"] = t.fsr;
    std::uint64_t handle = 100;
    // The map goes by name, so with all four present dlss gets base 100, fsr 200, metalfx 300 and
    // xess 400. The UI image is the base plus 50 and the image for index 2 the base plus 7, so
    // every handle names its technique and its use.
    for (auto& [name, fake] : by) {
      fake->ui = Img(handle + 50);
      fake->separateUi = true;
      fake->hudless[2] = Img(handle + 7);  // another index never answers for 1
      handle += 100;
    }
    // Gets the base back from the UI handle and adds 3. For fsr that is 250 - 50 + 3 = 203, which
    // differs from its UI image 250 and from its image 207 for index 2.
    for (const char* name : c.having) by[name]->hudless[1] = Img(by[name]->ui.image - 50 + 3);
    Renderer renderer;
    SetHudlessHooks(renderer, t.host);
    ASSERT_TRUE(renderer.hudlessImage && renderer.fgUiImage && renderer.fgSeparateUi);
    // A stale provider from an earlier call is dropped by the next call.
    if (c.answers == nullptr) {
      // Every fake has an image for index 2, so this call is certain to leave a provider behind.
      // The call for index 1 then finds no image and has to clear it.
      renderer.hudlessImage(2);
      ASSERT_NE(RememberedHudlessProvider(), nullptr);
    }
    // Drops the calls of the index 2 question, so the next Take holds the questions for index 1
    // alone.
    t.calls.Take();
    const vk::Image image = renderer.hudlessImage(1);
    EXPECT_THAT(t.calls.Take(), ElementsAreArray(c.asked));
    if (c.answers == nullptr) {
      EXPECT_EQ(image.image, VK_NULL_HANDLE);
      EXPECT_EQ(RememberedHudlessProvider(), nullptr);
      // Every fake still says true for a separate UI and has a UI image. False and an empty image
      // therefore show that with no provider remembered the hooks ask none of them.
      EXPECT_FALSE(renderer.fgSeparateUi());
      EXPECT_EQ(renderer.fgUiImage(1).image, VK_NULL_HANDLE);
      continue;
    }
    FakeTechnique* expected = by[c.answers];
    EXPECT_EQ(RememberedHudlessProvider(), expected);
    const UpscaleImage& want = expected->hudless[1];
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(image.image), want.image);
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(image.view), want.view);
    EXPECT_EQ(static_cast<std::uint32_t>(image.format), want.format);
    EXPECT_EQ(image.extent.width, want.width);
    EXPECT_EQ(image.extent.height, want.height);
    // The UI hooks forward to the remembered technique.
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(renderer.fgUiImage(1).image), expected->ui.image);
    EXPECT_TRUE(renderer.fgSeparateUi());
    // Changing the answer after the first question shows that the hook asks the technique each
    // time and does not keep the value from when it was remembered.
    expected->separateUi = false;
    EXPECT_FALSE(renderer.fgSeparateUi());
  }
}

// The cases below fill this by position, so a field added or moved in the middle shifts every row.
// owesRelease stands last with a default, which lets the rows that do not need it leave it out.
struct UpdateCase {
  const char* name;
  // The four update functions share this signature, so one loop can drive them all.
  void (*update)(Renderer&, UpscaleHost&, bool);
  bool on;
  bool exists = true;
  bool available = true;
  bool active = false;
  bool startAnswer = false;
  bool swapchainHooks = false;
  // The complete list of recorded calls in order; an empty list means that the technique must not
  // be touched by a recorded call.
  std::vector<std::string> calls;
  bool hudlessFilled = false;
  bool frameStartFilled = false;
  bool refusedFilled = false;
  bool owesRelease = false;
};

// The switches differ. DLSS is started on or off without an availability check and fills all three
// hooks. XeSS is checked only when wanted, and fills the hudless and frame start hooks only if it
// is then started on. FSR fills the hudless hook alone, and is started off only when it is active,
// swapchain hooks are installed or it still owes a release. The MetalFX update makes no recorded
// call here.
TEST(FrameGenerationHooks, UpdatesSwitchEachTechnique) {
  using U = UpdateCase;
  const auto dlss = UpdateDlssFrameGeneration;
  const auto xess = UpdateXefgFrameGeneration;
  const auto fsr = UpdateFsrFrameGeneration;
  const std::vector<UpdateCase> cases = {
      U{"dlss missing", dlss, true, false, true, false, false, false, {}, false, false, false},
      U{"dlss on", dlss, true, true, true, false, false, false, {"dlss Start(on)"}, true, true, true},
      U{"dlss off still starts off", dlss, false, true, true, false, false, false, {"dlss Start(off)"}, true, true,
        true},
      U{"dlss asks for a new swapchain", dlss, true, true, true, false, true, false, {"dlss Start(on)"}, true, true,
        true},
      U{"xess missing", xess, true, false, true, false, false, false, {}, false, false, false},
      U{"xess wanted", xess, true, true, true, false, false, false, {"xess CheckAvailable", "xess Start(on)"}, true,
        true, false},
      U{"xess unavailable", xess, true, true, false, false, false, false,
        {"xess CheckAvailable", "xess Start(off)"}, false, false, false},
      U{"xess off", xess, false, true, true, false, true, false, {"xess Start(off)"}, false, false, false},
      U{"fsr missing", fsr, true, false, true, false, false, false, {}, false, false, false},
      U{"fsr wanted", fsr, true, true, true, false, true, false, {"fsr CheckAvailable", "fsr Start(on)"}, true,
        false, false},
      U{"fsr off, inactive, no swapchain hooks", fsr, false, true, true, false, false, false, {"fsr IsActive"},
        false, false, false},
      U{"fsr unavailable, inactive", fsr, true, true, false, false, false, false,
        {"fsr CheckAvailable", "fsr IsActive"}, false, false, false},
      U{"fsr off while active", fsr, false, true, true, true, true, false, {"fsr IsActive", "fsr Start(off)"}, true,
        false, false},
      U{"fsr off with swapchain hooks installed", fsr, false, true, true, false, false, true,
        {"fsr IsActive", "fsr Start(off)"}, true, false, false},
      // The context made its swapchain again without the hooks, and the
      // objects of the old one are still held: the releasing start runs.
      U{"fsr off, inactive, no swapchain hooks, still holding", fsr, false, true, true, false, false, false,
        {"fsr IsActive", "fsr Start(off)"}, true, false, false, true},
      U{"metalfx", UpdateMetalfxFrameGeneration, true, true, true, false, true, false, {}, false, false, false},
  };
  NoHooks hooks;
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Techniques t(c.exists, c.exists, c.exists, c.exists);
    // The answers must be set before the update runs, since the update asks for them. A technique
    // missing in this case has a null pointer and is skipped.
    for (FakeTechnique* f : {t.dlss, t.xess, t.fsr, t.metalfx}) {
      if (f == nullptr) continue;
      f->available = c.available;
      f->active = c.active;
      f->startAnswer = c.startAnswer;
      f->owesRelease = c.owesRelease;
    }
    Renderer renderer;
    // The context only borrows the hooks object. It is set for the update alone and taken out
    // again straight after.
    if (c.swapchainHooks) renderer.VulkanContext().activeSwapchainHooks = &hooks;
    c.update(renderer, t.host, c.on);
    renderer.VulkanContext().activeSwapchainHooks = nullptr;
    EXPECT_THAT(t.calls.Take(), ElementsAreArray(c.calls));
    EXPECT_EQ(static_cast<bool>(renderer.hudlessImage), c.hudlessFilled);
    EXPECT_EQ(static_cast<bool>(renderer.frameStartAction), c.frameStartFilled);
    EXPECT_EQ(static_cast<bool>(renderer.swapchainRefused), c.refusedFilled);
    // A remake is pending exactly when Start was the last call and answered true. With "xess off"
    // the list ends in Start(off) and the answer is true, so true is expected; "metalfx" has the
    // same answer but an empty list, so false. The empty test has to come before back().
    EXPECT_EQ(renderer.remakePending, c.startAnswer && !c.calls.empty() && c.calls.back().find("Start") !=
                                                                             std::string::npos);
    EXPECT_FALSE(renderer.metalfxGeneratedImage);
    EXPECT_FALSE(renderer.metalfxWait);
  }
}

// Covers three rules: the hooks pass each call on to the technique, an update leaves a filled hook
// alone, and the hooks stay callable after the technique is gone.
TEST(FrameGenerationHooks, FrameStartHooksAskTheTechniqueAtEachCallAndAreSetOnce) {
  Techniques t;
  Renderer renderer;
  UpdateDlssFrameGeneration(renderer, t.host, true);
  // Drops the Start call of the update, so the list below holds the two hook calls alone.
  t.calls.Take();
  EXPECT_EQ(renderer.frameStartAction(true), FrameStartAction::KeepSwapchain);
  renderer.swapchainRefused();
  EXPECT_THAT(t.calls.Take(), ElementsAre("dlss SetEnabled(1)", "dlss OnSwapchainRefused"));
  // Filled hooks stay: a later update replaces none of them.
  renderer.frameStartAction = [](bool) { return FrameStartAction::RemakeSwapchain; };
  UpdateDlssFrameGeneration(renderer, t.host, true);
  // The XeSS update fills the same hook when it is empty, so it is run as well: neither the same
  // technique nor another one may replace the hook.
  UpdateXefgFrameGeneration(renderer, t.host, true);
  // The fake would answer KeepSwapchain, so RemakeSwapchain can only come from the lambda set
  // above.
  EXPECT_EQ(renderer.frameStartAction(false), FrameStartAction::RemakeSwapchain);
  // Once the host lets the object go, the hooks answer as if none existed.
  t.host.Shutdown();
  Renderer other;
  Techniques u;
  UpdateXefgFrameGeneration(other, u.host, true);
  // Shutdown ends the technique while the hooks in the other renderer remain. They must still be
  // callable and answer Continue and an empty image; a hook that held on to the technique's
  // address would now reach a destroyed object. The Techniques object itself is still alive here.
  u.host.Shutdown();
  EXPECT_EQ(other.frameStartAction(false), FrameStartAction::Continue);
  EXPECT_EQ(other.hudlessImage(0).image, VK_NULL_HANDLE);
}

// A MetalFX selection wins even with streamline on. After that, streamline sends every other
// selection to DLSS, Off included. Without streamline XeSS gets its own selection and all the rest
// go to FSR, so a selected DLSS without streamline feeds FSR.
TEST(FrameGenerationInputsRules, TheTechniqueFed) {
  using K = FrameGenerationKind;
  using F = FedTechnique;
  struct Case {
    K selected;
    bool streamline;
    F fed;
  };
  for (const Case& c : std::vector<Case>{{K::MetalFx, false, F::MetalFx}, {K::MetalFx, true, F::MetalFx},
                                         {K::Xess, true, F::Dlss},         {K::Fsr3, true, F::Dlss},
                                         {K::Off, true, F::Dlss},          {K::Xess, false, F::Xess},
                                         {K::Fsr3, false, F::Fsr},         {K::Dlss, false, F::Fsr},
                                         {K::Off, false, F::Fsr}}) {
    EXPECT_EQ(FrameGenerationToFeed(c.selected, c.streamline), c.fed)
        << static_cast<int>(c.selected) << " streamline " << c.streamline;
  }
}

// An unset switch is on. A text counts by the whole number it starts with, and any value but zero
// is on: "7x" reads as 7 and is on, "-2" is on, "00" is 0 and off. Text without a leading number,
// such as "no" or the empty string, counts as 0 and is off.
TEST(FrameGenerationInputsRules, LensSwitchText) {
  struct Case {
    const char* text;
    bool on;
  };
  for (const Case& c : std::vector<Case>{{nullptr, true}, {"1", true}, {"0", false}, {"", false}, {"no", false},
                                         {"-2", true}, {"00", false}, {"7x", true}}) {
    EXPECT_EQ(LensInputsSwitch(c.text), c.on) << (c.text != nullptr ? c.text : "unset");
  }
}

TEST(FrameGenerationInputsRules, LensInputsNeedEveryCondition) {
  // The baseline that passes. Six conditions have to be true and two, metalfx and eyeView, have to
  // be false.
  const LensInputConditions all{true, true, true, true, true, false, true, false};
  EXPECT_TRUE(LensInputsWanted(all));
  struct Case {
    const char* name;
    // Turns one condition of a passing set the wrong way.
    void (*spoil)(LensInputConditions&);
  };
  const std::vector<Case> cases = {
      {"distortion switch off", [](LensInputConditions& c) { c.distortionSwitch = false; }},
      {"no scene record", [](LensInputConditions& c) { c.sceneRecord = false; }},
      {"effects flag clear", [](LensInputConditions& c) { c.effectsFlag = false; }},
      {"distortion flag clear", [](LensInputConditions& c) { c.distortionFlag = false; }},
      {"HV_FG_LENS_INPUTS 0", [](LensInputConditions& c) { c.envSwitch = false; }},
      {"MetalFX", [](LensInputConditions& c) { c.metalfx = true; }},
      {"no pipeline", [](LensInputConditions& c) { c.pipeline = false; }},
      {"VR eye view", [](LensInputConditions& c) { c.eyeView = true; }},
  };
  for (const Case& c : cases) {
    // Works on a fresh copy, so each case differs from the passing set in one condition only, and
    // a condition that was ignored would make its case fail.
    LensInputConditions spoiled = all;
    c.spoil(spoiled);
    EXPECT_FALSE(LensInputsWanted(spoiled)) << c.name;
  }
}

// The width grows by 320 / 160 = 2 and the height by 180 / 100 = 1.8. The two factors differ on
// purpose of the check: one used on the wrong axis would show.
TEST(FrameGenerationInputsRules, LensSubstitutionCarriesSizesAndJitterToTheOutput) {
  FrameGenerationInputs in;
  in.depth = Img(10);
  in.motionVectors = Img(20);
  in.renderWidth = 160;
  in.renderHeight = 100;
  in.jitterX = 0.3f;
  in.jitterY = -0.45f;
  in.motionScaleX = 160.0f;
  in.motionScaleY = 100.0f;
  in.frameTimeMs = 16.0f;
  // Replaces both images, takes the output size as render size and motion scale, and rescales the
  // jitter. Fields that do not depend on the size, such as the frame time, stay as they were.
  SubstituteLensInputs(in, Img(30), Img(40), 320, 180);
  EXPECT_EQ(in.depth.image, 30u);
  EXPECT_EQ(in.motionVectors.image, 40u);
  EXPECT_EQ(in.renderWidth, 320u);
  EXPECT_EQ(in.renderHeight, 180u);
  EXPECT_FLOAT_EQ(in.motionScaleX, 320.0f);
  EXPECT_FLOAT_EQ(in.motionScaleY, 180.0f);
  // The jitter is multiplied by the growth of its axis and divided by 0.9: 0.3 * 2 / 0.9 is about
  // 0.667, and -0.45 * 1.8 / 0.9 is -0.9.
  EXPECT_FLOAT_EQ(in.jitterX, 0.3f * 2.0f / 0.9f);
  EXPECT_FLOAT_EQ(in.jitterY, -0.45f * 1.8f / 0.9f);
  EXPECT_FLOAT_EQ(in.frameTimeMs, 16.0f);
}

// ------------------------------------------------ whole frames, fake device

class PassBackend final : public UpscaleBackend {
 public:
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return answer; }
  void Release() override {}
  bool answer = true;
};

// A scene renderer on the fake device with fake techniques and a DLSS upscaler at the performance
// quality. The output is 320x180 and the tests expect a render size of half that, 160x90.
struct Rig {
  // The fake MetalFX is left out, so its pointer is null and the loops in the tests must not
  // include it.
  Rig() : techniques(true, true, true, false) {
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    // Kept in a member because the fatal ASSERT macros cannot be used in a constructor. Each test
    // therefore checks ok before it goes on.
    ok = scene.Init(renderer, textures);
    renderer.SetOutputSize(320, 180);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    UpscaleHost& host = techniques.host;
    // Notes the backend's address as it is made and gives ownership to the caller. The pointer is
    // null until a rendered frame has called this maker.
    host.makers.dlss = [this](vk::Context&) {
      auto b = std::make_unique<PassBackend>();
      backend = b.get();
      return b;
    };
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    // Reads the member at each call, so a test may change streamline after the Rig is built.
    scene.upscaleHooks.streamlineLoaded = [this] { return streamline; };
    scene.upscaleHooks.setStreamlineConstants = [](const streamline::FrameConstants&) {};
    scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    scene.upscaleSelection.quality = UpscaleQuality::Performance;
    // Keeps the lens inputs off unless a test turns them on, so the plain depth and motion are the
    // default.
    scene.lensInputsOverride = false;
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    camera.position = {1.0f, 2.0f, 3.0f};
    // A quarter turn of yaw and an eighth of a turn of pitch. Each camera axis then has components
    // of 0, 1 or the square root of one half, which the tests can write down exactly.
    camera.yaw = 1.5707963f;
    camera.pitch = 0.7853982f;
    camera.fieldOfView = 1.1f;
    camera.nearPlane = 0.25f;
  }
  // The scene is shut down ahead of the textures it was initialised with, and all of it happens
  // while the fake device still exists.
  ~Rig() {
    renderer.DestroyOutputTargets();
    scene.Shutdown();
    textures.Release();
  }
  // Records one frame of a fiftieth of a second, which the inputs must report as 20 ms, and
  // returns the list by value.
  test::FakeCommandList Render() {
    test::FakeCommandList list(&device);
    renderer.UseCommandList(&list);
    scene.Render(camera, {}, lighting, 1.0f / 50.0f);
    // The list is a local of this function, so the renderer must not keep its address past the
    // return.
    renderer.UseCommandList(nullptr);
    // Flips the lowest bit, so successive frames use the two slots in turn.
    renderer.slotIndex ^= 1u;
    return list;
  }

  // The device comes first and so is destroyed last, after everything that was set up on it. The
  // scene comes after the textures and the techniques it points to, and so goes before them.
  test::FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  Techniques techniques;
  SceneRenderer scene;
  PassBackend* backend = nullptr;
  SceneLighting lighting;
  Camera camera;
  bool streamline = false;
  bool ok = false;
};

// The inputs go to one technique at most, and only if it is active and the upscaler's evaluation
// succeeded.
TEST(FrameGenerationInputs, OnlyTheChosenActiveTechniqueIsFedAfterASuccessfulEvaluation) {
  using K = FrameGenerationKind;
  struct Case {
    const char* name;
    K selected;
    bool streamline;
    bool active;
    bool evaluates;
    const char* fed;  // null: none
  };
  const std::vector<Case> cases = {
      {"fsr", K::Fsr3, false, true, true, "fsr"},
      {"off still feeds fsr", K::Off, false, true, true, "fsr"},
      {"xess", K::Xess, false, true, true, "xess"},
      {"streamline feeds dlss instead of xess", K::Xess, true, true, true, "dlss"},
      {"streamline feeds dlss instead of fsr", K::Fsr3, true, true, true, "dlss"},
      {"metalfx is none here", K::MetalFx, false, true, true, nullptr},
      {"inactive", K::Fsr3, false, false, true, nullptr},
      {"failed evaluation", K::Xess, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ASSERT_TRUE(r.ok);
    r.streamline = c.streamline;
    r.scene.upscaleSelection.frameGeneration = c.selected;
    for (FakeTechnique* f : {r.techniques.dlss, r.techniques.xess, r.techniques.fsr}) f->active = c.active;
    // The result of the evaluation can only be set once the backend exists, so the case proper is
    // the second frame.
    r.Render();  // creates the backend
    ASSERT_NE(r.backend, nullptr);
    r.backend->answer = c.evaluates;
    // The first frame may have fed a technique already. Clearing makes the counts below those of
    // the second frame.
    for (FakeTechnique* f : {r.techniques.dlss, r.techniques.xess, r.techniques.fsr}) f->inputs.clear();
    const test::FakeCommandList list = r.Render();
    std::map<std::string, FakeTechnique*> by = {
        {"dlss", r.techniques.dlss}, {"xess", r.techniques.xess}, {"fsr", r.techniques.fsr}};
    // Checks the techniques that must not be fed too, so feeding two at once fails the case.
    for (auto& [name, fake] : by) {
      const bool expected = c.fed != nullptr && name == c.fed;
      EXPECT_EQ(fake->inputs.size(), expected ? 1u : 0u) << name;
    }
    if (c.fed == nullptr) continue;
    const FrameGenerationInputs& in = by[c.fed]->inputs.at(0);
    const UpscaleFrame& f = r.scene.UpscaleFrameRecord();
    EXPECT_EQ(in.commandBuffer, f.commandBuffer);
    EXPECT_EQ(in.depth.image, r.scene.Target(TargetId::Depth).image);
    EXPECT_EQ(in.motionVectors.image, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion).image);
    // The 320x180 output at the performance quality gives a 160x90 render size. The images, the
    // render size and the motion scale must all agree on it.
    EXPECT_EQ(in.depth.width, 160u);
    EXPECT_EQ(in.motionVectors.height, 90u);
    EXPECT_EQ(in.renderWidth, 160u);
    EXPECT_EQ(in.renderHeight, 90u);
    EXPECT_FLOAT_EQ(in.jitterX, f.jitterX);
    EXPECT_FLOAT_EQ(in.jitterY, f.jitterY);
    EXPECT_FLOAT_EQ(in.motionScaleX, 160.0f);
    EXPECT_FLOAT_EQ(in.motionScaleY, 90.0f);
    EXPECT_FLOAT_EQ(in.frameTimeMs, 20.0f);
    EXPECT_FLOAT_EQ(in.nearPlane, 0.25f);
    EXPECT_FLOAT_EQ(in.verticalFov, 1.1f);
    // This is the second frame in a row from the same camera, so the history is kept.
    EXPECT_EQ(in.reset, 0);
    // With the Rig's yaw and pitch the camera looks along (-h, h, 0) and its up is (h, h, 0).
    // Their dot product is 0, and forward cross up gives (0, 0, -1), the expected right vector.
    const float h = std::sqrt(0.5f);
    const std::vector<std::array<float, 3>> expected = {
        {1.0f, 2.0f, 3.0f}, {h, h, 0.0f}, {0.0f, 0.0f, -1.0f}, {-h, h, 0.0f}};
    // Has to keep the order of the expected list: position, up, right, forward.
    const std::vector<std::array<float, 3>> got = {in.cameraPosition, in.cameraUp, in.cameraRight,
                                                   in.cameraForward};
    for (std::size_t v = 0; v < expected.size(); ++v) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[v][i], expected[v][i], 1e-5f) << "vector " << v << " axis " << i;
    }
  }
}

// With the switch on the lens-distorted pair is fed at the output size. A clear distortion flag or
// an eye view each brings the plain pair back.
TEST(FrameGenerationInputs, LensInputsReplaceDepthAndMotionOutsideAnEyeView) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
  r.scene.lensInputsOverride = true;
  r.Render();
  // The scene renderer's own switch ran: FSR frame generation was started
  // and filled the renderer's hudless hooks.
  EXPECT_THAT(r.techniques.calls.list, ::testing::Contains("fsr Start(on)"));
  EXPECT_TRUE(static_cast<bool>(r.renderer.hudlessImage));
  // FSR fills the hudless hook only, as the update test lists, so this one stays empty.
  EXPECT_FALSE(static_cast<bool>(r.renderer.frameStartAction));
  r.techniques.fsr->inputs.clear();
  const test::FakeCommandList list = r.Render();
  ASSERT_EQ(r.techniques.fsr->inputs.size(), 1u);
  const FrameGenerationInputs& in = r.techniques.fsr->inputs[0];
  const UpscaleFrame& f = r.scene.UpscaleFrameRecord();
  // Checked first, because the handle comparisons below would say little if both sides were empty.
  ASSERT_FALSE(r.scene.LensDepth().Empty());
  EXPECT_EQ(in.depth.image, r.scene.LensDepth().image);
  EXPECT_EQ(in.motionVectors.image, r.scene.LensMotion().image);
  EXPECT_EQ(r.scene.LensMotion().format, gpu::Format::R16G16_SFLOAT);
  EXPECT_EQ(r.scene.LensDepth().format, gpu::Format::D32_SFLOAT);
  EXPECT_EQ(in.renderWidth, 320u);
  EXPECT_EQ(in.renderHeight, 180u);
  EXPECT_FLOAT_EQ(in.motionScaleX, 320.0f);
  EXPECT_FLOAT_EQ(in.motionScaleY, 180.0f);
  // Both axes grow from 160x90 to 320x180, a factor of 2 each, and the jitter is then divided by
  // 0.9 as in the substitution rule.
  EXPECT_FLOAT_EQ(in.jitterX, f.jitterX * 2.0f / 0.9f);
  EXPECT_FLOAT_EQ(in.jitterY, f.jitterY * 2.0f / 0.9f);

  // The scene record's distortion flag clear: the plain inputs.
  r.lighting.distortion = 0;
  r.techniques.fsr->inputs.clear();
  r.Render();
  ASSERT_EQ(r.techniques.fsr->inputs.size(), 1u);
  EXPECT_EQ(r.techniques.fsr->inputs[0].depth.image, r.scene.Target(TargetId::Depth).image);
  EXPECT_EQ(r.techniques.fsr->inputs[0].renderWidth, 160u);

  // In a VR eye view never.
  r.lighting.distortion = 1;
  // Zero is an eye and -1 means no eye view. The distortion flag is set again just before, so the
  // eye view alone accounts for the plain inputs.
  r.scene.vrEye = 0;
  r.techniques.fsr->inputs.clear();
  r.Render();
  r.scene.vrEye = -1;
  ASSERT_EQ(r.techniques.fsr->inputs.size(), 1u);
  EXPECT_EQ(r.techniques.fsr->inputs[0].depth.image, r.scene.Target(TargetId::Depth).image);
  EXPECT_FLOAT_EQ(r.techniques.fsr->inputs[0].motionScaleX, 160.0f);
}

// The lens targets are remade at a new output size. When they cannot be made the frame still feeds
// the technique with the plain pair, and the following frame makes another attempt.
TEST(FrameGenerationInputs, LensTargetsFollowTheOutputAndAFailureLeavesThePlainInputsForOneFrame) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
  r.scene.lensInputsOverride = true;
  r.Render();
  r.Render();
  EXPECT_EQ(r.scene.LensMotion().width, 320u);
  // An output resize makes them again on the first frame that uses them.
  r.renderer.SetOutputSize(256, 144);
  ASSERT_TRUE(r.renderer.EnsureOutputTargets());
  r.Render();
  EXPECT_EQ(r.scene.LensMotion().width, 256u);
  EXPECT_EQ(r.scene.LensDepth().height, 144u);

  // The device refuses the next image: the lens targets' own.
  r.scene.DestroyLensTargets();
  r.device.failImageCreates = 1;
  const std::size_t before = r.device.imageDescs.size();
  test::LogCapture log;
  r.techniques.fsr->inputs.clear();
  r.Render();
  // Just one image was asked for in this frame: after the first refusal the second lens target is
  // not attempted.
  EXPECT_EQ(r.device.imageDescs.size(), before + 1);
  EXPECT_THAT(log.Lines("error"), ElementsAre("frame generation: the lens inputs could not be created at 256x144"));
  ASSERT_EQ(r.techniques.fsr->inputs.size(), 1u);
  EXPECT_EQ(r.techniques.fsr->inputs[0].depth.image, r.scene.Target(TargetId::Depth).image);
  // Takes the render size from the scene's upscale state, so the check holds for whatever size
  // belongs to the 256x144 output.
  EXPECT_EQ(r.techniques.fsr->inputs[0].renderWidth, r.scene.Upscale().renderSize.width);
  // Both must be empty: a failure may not leave one of the pair behind.
  EXPECT_TRUE(r.scene.LensMotion().Empty());
  EXPECT_TRUE(r.scene.LensDepth().Empty());
  // The next frame tries again.
  r.techniques.fsr->inputs.clear();
  r.Render();
  ASSERT_EQ(r.techniques.fsr->inputs.size(), 1u);
  EXPECT_EQ(r.scene.LensMotion().width, 256u);
  EXPECT_EQ(r.techniques.fsr->inputs[0].depth.image, r.scene.LensDepth().image);
  EXPECT_EQ(r.techniques.fsr->inputs[0].renderWidth, 256u);
}

// The DirectX 12 step writes the renderer's frame-generation record while the
// renderer's frame generation runs (a recording DirectX 12 device stands in
// for the presenter's state).
TEST(FrameGenerationInputs, TheDirectX12RecordIsWrittenOnlyWhileGenerationRuns) {
  Rig r;
  ASSERT_TRUE(r.ok);
  r.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Xess;
  // Rendered frames fill the upscale record that is copied below; the backend must exist for that.
  r.Render();
  ASSERT_NE(r.backend, nullptr);
  r.Render();
  test::d3d12::RecordingD3d12Device presenter;
  int windowStandIn = 0;
  // The presenter and the window address are locals declared after the Rig, so they end before it
  // does. The renderer only borrows them and both pointers are cleared at the end of the test.
  r.renderer.d3d12 = &presenter;
  r.renderer.window = reinterpret_cast<SDL_Window*>(&windowStandIn);
  r.renderer.fgKind = kFgXess;
  // The renderer's own pipeline handle is set aside here and put back at the end, before the Rig's
  // destructor runs.
  const std::uint64_t layerPipeline = r.renderer.layerPipeline;
  r.renderer.layerPipeline = 0x99;
  // The record's command list was the last frame's.
  UpscaleFrame f = r.scene.UpscaleFrameRecord();
  test::FakeCommandList labels(&r.device);
  // f is a copy, so the scene's own record keeps its old pointer. The step writes its label to the
  // list named here, which therefore has to be a live one.
  f.commandList = &labels;

  struct Case {
    const char* name;
    bool evaluated;
    bool active;
  };
  // Each case fails one of the two conditions and meets the other, so neither is enough by itself.
  for (const Case& c : {Case{"not evaluated", false, true}, Case{"not generating", true, false}}) {
    SCOPED_TRACE(c.name);
    presenter.active = c.active ? gpu::d3d12::FrameGenerationKind::XessFg : gpu::d3d12::FrameGenerationKind::None;
    // Both are reset before the call, so any write by the step would show.
    r.renderer.fgInputsRecorded = false;
    r.renderer.fgRecord.depth = nullptr;
    r.scene.FeedFrameGenerationD3d12(f, c.evaluated);
    EXPECT_FALSE(r.renderer.fgInputsRecorded);
    EXPECT_EQ(r.renderer.fgRecord.depth, nullptr);
  }

  presenter.active = gpu::d3d12::FrameGenerationKind::XessFg;
  ASSERT_TRUE(r.renderer.FrameGenerationActive());
  int hudlessStandIn = 0;
  // Puts a non-null address in the record and in the target list. The feed has to clear both, so
  // that a hudless image from before does not go along with the new inputs.
  r.renderer.fgRecord.hudless = reinterpret_cast<gpu::RenderTarget*>(&hudlessStandIn);
  r.renderer.fgTargetsForDevice = {r.renderer.fgRecord.hudless, nullptr};
  r.scene.FeedFrameGenerationD3d12(f, true);
  EXPECT_TRUE(r.renderer.fgInputsRecorded);
  // The count also covers the two calls above that were not to feed: neither may have added a
  // label.
  ASSERT_EQ(labels.labels.size(), 1u) << "only the fed frame is labelled";
  EXPECT_EQ(std::string(labels.labels[0]), "frame generation inputs");
  const gpu::d3d12::FrameConstants& rec = r.renderer.fgRecord;
  EXPECT_EQ(rec.hudless, nullptr);
  EXPECT_EQ(rec.ui, nullptr);
  EXPECT_EQ(r.renderer.fgTargetsForDevice[0], nullptr);
  // A fatal check, because the next lines read through both pointers.
  ASSERT_NE(rec.depth, nullptr);
  ASSERT_NE(rec.motionVectors, nullptr);
  EXPECT_EQ(rec.depth->image, r.scene.Target(TargetId::Depth).image);
  EXPECT_EQ(rec.motionVectors->image, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion).image);
  EXPECT_EQ(rec.renderWidth, 160u);
  EXPECT_EQ(rec.renderHeight, 90u);
  EXPECT_FLOAT_EQ(rec.jitterX, f.jitterX);
  EXPECT_FLOAT_EQ(rec.jitterY, f.jitterY);
  EXPECT_FLOAT_EQ(rec.motionScaleX, 160.0f);
  EXPECT_FLOAT_EQ(rec.motionScaleY, 90.0f);
  EXPECT_EQ(rec.reset, 0);
  EXPECT_FLOAT_EQ(rec.frameTimeMs, 20.0f);
  // Near plane, field of view, position, up, right and forward, as the
  // Vulkan inputs carry them.
  const float h = std::sqrt(0.5f);
  // The 14 values are 2 single ones and 4 vectors of 3: near plane at 0, field of view at 1,
  // position from 2, up from 5, right from 8 and forward from 11.
  const std::array<float, 14> camera{0.25f, 1.1f, 1.0f, 2.0f, 3.0f, h, h, 0.0f, 0.0f, 0.0f, -1.0f, -h, h, 0.0f};
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(rec.presenter[i], camera[i], 1e-5f) << "value " << i;
  // The matrices are the shared routine's over the same inputs.
  const FrameGenerationMatrices m = BuildFrameGenerationMatrices(r.scene.FrameGenerationInputsOf(f));
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(rec.view[i], m.view[static_cast<std::size_t>(i)]) << i;
    EXPECT_FLOAT_EQ(rec.projection[i], m.projection[static_cast<std::size_t>(i)]) << i;
  }

  // Undone while the presenter and the window variable are still alive; the Rig's destructor,
  // which still uses the renderer, runs after they are gone.
  r.renderer.layerPipeline = layerPipeline;
  r.renderer.d3d12 = nullptr;
  r.renderer.window = nullptr;
}

// On DirectX 12 the lens substitution takes the same conditions as on Vulkan
// but the MetalFX one: the lens pass records on the evaluation record's
// command list and the record names the lens targets at the output size;
// the switch off, an eye view or lens targets that cannot be made leave the
// scene's depth and motion at the render size.
TEST(FrameGenerationInputs, TheDirectX12RecordTakesTheLensInputsUnderTheVulkanConditions) {
  using K = FrameGenerationKind;
  struct Case {
    const char* name;
    K selected;
    bool lensSwitch;
    // An eye index, or -1 for no eye view.
    std::int32_t eye;
    // How many of the next image creations the device refuses; one is enough to stop the lens
    // pair.
    int failImages;
    bool lens;
  };
  const std::vector<Case> cases = {
      {"lens", K::Xess, true, -1, 0, true},
      {"a MetalFX selection does not count here", K::MetalFx, true, -1, 0, true},
      {"switch off", K::Xess, false, -1, 0, false},
      {"eye view", K::Xess, true, 0, 0, false},
      {"lens targets cannot be made", K::Xess, true, -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ASSERT_TRUE(r.ok);
    r.scene.upscaleSelection.frameGeneration = c.selected;
    r.Render();
    ASSERT_NE(r.backend, nullptr);
    // Both frames run with the lens switch off, as the Rig sets it, so no lens targets exist yet
    // and the feed below is the first that could make them.
    r.Render();
    test::d3d12::RecordingD3d12Device presenter;
    presenter.active = gpu::d3d12::FrameGenerationKind::XessFg;
    int windowStandIn = 0;
    r.renderer.d3d12 = &presenter;
    r.renderer.window = reinterpret_cast<SDL_Window*>(&windowStandIn);
    r.renderer.fgKind = kFgXess;
    const std::uint64_t layerPipeline = r.renderer.layerPipeline;
    r.renderer.layerPipeline = 0x99;
    ASSERT_TRUE(r.renderer.FrameGenerationActive());
    ASSERT_TRUE(r.scene.LensDepth().Empty());

    UpscaleFrame f = r.scene.UpscaleFrameRecord();
    test::FakeCommandList evaluation(&r.device);
    f.commandList = &evaluation;
    // The switch, the eye and the refusals are set after the warm-up frames, so they act on the
    // one call under test.
    r.scene.lensInputsOverride = c.lensSwitch;
    r.scene.vrEye = c.eye;
    r.device.failImageCreates = c.failImages;
    test::LogCapture log;
    r.scene.FeedFrameGenerationD3d12(f, true);
    r.scene.vrEye = -1;

    EXPECT_TRUE(r.renderer.fgInputsRecorded);
    const gpu::d3d12::FrameConstants& rec = r.renderer.fgRecord;
    // Looks for a pass whose first two arguments are the views of the lens motion and the lens
    // depth. The Empty test keeps a case without lens targets from matching a pass by empty views,
    // and the size test comes before the arguments are read.
    const auto lensPass = std::find_if(evaluation.commands.begin(), evaluation.commands.end(), [&](const auto& cmd) {
      return cmd.op == "BeginPass" && !r.scene.LensMotion().Empty() && cmd.args.size() >= 2 &&
             cmd.args[0] == r.scene.LensMotion().view && cmd.args[1] == r.scene.LensDepth().view;
    });
    // Starts as the plain inputs. The lens branch below changes them, so the matrices at the end
    // can be checked in the same way for both outcomes.
    FrameGenerationInputs expected = r.scene.FrameGenerationInputsOf(f);
    if (c.lens) {
      EXPECT_NE(lensPass, evaluation.commands.end()) << "the lens pass is on the evaluation's list";
      // Compares addresses: the record points at the scene's own targets, so it is of use only
      // while those exist.
      EXPECT_EQ(rec.depth, &r.scene.LensDepth());
      EXPECT_EQ(rec.motionVectors, &r.scene.LensMotion());
      EXPECT_EQ(r.scene.LensDepth().width, 320u);
      EXPECT_EQ(r.scene.LensMotion().height, 180u);
      EXPECT_EQ(rec.renderWidth, 320u);
      EXPECT_EQ(rec.renderHeight, 180u);
      EXPECT_FLOAT_EQ(rec.motionScaleX, 320.0f);
      EXPECT_FLOAT_EQ(rec.motionScaleY, 180.0f);
      EXPECT_FLOAT_EQ(rec.jitterX, f.jitterX * 2.0f / 0.9f);
      EXPECT_FLOAT_EQ(rec.jitterY, f.jitterY * 2.0f / 0.9f);
      // The same substitution the rules test checks, here taking the expected inputs from 160x90
      // to 320x180.
      SubstituteLensInputs(expected, UpscaleImageOf(r.scene.LensDepth(), false),
                           UpscaleImageOf(r.scene.LensMotion(), false), 320, 180);
    } else {
      // No lens pass may be recorded, which also holds when the targets could not be made.
      EXPECT_EQ(lensPass, evaluation.commands.end());
      ASSERT_NE(rec.depth, nullptr);
      ASSERT_NE(rec.motionVectors, nullptr);
      EXPECT_EQ(rec.depth->image, r.scene.Target(TargetId::Depth).image);
      EXPECT_EQ(rec.motionVectors->image, r.scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion).image);
      EXPECT_EQ(rec.renderWidth, 160u);
      EXPECT_EQ(rec.renderHeight, 90u);
      EXPECT_FLOAT_EQ(rec.motionScaleX, 160.0f);
      EXPECT_FLOAT_EQ(rec.jitterX, f.jitterX);
    }
    // A refused target gives exactly one error line with the output size, while the record is
    // still written with the plain inputs. Every other case, the plain ones included, must stay
    // silent.
    if (c.failImages != 0) {
      EXPECT_THAT(log.Lines("error"), ElementsAre("frame generation: the lens inputs could not be created at 320x180"));
    } else {
      EXPECT_THAT(log.Lines("error"), IsEmpty());
    }
    // The matrices are made from the inputs the record carries.
    const FrameGenerationMatrices m = BuildFrameGenerationMatrices(expected);
    for (int i = 0; i < 16; ++i) {
      EXPECT_FLOAT_EQ(rec.view[i], m.view[static_cast<std::size_t>(i)]) << i;
      EXPECT_FLOAT_EQ(rec.projection[i], m.projection[static_cast<std::size_t>(i)]) << i;
    }

    r.renderer.layerPipeline = layerPipeline;
    r.renderer.d3d12 = nullptr;
    r.renderer.window = nullptr;
  }
}

}  // namespace
}  // namespace hv
