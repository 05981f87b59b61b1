// Windows-only services that the DirectX 12 back end asks about, with the
// answers this system gives: there is no Windows build, no elevation token,
// no remote session, no graphics scheduler setting, no monitor handle and no
// Win32 window handle.
// Every caller treats these answers as "not known here" or "not so".
#pragma once

#include <cstdint>
#include <optional>

namespace hv {

// The Windows build number (RtlGetVersion of ntdll.dll on Windows); 0 when
// the system is not Windows or the call fails.
std::uint32_t WindowsBuild();

// Whether the process token says the process is elevated; false when the
// token cannot be read or there is none.
bool ProcessElevated();

// Whether the program runs in a remote desktop session.
bool RemoteSession();

// The HwSchMode value of the graphics drivers' registry key (2 means
// hardware-accelerated GPU scheduling is on); none when it cannot be read.
std::optional<std::uint32_t> HardwareSchedulingMode();

// The monitor that shows most of the window (MonitorFromWindow with
// MONITOR_DEFAULTTONEAREST); null without a window or on this system.
void* MonitorOfWindow(void* window);

// The Win32 handle (HWND) of the first window of the program that has one;
// null when none has (always on this system).
void* FindWin32Window();

}  // namespace hv
