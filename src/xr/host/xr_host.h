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
// Threads: main thread only. Not copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/vulkan/context.h"

namespace hv::xr {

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

  // The session start once the renderer's device exists. Sessions are not
  // built yet: both fail with a reason in ErrorText.
  bool BeginSessionVulkan(vk::Context& context, float resolutionScale);
  bool BeginSessionD3D12(void* device, void* commandQueue, float resolutionScale);

  // Destroys the instance; the host is inert afterwards. Safe to repeat.
  void Shutdown();

  // True when `result` is not negative. Otherwise logs "vr: {what} failed:
  // {text}" at error and, when `errorText` is given, sets it to "{what}:
  // {text}". `result` is an XrResult.
  bool CheckResult(std::int32_t result, const char* what, std::string* errorText);
  // The text of an OpenXR result: the runtime's own name once an instance
  // exists, with this host's explanation where it has one; before that the
  // host's table, or the code as a decimal number.
  std::string ResultText(std::int32_t result) const;

  // The record of loader, entry points, instance and system (xr_host.cpp).
  struct Impl;

 private:
  // Sets the error text and logs it as "vr: {}" at error; returns false.
  bool Fail(std::string text);

  std::unique_ptr<Impl> impl_;
  std::string error_;
  std::string runtime_;
};

}  // namespace hv::xr
