// The host's frames: the four swapchains and their images, the wait, begin
// and end of each headset frame with its pacing trace, the eyes, head and
// floor, and the layers a frame submits.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "xr/host/xr_host.h"
#include "xr/host/xr_host_impl.h"

namespace hv::xr {
namespace {

// Caps the pacing lines of one Impl, so that a trace left on cannot fill the log.
constexpr std::uint32_t kPacingLineLimit = 256;
constexpr std::uint32_t kScreenWidth = 1920;
constexpr std::uint32_t kScreenHeight = 1080;
constexpr std::uint32_t kMinimumEyeSize = 16;

// The colour formats in the order of preference: Vulkan number, DXGI number.
struct ColourFormat {
  // Recorded as the format of the swapchain under both APIs, so code that reads
  // SwapchainImages::format sees Vulkan numbers on DirectX 12 too.
  std::uint32_t vulkan;
  std::int64_t dxgi;
};
constexpr std::array<ColourFormat, 5> kColourFormats{{
    {43, 29},  // R8G8B8A8_SRGB
    {50, 91},  // B8G8R8A8_SRGB
    {97, 10},  // R16G16B16A16_SFLOAT
    {37, 28},  // R8G8B8A8_UNORM
    {44, 87},  // B8G8R8A8_UNORM
}};

// XrSwapchainImageD3D12KHR, whose header needs d3d12.h.
struct SwapchainImageD3D12 {
  // The runtime fills an array of these through a base header pointer, so field order and size
  // must match the SDK's record exactly.
  XrStructureType type;
  void* next;
  void* texture;  // ID3D12Resource*
};
constexpr auto kTypeSwapchainImageD3D12 = XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR;

// The steady clock never jumps back, so differences between two readings are valid durations; a
// single value has no calendar meaning.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::array<float, 4> FromXr(const XrQuaternionf& q) { return {q.x, q.y, q.z, q.w}; }
XrQuaternionf ToXr(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }

XrSwapchain Handle(const SwapchainImages& s) { return reinterpret_cast<XrSwapchain>(s.handle); }

bool FinitePosition(const XrVector3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// One side of an eye image: the recommended size times the scale, kept within limits. 2000 at
// scale 1.5 gives 3000, or 2800 when that is the maximum.
std::uint32_t EyeImageSize(std::uint32_t recommended, std::uint32_t maximum, float scale) {
  // std::clamp would pass NaN through, and converting NaN to an integer below is undefined, so NaN
  // becomes the smallest scale.
  const float clamped = std::isnan(scale) ? 0.5f : std::clamp(scale, 0.5f, 2.0f);
  const double scaled = std::round(static_cast<double>(recommended) * clamped);
  // Compared as doubles before the conversion, since a doubled size may not fit 32 bits.
  if (scaled > static_cast<double>(maximum)) return maximum;
  if (scaled < kMinimumEyeSize) return kMinimumEyeSize;
  return static_cast<std::uint32_t>(scaled);
}

// Our preference decides, not the runtime's order: for an offer of {44, 43} on Vulkan the result
// is 43. On DirectX 12 `runtimeFormat` is the DXGI number (29) and `vulkanFormat` its counterpart
// (43). Without a match both outputs stay untouched.
bool ChooseSwapchainFormat(const std::vector<std::int64_t>& offered, bool d3d12, std::int64_t& runtimeFormat,
                           std::uint32_t& vulkanFormat) {
  for (const ColourFormat& c : kColourFormats) {
    const std::int64_t wanted = d3d12 ? c.dxgi : static_cast<std::int64_t>(c.vulkan);
    if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
      runtimeFormat = wanted;
      vulkanFormat = c.vulkan;
      return true;
    }
  }
  return false;
}

// Nanoseconds to seconds, held between 240 Hz and 30 Hz. 11111111 ns gives about 0.0111; a period
// of 0 gives 1/240, so the result can be divided by.
double ClampDisplayPeriod(std::int64_t periodNs) {
  return std::clamp(static_cast<double>(periodNs) / 1e9, 1.0 / 240.0, 1.0 / 30.0);
}

std::array<float, 4> NormalisedOrientation(const std::array<float, 4>& q) {
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The negated test catches NaN as well as zero, and the second catches overflow. Each gives the
  // identity rotation instead of a division that spreads bad values.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f, 1.0f};
  return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// The rotation midway between two unit quaternions. For two that lie 90 degrees of rotation apart,
// dot is 0.7071, theta 45 degrees and the weight 0.3827 / 0.7071 = 0.541.
std::array<float, 4> HalfWayOrientation(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  std::array<float, 4> c = b;
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation. Flipping one when the dot product is negative makes the blend
  // take the shorter way round.
  if (dot < 0.0f) {
    for (float& v : c) v = -v;
    dot = -dot;
  }
  std::array<float, 4> mid{};
  // Nearly equal inputs make sin(theta) vanish, so the plain average stands in for the division
  // below.
  if (dot > 0.9999999f) {
    for (int i = 0; i < 4; ++i) mid[i] = 0.5f * (a[i] + c[i]);
  } else {
    // Spherical blend at t = 0.5: both weigh sin(theta / 2) / sin(theta).
    const float theta = std::acos(std::min(dot, 1.0f));
    const float weight = std::sin(0.5f * theta) / std::sin(theta);
    for (int i = 0; i < 4; ++i) mid[i] = weight * (a[i] + c[i]);
  }
  return NormalisedOrientation(mid);
}

// Makes the eyes at indices 0 and 1, the HUD at 2 and the virtual screen at 3; EndFrame relies on
// these places. On failure the swapchains already made stay in their slots, still to be passed to
// DestroySwapchain.
bool Host::CreateSwapchains(float resolutionScale) {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  std::vector<std::int64_t> formats;
  std::uint32_t count = 0;
  // The usual OpenXR pair of calls: the first asks for the count, the second fills the list. An
  // empty list is not reported here; it makes the first CreateSwapchain fail for want of a format.
  f.xrEnumerateSwapchainFormats(x.session, 0, &count, nullptr);
  formats.resize(count);
  if (count > 0) f.xrEnumerateSwapchainFormats(x.session, count, &count, formats.data());
  formats.resize(std::min<std::size_t>(count, formats.size()));

  const char* eyeNames[2] = {"left eye", "right eye"};
  for (int eye = 0; eye < 2; ++eye) {
    const XrViewConfigurationView& v = x.views[eye];
    const std::uint32_t width = EyeImageSize(v.recommendedImageRectWidth, v.maxImageRectWidth, resolutionScale);
    const std::uint32_t height = EyeImageSize(v.recommendedImageRectHeight, v.maxImageRectHeight, resolutionScale);
    if (!CreateSwapchain(formats, width, height, swapchains[eye], eyeNames[eye])) {
      error_ = "cannot create the eye swapchains";
      return false;
    }
  }
  if (!CreateSwapchain(formats, kScreenWidth, kScreenHeight, swapchains[2], "HUD") ||
      !CreateSwapchain(formats, kScreenWidth, kScreenHeight, swapchains[3], "virtual screen")) {
    error_ = "cannot create the screen swapchains";
    return false;
  }
  return true;
}

// Works on local values and assigns `swapchain` as the last step, so after a failure the caller's
// record is as it was.
bool Host::CreateSwapchain(const std::vector<std::int64_t>& formats, std::uint32_t width, std::uint32_t height,
                           SwapchainImages& swapchain, const char* name) {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  // 1. The format.
  std::int64_t runtimeFormat = 0;
  std::uint32_t vulkanFormat = 0;
  if (!ChooseSwapchainFormat(formats, x.d3d12, runtimeFormat, vulkanFormat)) {
    LogError("vr: no supported swapchain colour format");
    return false;
  }
  // 2. The swapchain.
  XrSwapchainCreateInfo create{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  create.createFlags = 0;
  create.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
  create.format = runtimeFormat;
  create.sampleCount = 1;
  create.width = width;
  create.height = height;
  create.faceCount = 1;
  create.arraySize = 1;
  create.mipCount = 1;
  XrSwapchain handle = XR_NULL_HANDLE;
  if (!CheckResult(f.xrCreateSwapchain(x.session, &create, &handle), "xrCreateSwapchain", nullptr)) return false;
  // From here on the runtime holds a swapchain that no record knows, so each later failure has to
  // leave through this.
  const auto fail = [&] {
    f.xrDestroySwapchain(handle);
    return false;
  };
  // 3. The images.
  std::uint32_t count = 0;
  if (!CheckResult(f.xrEnumerateSwapchainImages(handle, 0, &count, nullptr), "xrEnumerateSwapchainImages", nullptr)) {
    return fail();
  }
  std::vector<XrSwapchainImageVulkan2KHR> vulkanImages;
  std::vector<SwapchainImageD3D12> d3d12Images;
  XrResult listed = XR_SUCCESS;
  if (x.d3d12) {
    // The runtime requires `type` to be set in every element before it fills the array.
    d3d12Images.assign(count, SwapchainImageD3D12{kTypeSwapchainImageD3D12, nullptr, nullptr});
    listed = f.xrEnumerateSwapchainImages(handle, count, &count,
                                          reinterpret_cast<XrSwapchainImageBaseHeader*>(d3d12Images.data()));
    // The second call may write fewer images than the first announced; the tail would hold null
    // textures.
    d3d12Images.resize(std::min<std::size_t>(count, d3d12Images.size()));
  } else {
    vulkanImages.assign(count, XrSwapchainImageVulkan2KHR{XR_TYPE_SWAPCHAIN_IMAGE_VULKAN2_KHR});
    listed = f.xrEnumerateSwapchainImages(handle, count, &count,
                                          reinterpret_cast<XrSwapchainImageBaseHeader*>(vulkanImages.data()));
    vulkanImages.resize(std::min<std::size_t>(count, vulkanImages.size()));
  }
  if (!CheckResult(listed, "xrEnumerateSwapchainImages", nullptr)) return fail();

  // 4. The record. A view that cannot be made would reach the renderer as
  // a null handle: this swapchain fails instead.
  SwapchainImages made;
  made.handle = reinterpret_cast<std::uint64_t>(handle);
  made.format = vulkanFormat;
  made.width = width;
  made.height = height;
  if (x.d3d12) {
    for (const SwapchainImageD3D12& image : d3d12Images) made.d3d12Images.push_back(image.texture);
  } else {
    const VkDevice device = x.vulkan != nullptr ? x.vulkan->device : VK_NULL_HANDLE;
    for (const XrSwapchainImageVulkan2KHR& image : vulkanImages) {
      VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
      info.image = image.image;
      info.viewType = VK_IMAGE_VIEW_TYPE_2D;
      info.format = static_cast<VkFormat>(vulkanFormat);
      info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY};
      info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView view = VK_NULL_HANDLE;
      // Stays in place when there is neither a hook nor a device, so that case takes the failure
      // path below.
      VkResult result = VK_ERROR_INITIALIZATION_FAILED;
      // A set hook replaces vkCreateImageView altogether.
      if (createImageView) {
        result = createImageView(info, view);
      } else if (device != VK_NULL_HANDLE) {
        result = vkCreateImageView(device, &info, nullptr, &view);
      }
      if (result != VK_SUCCESS || view == VK_NULL_HANDLE) {
        LogError("vr: {} swapchain: cannot create an image view (Vulkan result {})", name, static_cast<int>(result));
        // `made` is dropped on return and frees nothing itself, so the views of the earlier images
        // go here, before fail() destroys the swapchain that owns those images.
        for (VkImageView v : made.views) vkDestroyImageView(device, v, nullptr);
        return fail();
      }
      made.images.push_back(image.image);
      made.views.push_back(view);
    }
  }
  const std::size_t images = x.d3d12 ? made.d3d12Images.size() : made.images.size();
  // 5. The line.
  if (x.d3d12) {
    LogInfo("vr: {} swapchain {}x{}, DXGI format {}, {} images", name, width, height, runtimeFormat, images);
  } else {
    LogInfo("vr: {} swapchain {}x{}, format {}, {} images", name, width, height, vulkanFormat, images);
  }
  swapchain = std::move(made);
  return true;
}

// May be called on an empty or already destroyed record: the lists are empty and the handle is 0,
// so nothing is called. The record can be filled again afterwards.
void Host::DestroySwapchain(SwapchainImages& swapchain) {
  Impl& x = *impl_;
  if (x.vulkan != nullptr && x.vulkan->device != VK_NULL_HANDLE) {
    // Views go before the swapchain, whose images they refer to. The images belong to the runtime
    // and are only forgotten here.
    for (VkImageView v : swapchain.views) vkDestroyImageView(x.vulkan->device, v, nullptr);
  }
  swapchain.views.clear();
  swapchain.images.clear();
  swapchain.d3d12Images.clear();
  if (swapchain.handle != 0) CheckResult(x.entries.xrDestroySwapchain(Handle(swapchain)), "xrDestroySwapchain", nullptr);
  swapchain.handle = 0;
  swapchain.acquired = false;
  swapchain.awaitingWait = false;
}

// First step of a frame, followed by BeginFrame, LocateViews and EndFrame. It stores the predicted
// time that the later two use, so waiting again before EndFrame would replace the time of the open
// frame. False means no frame may be begun.
bool Host::WaitFrame() {
  Impl& x = *impl_;
  if (!x.running) return false;
  const std::int64_t start = Now();
  XrFrameWaitInfo info{XR_TYPE_FRAME_WAIT_INFO};
  XrFrameState state{XR_TYPE_FRAME_STATE};
  const XrResult waited = x.entries.xrWaitFrame(x.session, &info, &state);
  if (!CheckResult(waited, "xrWaitFrame", nullptr)) {
    EndIfLost(waited, "xrWaitFrame");
    return false;
  }
  predictedDisplayTime = state.predictedDisplayTime;
  // The clamped value is for users of the period; the log below shows the raw one.
  predictedDisplayPeriod = ClampDisplayPeriod(state.predictedDisplayPeriod);
  shouldRender = state.shouldRender == XR_TRUE;
  const std::int64_t period = state.predictedDisplayPeriod;
  if (period > 0 && !x.periodLogged) {
    x.periodLogged = true;
    LogInfo("vr pacing: runtime display period {:.3f} ms ({:.1f} Hz)", static_cast<double>(period) / 1e6,
            1e9 / static_cast<double>(period));
  }
  const std::uint64_t index = x.waits++;
  // Traces the first four waits, then every 60th, and any wait whose period differs from the last
  // one logged, so a change of refresh rate shows at once.
  if (renderTrace && x.pacingLines < kPacingLineLimit &&
      (index < 4 || index % 60 == 0 || period != x.lastPeriodNs)) {
    const double waited = static_cast<double>(Now() - start) / 1e6;
    LogInfo("vr pacing: frame {} period {:.3f} ms wait {:.3f} ms should render {}", index,
            static_cast<double>(period) / 1e6, waited, shouldRender);
    x.lastPeriodNs = period;
    if (++x.pacingLines == kPacingLineLimit) LogInfo("vr pacing: trace limit reached (256 waits)");
  }
  return true;
}

bool Host::BeginFrame() {
  Impl& x = *impl_;
  XrFrameBeginInfo info{XR_TYPE_FRAME_BEGIN_INFO};
  const XrResult result = x.entries.xrBeginFrame(x.session, &info);
  if (!CheckResult(result, "xrBeginFrame", nullptr)) {
    EndIfLost(result, "xrBeginFrame");
    return false;
  }
  // Set only after success; EndFrame does nothing without it, so a failed begin is never followed
  // by an xrEndFrame.
  frameOpen = true;
  return true;
}

// Fills views[0] and views[1] with the eyes and views[2] with the head, for the time from
// WaitFrame. The early returns leave the floor and all three views as they were, so test
// `viewsValid` before using them.
void Host::LocateViews() {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  // 1., 2. The eyes.
  viewsValid = false;
  XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  info.displayTime = predictedDisplayTime;
  info.space = x.local;
  XrViewState state{XR_TYPE_VIEW_STATE};
  std::array<XrView, 2> located{{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}}};
  std::uint32_t count = 0;
  if (!CheckResult(f.xrLocateViews(x.session, &info, &state, 2, &count, located.data()), "xrLocateViews", nullptr) ||
      count != 2) {
    return;
  }
  // Only the orientation is demanded; a headset that has lost its position can still show a
  // turning view.
  viewsValid = (state.viewStateFlags & XR_VIEW_STATE_ORIENTATION_VALID_BIT) != 0;
  if (!viewsValid) return;
  // 3. Positions the runtime does not give as valid, or that are not finite,
  // are not used: both eyes keep their last good positions (so the distance
  // between them stays whole) while their orientations still follow.
  const bool positionsValid = (state.viewStateFlags & XR_VIEW_STATE_POSITION_VALID_BIT) != 0 &&
                              FinitePosition(located[0].pose.position) && FinitePosition(located[1].pose.position);
  for (int eye = 0; eye < 2; ++eye) {
    const XrView& v = located[eye];
    EyeView& out = views[eye];
    out.orientation = NormalisedOrientation(FromXr(v.pose.orientation));
    if (positionsValid) out.position = {v.pose.position.x, v.pose.position.y, v.pose.position.z};
    out.angles = {v.fov.angleLeft, v.fov.angleRight, v.fov.angleUp, v.fov.angleDown};
    // Left and down angles are normally negative and so are their tangents: -45 degrees gives -1,
    // +45 gives 1.
    for (int i = 0; i < 4; ++i) out.tangents[i] = std::tan(out.angles[i]);
  }
  // 4. The floor.
  floorKnown = false;
  if (x.stage != XR_NULL_HANDLE) {
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    constexpr XrSpaceLocationFlags kTracked =
        XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    // Locates the head in stage space, whose origin lies on the floor, so y is the head's height.
    // The tracked bit is asked for too, because a valid position may be merely estimated.
    // Otherwise `headHeight` keeps its last value and `floorKnown` says not to use it.
    if (XR_SUCCEEDED(f.xrLocateSpace(x.view, x.stage, predictedDisplayTime, &location)) &&
        (location.locationFlags & kTracked) == kTracked && std::isfinite(location.pose.position.y)) {
      floorKnown = true;
      headHeight = location.pose.position.y;
    }
  }
  // 5. The head; what the runtime does not give validly comes from the eyes:
  // the orientation half way between theirs, the position between them.
  XrSpaceLocation head{XR_TYPE_SPACE_LOCATION};
  EyeView& out = views[2];
  // Orientation and position are judged separately below, so one may come from the runtime and the
  // other from the eyes.
  const bool headLocated = XR_SUCCEEDED(f.xrLocateSpace(x.view, x.local, predictedDisplayTime, &head));
  if (headLocated && (head.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT) != 0) {
    out.orientation = NormalisedOrientation(FromXr(head.pose.orientation));
  } else {
    out.orientation = HalfWayOrientation(views[0].orientation, views[1].orientation);
  }
  if (headLocated && (head.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) != 0 &&
      FinitePosition(head.pose.position)) {
    out.position = {head.pose.position.x, head.pose.position.y, head.pose.position.z};
  } else {
    for (int i = 0; i < 3; ++i) out.position[i] = 0.5f * (views[0].position[i] + views[1].position[i]);
  }
}

// Closes the frame BeginFrame opened. OpenXR wants every begun frame ended, so this must be called
// even when nothing was drawn; the layer list is then empty.
void Host::EndFrame(const FrameLayers& layers) {
  Impl& x = *impl_;
  if (!frameOpen) return;
  std::array<XrCompositionLayerProjectionView, 2> projectionViews{
      {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}, {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}}};
  // Declared at function level because `list` stores pointers to these records and they must live
  // until xrEndFrame returns.
  XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  XrCompositionLayerQuad screen{XR_TYPE_COMPOSITION_LAYER_QUAD};
  XrCompositionLayerQuad hud{XR_TYPE_COMPOSITION_LAYER_QUAD};
  std::vector<const XrCompositionLayerBaseHeader*> list;
  // The whole image as a layer source. The runtime shows the image released last, so ReleaseImage
  // must come before EndFrame.
  const auto whole = [](const SwapchainImages& s) {
    XrSwapchainSubImage sub{};
    sub.swapchain = Handle(s);
    sub.imageRect = {{0, 0}, {static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)}};
    sub.imageArrayIndex = 0;
    return sub;
  };
  const auto quad = [&](XrCompositionLayerQuad& q, const SwapchainImages& s, const std::array<float, 4>& orientation,
                        const std::array<float, 3>& position, float width, float height) {
    q.space = x.local;
    q.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    q.subImage = whole(s);
    q.pose.orientation = ToXr(NormalisedOrientation(orientation));
    q.pose.position = {position[0], position[1], position[2]};
    q.size = {width, height};
    list.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&q));
  };
  if (shouldRender) {
    if (layers.projection) {
      for (int eye = 0; eye < 2; ++eye) {
        // Pose and angles come from the caller, not from `views`: they have to be those the image
        // was drawn with, since the runtime corrects for head movement from them.
        const EyeView& e = layers.eyes[eye];
        XrCompositionLayerProjectionView& v = projectionViews[eye];
        v.pose.orientation = ToXr(e.orientation);
        v.pose.position = {e.position[0], e.position[1], e.position[2]};
        v.fov = {e.angles[0], e.angles[1], e.angles[2], e.angles[3]};
        v.subImage = whole(swapchains[eye]);
      }
      projection.space = x.local;
      projection.viewCount = 2;
      projection.views = projectionViews.data();
      list.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection));
    }
    if (layers.screen) {
      quad(screen, swapchains[3], layers.screenOrientation, layers.screenPosition, layers.screenWidth,
           layers.screenHeight);
    }
    // Last in the list, because the runtime composes layers in list order and the HUD belongs on
    // top. Its alpha flag lets what lies behind show through.
    if (layers.hud) {
      hud.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
      quad(hud, swapchains[2], layers.hudOrientation, layers.hudPosition, layers.hudWidth, layers.hudHeight);
    }
  }
  XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
  info.displayTime = predictedDisplayTime;
  info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  info.layerCount = static_cast<std::uint32_t>(list.size());
  info.layers = list.empty() ? nullptr : list.data();
  const XrResult result = x.entries.xrEndFrame(x.session, &info);
  const bool ended = CheckResult(result, "xrEndFrame", nullptr);
  // Counts frames that carried at least one layer and were accepted.
  if (ended && !list.empty()) ++framesSubmitted;
  // Cleared after a failure as well, so the same frame is not ended twice.
  frameOpen = false;
  if (!ended) EndIfLost(result, "xrEndFrame");
}

// Leaves the swapchain's next image ready to draw into, with its index in `acquiredIndex`. Call
// ReleaseImage before the next successful use, since another acquire overwrites that index.
bool Host::AcquireImage(SwapchainImages& swapchain) {
  Impl& x = *impl_;
  if (swapchain.handle == 0) return false;
  if (!swapchain.awaitingWait) {
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    std::uint32_t index = 0;
    if (!CheckResult(x.entries.xrAcquireSwapchainImage(Handle(swapchain), &acquire, &index),
                     "xrAcquireSwapchainImage", nullptr)) {
      return false;
    }
    swapchain.acquiredIndex = index;
    swapchain.awaitingWait = true;
  }
  // A failed wait leaves the image acquired on the runtime's side; keeping
  // `awaitingWait` makes the next frame wait for it rather than lose it.
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  // Without a time limit the wait cannot end in XR_TIMEOUT_EXPIRED, which counts as a success code
  // although the image is not ready.
  wait.timeout = XR_INFINITE_DURATION;
  if (!CheckResult(x.entries.xrWaitSwapchainImage(Handle(swapchain), &wait), "xrWaitSwapchainImage", nullptr)) {
    return false;
  }
  swapchain.awaitingWait = false;
  swapchain.acquired = true;
  return true;
}

void Host::ReleaseImage(SwapchainImages& swapchain) {
  // `acquired` is set only after a successful wait, and OpenXR allows releasing only an image that
  // has been waited for. Calling this after a failed acquire therefore does nothing.
  if (!swapchain.acquired) return;
  XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
  CheckResult(impl_->entries.xrReleaseSwapchainImage(Handle(swapchain), &release), "xrReleaseSwapchainImage",
              nullptr);
  swapchain.acquired = false;
}

// Acquires an image and describes it for the renderer. After true, the caller owes a ReleaseImage;
// after false, `target` is untouched.
bool Host::AcquireTarget(SwapchainImages& swapchain, const std::array<float, 4>& rectangle, VrTarget& target) {
  if (!AcquireImage(swapchain)) return false;
  target = VrTarget{};
  const std::uint32_t i = swapchain.acquiredIndex;
  // A filled DirectX 12 list marks the API: the target gets a resource there, and an image with
  // its view on Vulkan.
  if (!swapchain.d3d12Images.empty()) {
    if (i < swapchain.d3d12Images.size()) target.resource = swapchain.d3d12Images[i];
  } else if (i < swapchain.images.size()) {
    target.image = swapchain.images[i];
    target.view = swapchain.views[i];
  }
  target.format = swapchain.format;
  target.width = swapchain.width;
  target.height = swapchain.height;
  target.rectangle = rectangle;
  return true;
}

}  // namespace hv::xr
