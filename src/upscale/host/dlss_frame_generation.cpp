// DLSS Frame Generation on Vulkan: the state machine around Streamline's
// swapchain hooks ("sl.dlss_g hooks").
//
// Two layers of state. The attachment (hooks attached or not) changes only
// while no swapchain exists: SetEnabled tears the swapchain down, switches
// the hooks and tells the renderer to make it again. The mode (generation
// on or off) changes only while attached: it goes on in a frame whose depth,
// motion vectors, camera constants and HUD-less copy were all tagged, and
// off in any frame without them, on a pause, before a swapchain change, on
// a non-zero runtime status and at Stop. A switch-off Streamline refuses
// keeps the old mode with a re-apply pending and is retried every frame.
// Every path that would leave the hooks in an unknown or wrong state with no
// usable swapchain ends the program through the fatal-error exit.
//
// Everything runs on the render thread. Swapchain and target destruction
// always wait for the device to be idle first.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crash/fatal.h"
#include "core/log.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

namespace sl = streamline;

// Frames the mode may stay on without inputs, when Streamline refuses to
// switch it off, before the program gives up.
constexpr std::uint32_t kMaxFramesWithoutInputs = 300;
// Transfer source, sampled and colour attachment.
constexpr VkImageUsageFlags kHudlessUsage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
// ToResource reports this layout for depth, motion vectors and the HUD-less image alike; no
// barrier is recorded in this class.
constexpr std::uint32_t kShaderReadOnlyLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr int kFatalExitCode = 3;

const char* OnOff(bool on) { return on ? "on" : "off"; }

// UpscaleImage carries its handles as integers, so they pass through uintptr_t to become the
// pointers Streamline's struct holds. The result only describes the image and owns nothing; it is
// always described as one mip and one layer.
sl::Resource ToResource(const UpscaleImage& image) {
  sl::Resource r;
  r.type = sl::kResourceTex2d;
  r.native = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.image));
  r.view = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.view));
  r.state = kShaderReadOnlyLayout;
  r.width = image.width;
  r.height = image.height;
  r.nativeFormat = image.format;
  r.mipLevels = 1;
  r.arrayLayers = 1;
  r.usage = image.usage;
  return r;
}

// Four fields carry the state: wanted_ is what Start asked for, attached_ is the last known hook
// state, appliedMode_ is the mode Streamline last accepted, and active_ says whether frames should
// supply inputs. SetEnabled brings attached_ towards wanted_ between frames. Within a frame
// SetInputs comes first and HudlessImage second, because the latter uses up the inputsTagged_ flag
// the former sets.
class DlssFrameGeneration final : public FrameGeneration {
 public:
  DlssFrameGeneration(vk::Context& context, UpscaleHost& host) : context_(context), host_(host) {}
  ~DlssFrameGeneration() override {
    // Stop returns early when there is no device, so the targets are released separately; after a
    // full Stop the list is already empty and the second call does nothing.
    Stop();
    DestroyTargets();
  }
  DlssFrameGeneration(const DlssFrameGeneration&) = delete;
  DlssFrameGeneration& operator=(const DlssFrameGeneration&) = delete;

  bool CheckAvailable(std::string& reason) override {
    if (context_.window == nullptr) {
      reason = "needs a window";
      return false;
    }
    std::string status;
    if (sl::FrameGenerationSupported(&status)) {
      // Nothing clears this flag once it is set, so the refusal lasts as long as the object. It is
      // looked at only when Streamline reports support; otherwise the user sees Streamline's own
      // status.
      if (stoppedWithError_) {
        reason = "DLSS Frame Generation stopped with an error, see hv.log";
        return false;
      }
      reason.clear();
      return true;
    }
    reason = status.empty() ? std::string(sl::kNotLoadedText) : fmt::format("Streamline: {}", status);
    return false;
  }

  // Records the request and the vsync requirement but does not touch the hooks; SetEnabled
  // switches them later. The result is true only when the vsync-off requirement changed, not when
  // generation started.
  bool Start(bool wanted) override {
    std::string ignored;
    const bool available = wanted && CheckAvailable(ignored);
    // The hooks may already be loaded before the first call, so their state is asked for once.
    // Without a window the state counts as known and detached. SetEnabled does nothing until this
    // has run.
    if (!queried_) {
      queried_ = true;
      if (context_.window != nullptr) {
        bool loaded = false;
        const bool answered = sl::FrameGenerationLoaded(loaded);
        if (answered) attached_ = loaded;
        attachmentKnown_ = answered;
      } else {
        attachmentKnown_ = true;
      }
    }
    const bool before = context_.frameGenerationVsyncOff;
    bool madeActive = false;
    if (available) {
      context_.frameGenerationVsyncOff = sl::FrameGenerationNeedsVsyncOff();
      wanted_ = true;
      // Without attached hooks active_ stays off for now; SetEnabled raises it once the attach
      // succeeds.
      if (attached_) {
        active_ = true;
        madeActive = true;
      }
    } else {
      context_.frameGenerationVsyncOff = false;
      wanted_ = false;
    }
    // A refused switch-off leaves Streamline generating, and it still needs inputs every frame. So
    // with wanted false, hooks attached, appliedMode_ 1 and a re-apply pending, active_ stays
    // true; in the other cases it drops to false.
    if (!madeActive) active_ = reapplyPending_ && attached_ && appliedMode_ == 1;
    return context_.frameGenerationVsyncOff != before;
  }

  bool IsActive() override { return active_; }

  void SetInputs(const FrameGenerationInputs& inputs) override {
    if (!active_) return;
    sl::Resource depth = ToResource(inputs.depth);
    sl::Resource motion = ToResource(inputs.motionVectors);
    // The tags cover the render size, which is passed separately from the dimensions of the images
    // themselves.
    const sl::Extent extent{0, 0, inputs.renderWidth, inputs.renderHeight};
    sl::ResourceTag tags[2];
    tags[0].resource = &depth;
    tags[0].bufferType = sl::kBufferDepth;
    tags[0].lifecycle = 0;  // only valid now
    tags[0].extent = extent;
    tags[1].resource = &motion;
    tags[1].bufferType = sl::kBufferMotionVectors;
    tags[1].lifecycle = 0;
    tags[1].extent = extent;
    const sl::Result r =
        sl::TagForFrame(tags, 2, reinterpret_cast<void*>(static_cast<std::uintptr_t>(inputs.commandBuffer)));
    if (r != sl::kResultOk) {
      inputsTagged_ = false;
      if (!tagErrorLogged_) {
        LogError("frame generation: DLSS Frame Generation input tags failed ({})", r);
        tagErrorLogged_ = true;
      }
      return;
    }
    // Successful tags are not enough: the camera constants must have been set before this call, or
    // HudlessImage treats the frame as one without inputs.
    inputsTagged_ = sl::ConstantsSet();
  }

  // Returns the target for this swapchain image with generation requested, or null when the frame
  // goes without. Every path clears inputsTagged_, so tags from one frame can never switch
  // generation on in the next.
  const UpscaleImage* HudlessImage(std::uint32_t swapchainImage) override {
    if (!attached_) {
      inputsTagged_ = false;
      return nullptr;
    }
    // A pause normally blocks generation. The exception is a mode that Streamline refused to
    // switch off: it is still running, so it keeps getting a target while SetEnabled repeats the
    // switch-off during the pause.
    const bool mayGoOn =
        active_ && inputsTagged_ && (!host_.generationPaused || (appliedMode_ == 1 && reapplyPending_));
    if (!mayGoOn) {
      if (SetMode(0)) {
        framesWithoutInputs_ = 0;
        inputsTagged_ = false;
        return nullptr;
      }
      if (appliedMode_ == 1 && inputsTagged_) {
        // Streamline keeps the old mode: it goes on with this frame's inputs.
        active_ = true;
        reapplyPending_ = true;
      } else {
        // SetMode(0) can also fail with the mode already 0, when only a changed multiplier was
        // refused. Nothing is being generated then, so such a frame is not counted.
        if (appliedMode_ == 1) {
          ++framesWithoutInputs_;
          // Count 1 writes the log line, counts up to 300 are tolerated and 301 ends the program.
          // A switch-off accepted above sets the count back to 0.
          if (framesWithoutInputs_ > kMaxFramesWithoutInputs) {
            Exit("DLSS Frame Generation remained on without current depth and motion inputs, and could not be turned "
                 "off. Restart Halvane");
          }
          if (framesWithoutInputs_ == 1) LogError("frame generation: could not be turned off, retrying every frame");
        }
        inputsTagged_ = false;
        return nullptr;
      }
    }
    inputsTagged_ = false;

    EnsureTargets();
    // Also covers a failed EnsureTargets: it leaves images_ empty, so no index fits and control
    // falls to the switch-off at the end.
    if (swapchainImage < images_.size()) {
      const UpscaleImage& target = images_[swapchainImage];
      sl::Resource resource = ToResource(target);
      sl::ResourceTag tag;
      tag.resource = &resource;
      tag.bufferType = sl::kBufferHudlessColour;
      tag.lifecycle = sl::kLifecycleValidUntilPresent;
      tag.extent = sl::Extent{0, 0, target.width, target.height};
      // The target is tagged before the caller gets the pointer, so its contents come later. That
      // is why the tag is valid until present and carries no command buffer, unlike the depth and
      // motion tags.
      const sl::Result r = sl::TagForFrame(&tag, 1, nullptr);
      if (r == sl::kResultOk) {
        // A refusal leaves appliedMode_ as it was, so the next frame with inputs sends the request
        // again.
        SetMode(1);
        sl::DlssgStateRecord state;
        if (sl::GetDlssgState(sl::ViewportHandle{}, state) == sl::kResultOk) {
          sl::SetDlssgRuntimeMaximum(state.maxFramesToGenerate);
          if (appliedMode_ == 1) sl::AddDlssgPresented(state.framesPresented);
          samples_ += 1;
          presentedFrames_ += state.framesPresented;
          // The frame still gets its target, but active_ goes false. From the next frame
          // HudlessImage takes the switch-off path, which repeats SetMode(0) if it was refused
          // here, and CheckAvailable reports the error from then on.
          if (state.status != 0) {
            LogError("frame generation: DLSS Frame Generation status {:#x}, turned off", state.status);
            SetMode(0);
            stoppedWithError_ = true;
            active_ = false;
          }
        }
        return &target;
      }
      if (!tagErrorLogged_) {
        LogError("frame generation: DLSS HUD-less input tagging failed ({})", r);
        tagErrorLogged_ = true;
      }
      // Fatal only while generation is really running, since Streamline would go on without a
      // HUD-less image for this frame. With the mode already 0 a failed call is harmless and null
      // is returned.
      if (!SetMode(0) && appliedMode_ == 1) {
        Exit("DLSS Frame Generation could not tag its HUD-less target, and could not safely turn the feature off. "
             "Restart Halvane");
      }
      return nullptr;
    }
    if (!SetMode(0) && appliedMode_ == 1) {
      Exit("DLSS Frame Generation remained on without a valid HUD-less target. Restart Halvane and try again.");
    }
    return nullptr;
  }

  void Stop() override {
    if (context_.device == VK_NULL_HANDLE) return;
    if (attached_) SetMode(0);
    // The order matters: the GPU must be done with the images and Streamline's tag withdrawn
    // before they are destroyed. The hooks stay attached.
    if (!targets_.empty()) {
      WaitIdle();
      UntagHudless();
      DestroyTargets();
    }
    active_ = false;
    // With 600 state reads of 2 presented frames each, the line says 1200 frames for 600 rendered.
    // Zeroing the counts keeps the destructor's Stop from logging them again.
    if (samples_ > 0) {
      LogInfo("frame generation: DLSS Frame Generation presented {} frames for {} rendered", presentedFrames_,
              samples_);
      samples_ = 0;
      presentedFrames_ = 0;
    }
  }

  // Works in fixed order: settle an unknown hook state, switch generation off, then bring the
  // hooks in line with wanted_. Continue lets the caller carry on, KeepSwapchain means the present
  // swapchain must stay this frame, and RemakeSwapchain means it was destroyed here.
  FrameStartAction SetEnabled(bool swapchainChanging) override {
    if (!queried_) return FrameStartAction::Continue;
    const bool paused = host_.generationPaused;

    if (!attachmentKnown_) {
      // While the hook state is unknown, Streamline is asked again only when the answer matters:
      // the swapchain is changing, attached_ differs from wanted_, or a pause finds generation
      // still on.
      const bool change = swapchainChanging || attached_ != wanted_;
      if (paused && attached_ && !change) {
        if (appliedMode_ == 0) return FrameStartAction::Continue;
      } else if (!change) {
        return FrameStartAction::Continue;
      }
      bool loaded = false;
      if (!sl::FrameGenerationLoaded(loaded)) {
        if (!queryErrorLogged_) {
          LogError("frame generation: Streamline DLSS-G attachment state could not be queried; swapchain work is "
                   "deferred");
          queryErrorLogged_ = true;
        }
        if (HasSwapchain()) return Defer();
        Exit("Streamline could not report whether DLSS Frame Generation is loaded, and no safe swapchain remains. "
             "Restart Halvane");
      }
      attached_ = loaded;
      attachmentKnown_ = true;
    }

    // Generation goes off before anything happens to the swapchain or the
    // hooks, and during a pause.
    if (attached_ && (swapchainChanging || attached_ != wanted_ || (paused && appliedMode_ == 1))) {
      if (!SetMode(0)) {
        // Generation is still running, so a swapchain that exists is kept and active_ stays up to
        // keep the inputs coming. Without a swapchain there is nothing to fall back on.
        active_ = appliedMode_ == 1 && attached_;
        if (HasSwapchain()) {
          reapplyPending_ = active_;
          return FrameStartAction::KeepSwapchain;
        }
        Exit("DLSS Frame Generation could not be turned off before the swapchain change. Restart Halvane and try "
             "again.");
      }
      // When generation is still wanted, active_ is left alone: a pause or resize stops only the
      // mode, and HudlessImage raises it again on the first frame with complete inputs.
      if (!wanted_) active_ = false;
    }

    if (attached_ == wanted_) {
      if (swapchainChanging && attached_) {
        // Made again for the new swapchain.
        WaitIdle();
        DestroyTargets();
      }
      return FrameStartAction::Continue;
    }

    // The hooks must be switched. FSR frame generation may own the swapchain
    // through the context's hooks: it is stopped and its swapchain goes.
    bool toreDown = false;
    FrameGeneration* fsr = host_.GetFsrFrameGeneration();
    auto* fsrHooks = dynamic_cast<vk::SwapchainHooks*>(fsr);
    // FSR is in the way in two cases: the live swapchain was made through its hooks, or its hooks
    // are registered on the context. Only the first needs a teardown. If the cast gave null, FSR
    // has no hooks to release.
    if (fsrHooks != nullptr &&
        ((HasSwapchain() && context_.activeSwapchainHooks == fsrHooks) || context_.frameGenerationHooks == fsrHooks)) {
      const bool madeLive = HasSwapchain() && context_.activeSwapchainHooks == fsrHooks;
      fsr->Start(false);
      if (madeLive) {
        WaitIdle();
        context_.DestroySwapchain();
        toreDown = true;
      }
      fsr->Start(false);
    }

    // Hooks still present after the FSR step have an owner that has not let go. With a swapchain
    // the switch waits and is tried again on a later call; without one there is nothing to keep.
    if ((HasSwapchain() && context_.activeSwapchainHooks != nullptr) || context_.frameGenerationHooks != nullptr) {
      if (!waitingLogged_) {
        LogWarn("frame generation: DLSS switch waiting for the active swapchain owner to detach");
        waitingLogged_ = true;
      }
      if (!HasSwapchain()) {
        Exit("Another frame-generation backend still owns the swapchain during a DLSS transition. Restart Halvane "
             "and try again.");
      }
      return Defer();
    }
    waitingLogged_ = false;

    if (paused) {
      // The hook switch is put off until the pause ends; attached_ still differs from wanted_, so
      // later calls arrive here again. If FSR's swapchain was torn down above, a new one is needed
      // even during the pause.
      if (!swapchainChanging && !toreDown) return FrameStartAction::Continue;
      WaitIdle();
      DestroyTargets();
      return toreDown ? FrameStartAction::RemakeSwapchain : FrameStartAction::Continue;
    }

    WaitIdle();
    DestroyTargets();
    context_.DestroySwapchain();
    const bool attaching = wanted_;
    // Freed while the feature is still loaded, because SetMode asks Streamline to retain resources
    // when generation is off.
    if (!attaching) sl::FreeResources(sl::kFeatureDlssg);
    const sl::Result r = sl::SetFeatureLoaded(sl::kFeatureDlssg, attaching);
    if (r != sl::kResultOk) {
      // A failed call does not tell which state the hooks are in, so Streamline is asked rather
      // than the old value assumed.
      const bool answered = AskAttachment();
      LogError("frame generation: slSetFeatureLoaded({}) failed ({}){}", attaching ? "enabled" : "disabled", r,
               answered ? "" : "; attachment state is unknown");
    } else {
      attached_ = attaching;
      attachmentKnown_ = true;
    }
    active_ = attaching ? attached_ : false;
    appliedMode_ = 0;  // a new swapchain starts with generation off
    // Clearing wanted_ also ends the retries: with attached_ and wanted_ both false, the next call
    // finds them equal and does not tear down the swapchain again.
    if (attaching && !attached_) TurnOffForRun("sl.dlss_g hooks could not be enabled");
    LogInfo("frame generation: DLSS Frame Generation transition requested {} (sl.dlss_g hooks {}: {}), attached {}",
            OnOff(attaching), attaching ? "enabled" : "disabled", r, attached_ ? "yes" : "no");

    if (attachmentKnown_) {
      // Hooks that stay attached against the request would also act on the next swapchain, so none
      // is made. A failed attach is different: a swapchain without the hooks is usable and is
      // remade below.
      if (!attaching && attached_) {
        OnHookStateMismatch(
            "Streamline did not apply the DLSS Frame Generation hook-state change after swapchain teardown. Restart "
            "Halvane");
        return FrameStartAction::KeepSwapchain;
      }
      return FrameStartAction::RemakeSwapchain;
    }
    if (!HasSwapchain()) {
      Exit("Streamline could not confirm the DLSS Frame Generation load state after swapchain teardown. Restart "
           "Halvane");
    }
    return Defer();
  }

  // False means the hooks were not attached and the refusal has nothing to do with DLSS. True
  // means DLSS was given up for the rest of the run.
  bool OnSwapchainRefused() override {
    if (!attached_) return false;
    TurnOffForRun("the swapchain was refused");
    if (!SetMode(0)) {
      active_ = false;
      if (!HasSwapchain()) {
        Exit("DLSS Frame Generation could not be turned off after swapchain creation failed, and no usable swapchain "
             "remains. Restart Halvane");
      }
      // The hooks are still attached here, but TurnOffForRun has cleared wanted_, so the next
      // SetEnabled call sees the difference and tries the switch-off and detach again.
      return true;
    }
    WaitIdle();
    DestroyTargets();
    context_.DestroySwapchain();
    sl::FreeResources(sl::kFeatureDlssg);
    const sl::Result r = sl::SetFeatureLoaded(sl::kFeatureDlssg, false);
    if (r != sl::kResultOk) {
      const bool answered = AskAttachment();
      LogError("frame generation: could not disable DLSS-G hooks after swapchain refusal ({}){}", r,
               answered ? "" : "; attachment state is unknown");
    } else {
      attached_ = false;
      attachmentKnown_ = true;
    }
    active_ = false;
    if (!attachmentKnown_ || attached_) {
      Exit("DLSS Frame Generation could not be detached after swapchain creation failed, and no usable swapchain "
           "remains. Restart Halvane");
    }
    return true;
  }

 private:
  // Sends the mode (0 off, 1 on) with the effective multiplier unless both
  // are what Streamline last accepted.
  bool SetMode(std::uint32_t mode) {
    const std::uint32_t multiplier = sl::EffectiveDlssgMultiplier();
    // A new multiplier is sent even when the mode stays the same: going from 2 to 3 with the mode
    // on sends framesToGenerate 2. At the initial values, mode 0 and multiplier 2, switching off
    // needs no call.
    if (mode == appliedMode_ && multiplier == appliedMultiplier_) return true;
    sl::DlssgOptions options;
    options.mode = mode;
    options.framesToGenerate = multiplier - 1;
    options.flags = sl::kDlssgRetainResourcesWhenOff;
    options.dynamicResolutionWidth = 0;
    options.dynamicResolutionHeight = 0;
    options.backBufferCount = static_cast<std::uint32_t>(context_.swapchainImages.size());
    options.motionDepthWidth = 0;
    options.motionDepthHeight = 0;
    options.colourWidth = context_.swapchainExtent.width;
    options.colourHeight = context_.swapchainExtent.height;
    options.colourFormat = static_cast<std::uint32_t>(context_.swapchainFormat);
    options.hudlessFormat = static_cast<std::uint32_t>(context_.swapchainFormat);
    options.motionFormat = 0;
    options.depthFormat = 0;
    options.uiFormat = 0;
    options.onError = &sl::OnPresentError;
    options.afterCallback = sl::TriState::kInvalid;
    const sl::Result r = sl::SetDlssgOptions(sl::ViewportHandle{}, options);
    if (r != sl::kResultOk) {
      // Marks generation as running against the request, which lets HudlessImage keep feeding it
      // during a pause and Start keep active_ up.
      if (mode == 0 && attached_ && appliedMode_ == 1) reapplyPending_ = true;
      if (!optionsErrorLogged_) {
        LogError("frame generation: slDLSSGSetOptions({}) failed ({}); the previous mode remains active",
                 OnOff(mode == 1), r);
        optionsErrorLogged_ = true;
      }
      return false;
    }
    LogInfo("frame generation: DLSS Frame Generation mode {}", OnOff(mode == 1));
    // Stored only after Streamline accepted the options. On a failure the old values stay, so the
    // comparison at the top does not skip the next attempt.
    appliedMode_ = mode;
    appliedMultiplier_ = multiplier;
    LogInfo("frame generation: DLSS multiplier {}x ({} generated per rendered frame)", multiplier, multiplier - 1);
    reapplyPending_ = false;
    return true;
  }

  // The flags work together: stoppedWithError_ makes CheckAvailable refuse, so a later Start
  // cannot raise wanted_ again, and the cleared wanted_ makes SetEnabled detach the hooks.
  void TurnOffForRun(std::string_view reason) {
    LogError("frame generation: DLSS Frame Generation turned off for this run: {}", reason);
    stoppedWithError_ = true;
    wanted_ = false;
    host_.SetDlssFrameGenerationFailed(true);
  }

  void OnHookStateMismatch(std::string_view message) {
    if (!HasSwapchain()) Exit(message);
    active_ = appliedMode_ == 1 && attached_;
    reapplyPending_ = active_;
  }

  // Keeps the present swapchain this frame and generation as it runs.
  FrameStartAction Defer() {
    // active_ follows the mode that is really running, not the wish, so a generator that could not
    // be stopped still gets its inputs.
    active_ = appliedMode_ == 1 && attached_;
    reapplyPending_ = active_;
    return FrameStartAction::KeepSwapchain;
  }

  // Asks Streamline whether the hooks are attached; false (the attachment
  // then unknown) when it cannot tell.
  bool AskAttachment() {
    bool loaded = false;
    const bool answered = sl::FrameGenerationLoaded(loaded);
    if (answered) attached_ = loaded;
    attachmentKnown_ = answered;
    return answered;
  }

  // Callers rely on this not returning: after the failed query in SetEnabled, the following lines
  // would otherwise store an unanswered value as the known state.
  [[noreturn]] void Exit(std::string_view message) { Fatal(message, context_.window != nullptr, kFatalExitCode); }

  bool HasSwapchain() const { return context_.swapchain != VK_NULL_HANDLE; }

  void WaitIdle() {
    if (context_.device == VK_NULL_HANDLE) return;
    const VkResult r = vkDeviceWaitIdle(context_.device);
    context_.ReportDeviceLost(r, "DLSS Frame Generation wait");
  }

  // Makes one HUD-less target per swapchain image, in its format and
  // extent, whenever the swapchain differs from what the targets were made
  // for; a failure leaves none.
  void EnsureTargets() {
    const std::size_t count = context_.swapchainImages.size();
    const VkExtent2D extent = context_.swapchainExtent;
    const auto format = static_cast<std::uint32_t>(context_.swapchainFormat);
    // An unchanged swapchain, say 3 images at 2560x1440 in the same format, costs only this
    // comparison. After a failure the list is empty, 0 against 3, so the next call tries again
    // although the size and format were already recorded.
    if (targets_.size() == count && targetWidth_ == extent.width && targetHeight_ == extent.height &&
        targetFormat_ == format) {
      return;
    }
    if (!targets_.empty()) {
      WaitIdle();
      UntagHudless();
      DestroyTargets();
    }
    targetWidth_ = extent.width;
    targetHeight_ = extent.height;
    targetFormat_ = format;
    bool made = true;
    for (std::size_t i = 0; i < count; ++i) {
      vk::Image image;
      if (!context_.CreateImage(image, context_.swapchainFormat, VkExtent3D{extent.width, extent.height, 1},
                                kHudlessUsage, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, false)) {
        made = false;
        break;
      }
      UpscaleImage slot;
      slot.image = reinterpret_cast<std::uint64_t>(image.image);
      slot.view = reinterpret_cast<std::uint64_t>(image.view);
      slot.format = format;
      slot.usage = kHudlessUsage;
      slot.width = extent.width;
      slot.height = extent.height;
      // Both lists grow together, so one swapchain image index fits either. targets_ holds the
      // images to destroy; images_ holds only copies of their handles.
      targets_.push_back(image);
      images_.push_back(slot);
    }
    if (made) {
      targetFailureLogged_ = false;
      LogInfo("frame generation: DLSS Frame Generation for {}x{}, {} hud-less targets", extent.width, extent.height,
              count);
      return;
    }
    // Tried again next frame; told once until a creation succeeds.
    if (!targetFailureLogged_) {
      LogError("frame generation: hud-less target creation failed");
      targetFailureLogged_ = true;
    }
    // A failure on the third of 3 images leaves two behind; they are released so that a partial
    // set is never handed out.
    if (!targets_.empty()) {
      WaitIdle();
      UntagHudless();
      DestroyTargets();
    }
  }

  // Tells Streamline the HUD-less input is gone.
  void UntagHudless() {
    sl::ResourceTag tag;
    tag.resource = nullptr;
    tag.bufferType = sl::kBufferHudlessColour;
    tag.lifecycle = sl::kLifecycleValidUntilPresent;
    tag.extent = sl::Extent{};
    (void)sl::TagForFrame(&tag, 1, nullptr);
  }

  // Does not wait itself: Stop, SetEnabled, OnSwapchainRefused and EnsureTargets idle the device
  // first. With no targets it does nothing.
  void DestroyTargets() {
    for (vk::Image& image : targets_) context_.DestroyImage(image);
    targets_.clear();
    images_.clear();
  }

  std::uint32_t framesWithoutInputs_ = 0;
  vk::Context& context_;
  UpscaleHost& host_;
  std::vector<vk::Image> targets_;
  std::vector<UpscaleImage> images_;  // what HudlessImage hands out, one per target
  std::uint32_t targetWidth_ = 0;
  std::uint32_t targetHeight_ = 0;
  std::uint32_t targetFormat_ = 0;
  std::uint32_t appliedMode_ = 0;
  std::uint32_t appliedMultiplier_ = 2;
  bool queried_ = false;
  bool wanted_ = false;
  bool attached_ = false;
  // While false, attached_ is only the last known value and SetEnabled asks Streamline again
  // before it changes anything.
  bool attachmentKnown_ = false;
  bool active_ = false;
  bool waitingLogged_ = false;
  bool inputsTagged_ = false;
  bool stoppedWithError_ = false;
  bool tagErrorLogged_ = false;
  bool optionsErrorLogged_ = false;
  bool reapplyPending_ = false;
  bool queryErrorLogged_ = false;
  bool targetFailureLogged_ = false;
  std::uint64_t samples_ = 0;
  std::uint64_t presentedFrames_ = 0;
};

// The factory below shares the class's name.
using DlssFrameGenerationObject = DlssFrameGeneration;

}  // namespace

std::unique_ptr<FrameGeneration> DlssFrameGenerationFor(vk::Context& context, UpscaleHost& host) {
  // Callers must handle null: without Streamline no object is made at all, rather than one that
  // reports itself unavailable.
  if (!streamline::Loaded()) return nullptr;
  return std::make_unique<DlssFrameGenerationObject>(context, host);
}

std::unique_ptr<FrameGeneration> DlssFrameGeneration(vk::Context& context) {
  return DlssFrameGenerationFor(context, UpscaleHost::Instance());
}

}  // namespace hv
