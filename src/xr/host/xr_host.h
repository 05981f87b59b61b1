// The program's connection to an OpenXR runtime.
//
// The start-up makes one host when VR is asked for, calls Init before the
// renderer exists and drops the host with "vr: off for this run: {}" when
// Init fails. Init loads the OpenXR loader from the program's folder (never
// through the library search path), creates the instance with one graphics
// extension, looks up every runtime entry point the VR code calls, and checks
// the headset system: two stereo views, the opaque blend mode and the
// graphics requirements.
//
// The graphics hand-over: on Vulkan the host is the Vulkan context's
// `ContextCreator`, so the runtime creates the instance and the device (with
// whatever it adds to them) and names the adapter; on DirectX 12 the
// start-up reads D3D12Requirements and makes its device on that adapter.
//
// Every OpenXR call goes through CheckResult, which logs a failure as
// "vr: {call} failed: {text}" and can set the error text.
//
// The session (xr_session.cpp): BeginSession makes the spaces, the one
// action set with its bindings for five controller families, and the four
// swapchains; PollEvents follows the runtime's session states; SyncInput
// reads the controllers once per rendered frame; Shutdown releases every
// runtime object and works after any partial start. The frames
// (xr_frames.cpp): WaitFrame, BeginFrame, LocateViews, AcquireTarget and
// ReleaseImage for each image drawn, then EndFrame with the frame's layers.
//
// The calls the VR view and the frame head make each frame are virtual:
// their tests stand a recording host in, whose records they fill themselves.
//
// Threads: main thread only. Not copied.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/context.h"
#include "xr/target/vr_target.h"

namespace hv::xr {

// One view as located or as rendered: orientation (x, y, z, w), position
// (metres in LOCAL), the tangents of the half-angles and the half-angles in
// radians, both in the order left, right, up, down.
struct EyeView {
  std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  std::array<float, 4> tangents{-1.0f, 1.0f, 1.0f, -1.0f};
  std::array<float, 4> angles{0.0f, 0.0f, 0.0f, 0.0f};
};

// A hand's pose this frame; invalid unless the runtime located it fully.
struct HandPose {
  bool valid = false;
  std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
};

// One runtime swapchain and the images it lent us.
struct SwapchainImages {
  std::uint64_t handle = 0;  // XrSwapchain; 0 when not created
  std::uint32_t format = 0;  // Vulkan format number, also on DirectX 12
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<VkImage> images;      // Vulkan only
  std::vector<VkImageView> views;   // Vulkan only, one per image
  std::vector<void*> d3d12Images;   // ID3D12Resource*; DirectX 12 only
  std::uint32_t acquiredIndex = 0;
  bool acquired = false;  // acquired and waited: ours to draw into and release
  // Acquired but its wait failed: the runtime still counts it as ours, so the
  // next AcquireImage waits on this index again instead of acquiring another.
  bool awaitingWait = false;
};

// The layers of one frame as the VR view hands them to EndFrame. The empty
// form sends nothing.
struct FrameLayers {
  bool projection = false;
  std::array<EyeView, 2> eyes{};
  bool hud = false;
  std::array<float, 4> hudOrientation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> hudPosition{0.0f, 0.0f, 0.0f};
  float hudWidth = 1.6f;
  float hudHeight = 0.9f;
  bool screen = false;
  std::array<float, 4> screenOrientation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> screenPosition{0.0f, 0.0f, 0.0f};
  float screenWidth = 3.2f;
  float screenHeight = 1.8f;
};

// The button flags of the input state, in action order.
enum Button : int { kInteract, kBack, kMenu, kZoom, kGouge, kTriangle, kSettings, kButtonCount };

// The size of an eye image: the recommended size times the scale (clamped
// to 0.5..2), rounded half away from zero; above the maximum the maximum,
// else at least 16.
std::uint32_t EyeImageSize(std::uint32_t recommended, std::uint32_t maximum, float scale);
// The first of the host's five colour formats that the runtime offers, as
// the runtime's number (Vulkan, or DXGI when `d3d12`); the Vulkan number in
// `vulkanFormat`. Nullopt-like: false when none is offered.
bool ChooseSwapchainFormat(const std::vector<std::int64_t>& offered, bool d3d12, std::int64_t& runtimeFormat,
                           std::uint32_t& vulkanFormat);
// A display period in nanoseconds as seconds, clamped to 1/240..1/30.
double ClampDisplayPeriod(std::int64_t periodNs);
// `q` normalised; a zero-length (or not finite) quaternion becomes identity.
std::array<float, 4> NormalisedOrientation(const std::array<float, 4>& q);
// Half way between two orientations along the shorter arc, normalised.
std::array<float, 4> HalfWayOrientation(const std::array<float, 4>& a, const std::array<float, 4>& b);

// The loader's file, beside the program.
#ifdef _WIN32
inline constexpr const char* kLoaderFileName = "openxr_loader.dll";
#else
inline constexpr const char* kLoaderFileName = "libopenxr_loader.so.1";
#endif

class Host : public vk::ContextCreator {
 public:
  Host();
  // Runs Shutdown; the loader library stays loaded until the process ends.
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the runtime and creates the instance and system for the given
  // graphics API. False with the reason in ErrorText; the host is then inert.
  bool Init(std::string_view applicationName, bool d3d12);

  const std::string& ErrorText() const { return error_; }
  // "{name} {major}.{minor}.{patch}" of the runtime; empty until known.
  const std::string& RuntimeText() const { return runtime_; }
  // An instance and a system id exist.
  bool HasSystem() const;
  // The flag given to Init.
  bool UsesD3D12() const;
  // The adapter (LUID bytes: low part, then high part, each little-endian)
  // and the lowest Direct3D feature level the runtime asked for; zero
  // unless Init ran on DirectX 12.
  void D3D12Requirements(std::array<std::uint8_t, 8>& luid, std::int32_t& minimumFeatureLevel) const;

  // ContextCreator: the runtime creates the Vulkan instance and device.
  // -3 (VK_ERROR_INITIALIZATION_FAILED) when the runtime call fails,
  // otherwise the Vulkan result the runtime reported.
  VkResult CreateInstance(const VkInstanceCreateInfo& info, VkInstance& instance) override;
  // The runtime's adapter; null on failure.
  VkPhysicalDevice PickPhysicalDevice(VkInstance instance) override;
  VkResult CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& info, VkDevice& device) override;

  // The session start once the renderer's device exists: the graphics
  // binding, then BeginSession. False with the reason in ErrorText; the
  // caller then runs Shutdown.
  bool BeginSessionVulkan(vk::Context& context, float resolutionScale);
  bool BeginSessionD3D12(void* device, void* commandQueue, float resolutionScale);

  // Drains the runtime's events and follows the session states. A failed
  // poll is logged and leaves the rest for the next call; a lost instance or
  // session ends VR (exit requested, not running) and nothing more is polled.
  virtual void PollEvents();
  // Refreshes the input members; all zero unless running and focused.
  virtual void SyncInput();
  // A vibration on one hand (0 left, 1 right) while focused; amplitude
  // clamped to 0..1, duration in seconds.
  virtual void Vibrate(int hand, float amplitude, float seconds);
  virtual bool IsSessionRunning() const;
  virtual bool ExitRequested() const;
  bool IsFocused() const;
  // Running and SYNCHRONIZED or VISIBLE: the headset shows the session (or
  // will) but another program, the runtime's dashboard for one, has the
  // input.
  virtual bool IsVisibleUnfocused() const;
  // Focused once and not focused now (VISIBLE, SYNCHRONIZED, or stopped by
  // the runtime until it focuses the session again), with no exit asked for:
  // the game counts as in the background.
  bool IsPausedByRuntime() const;
  bool ShouldRender() const { return shouldRender; }

  // The frame cycle (xr_frames.cpp). WaitFrame: false unless running and
  // the wait succeeds. BeginFrame: true (frame open) for any result that is
  // not an error. EndFrame does nothing without an open frame and always
  // closes it. Any of them answering that the instance or the session was
  // lost ends VR as PollEvents does.
  virtual bool WaitFrame();
  virtual bool BeginFrame();
  virtual void LocateViews();
  virtual void EndFrame(const FrameLayers& layers);
  bool AcquireImage(SwapchainImages& swapchain);
  virtual void ReleaseImage(SwapchainImages& swapchain);
  virtual bool AcquireTarget(SwapchainImages& swapchain, const std::array<float, 4>& rectangle, VrTarget& target);

  // Ends the session and releases every runtime object, then the instance;
  // the host is inert afterwards. Safe after any partial start and repeated.
  void Shutdown();

  // True when `result` is not negative. Otherwise logs "vr: {what} failed:
  // {text}" at error and, when `errorText` is given, sets it to "{what}:
  // {text}". `result` is an XrResult.
  bool CheckResult(std::int32_t result, const char* what, std::string* errorText);
  // The text of an OpenXR result: the runtime's own name once an instance
  // exists, with this host's explanation where it has one; before that the
  // host's table, or the code as a decimal number.
  std::string ResultText(std::int32_t result) const;

  // The record of loader, entry points, instance, system and session
  // (xr_host_impl.h).
  struct Impl;

  // Left eye, right eye, head, as located this frame.
  std::array<EyeView, 3> views{};
  bool viewsValid = false;
  bool floorKnown = false;
  float headHeight = 0.0f;  // metres of the head above the floor
  // Changes of any reference space the runtime announced: the floor is
  // measured again after each.
  std::uint32_t recentreCount = 0;
  // Of those, the changes of LOCAL, the space the views are located in, and
  // the display time (XrTime) the last one takes effect at: views for
  // earlier display times are still in the old space. 0: at once.
  std::uint32_t localRecentreCount = 0;
  std::int64_t localRecentreTime = 0;

  bool anyInputActive = false;
  std::array<float, 2> move{0.0f, 0.0f};
  std::array<float, 2> turn{0.0f, 0.0f};
  std::array<bool, kButtonCount> buttons{};
  std::array<HandPose, 2> hands{};

  // Left eye, right eye, HUD, virtual screen.
  std::array<SwapchainImages, 4> swapchains{};

  std::int64_t predictedDisplayTime = 0;
  double predictedDisplayPeriod = 1.0 / 90.0;
  bool frameOpen = false;
  bool shouldRender = false;
  std::uint64_t framesSubmitted = 0;

  // The trace switches, read from HV_VR_INPUT_TRACE and HV_VR_RENDER_TRACE
  // (set to anything) when the host is made.
  bool inputTrace = false;
  bool renderTrace = false;

  // Tests: makes the swapchain image views in place of vkCreateImageView.
  std::function<VkResult(const VkImageViewCreateInfo&, VkImageView&)> createImageView;

 private:
  // Sets the error text and logs it as "vr: {}" at error; returns false.
  bool Fail(std::string text);
  bool BeginSession(const void* graphicsBinding, float resolutionScale);
  bool CreateSwapchain(const std::vector<std::int64_t>& formats, std::uint32_t width, std::uint32_t height,
                       SwapchainImages& swapchain, const char* name);
  bool CreateSwapchains(float resolutionScale);
  void DestroySwapchain(SwapchainImages& swapchain);
  void TraceBoundSources(std::uint64_t action, const char* name);
  // A runtime that crashed or whose service was killed answers
  // XR_ERROR_INSTANCE_LOST or XR_ERROR_SESSION_LOST and queues no loss
  // event. For such a `result` of `what` the session counts as gone: exit
  // requested, not running, no frame open, logged once; true. False for
  // any other result.
  bool EndIfLost(std::int32_t result, const char* what);

  std::unique_ptr<Impl> impl_;
  std::string error_;
  std::string runtime_;
};

}  // namespace hv::xr
