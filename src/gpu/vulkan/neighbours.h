// Services of neighbouring subsystems that the Vulkan back end calls: crash
// reporting (the fatal end of a lost device, the dump folder and the build
// name, all from the crash handler), the Streamline queries of frame
// generation, and the display's HDR state.
//
// The definitions in neighbours.cpp are the least honest forms of the last
// two, for builds where their subsystems are not linked: nothing loaded,
// nothing found. They are weak symbols, so the subsystem's own definition
// replaces each of them at link time without a change here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "gpu/vk/adapters.h"
#include "core/crash/crash_handler.h"  // CrashDumpFolder, CrashBuild
#include "core/crash/fatal.h"          // Fatal

namespace hv {

// What the system says about the HDR state of a window's display.
struct WindowsHdrState {
  bool hdrOn = false;
  float maxNits = 0.0f;
  float minNits = 0.0f;
  bool found = false;  // false: the other fields mean nothing
};

// The HDR state of the display the window (a Win32 window handle) is on.
// Only Windows reports one; elsewhere `found` is false.
WindowsHdrState QueryWindowsHdr(void* windowHandle);

}  // namespace hv

namespace hv::streamline {

// True once the Streamline interposer is loaded and initialised.
bool Loaded();

// Asks whether DLSS Frame Generation is loaded; true when the question could
// be asked (then `loaded` holds the answer), false otherwise (`loaded`
// untouched).
bool FrameGenerationLoaded(bool& loaded);

}  // namespace hv::streamline
