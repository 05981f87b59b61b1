// The graphics adapters the system offers, listed once before the graphics
// device is created: one log line per adapter for diagnosis, and the
// NVIDIA-hardware question of the Streamline start guard.
//
// The list is the Vulkan loader's physical devices, asked through a short-
// lived instance of our own (no layers, no extensions). Vulkan gives no
// dedicated-memory figure: the sizes of the device-local heaps of a discrete
// or virtual GPU stand for it (integrated and software devices share system
// memory: 0). The LUID is all zeros where the driver gives none (Linux).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hv {

inline constexpr std::uint32_t kVendorNvidia = 0x10DE;

struct GraphicsAdapter {
  std::string name;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint64_t dedicatedBytes = 0;
  std::uint32_t luidHigh = 0;
  std::uint32_t luidLow = 0;
  std::string driverVersion;  // dotted numbers; empty when unknown
  bool software = false;      // a CPU implementation
};

// The adapters in the loader's order. False with the reason when the loader,
// the instance or the enumeration fails.
bool ListGraphicsAdapters(std::vector<GraphicsAdapter>& out, std::string& reason);

// "gpu: adapter {}: {} (vendor {:04x} device {:04x}, {} MB dedicated, LUID
// {:08x}:{:08x}, driver {}, software)" -- the driver and software parts only
// when known and true.
std::string AdapterLine(std::size_t index, const GraphicsAdapter& adapter);

// A driver version as its vendor packs it: NVIDIA's four fields, else
// Vulkan's major.minor.patch.
std::string DriverVersionText(std::uint32_t vendorId, std::uint32_t driverVersion);

// A version in four parts, "{}.{}.{}.{}" in array order, never padded; the
// caller puts the parts in the order they are shown (the system's report of
// a Windows driver: product, version, subversion, build).
std::string DriverVersionText(const std::array<std::uint16_t, 4>& parts);

// An Intel Windows driver's version as Vulkan reports it: "31.0.{}.{}" with
// the version shifted right by 14 bits, then its low 14 bits.
std::string IntelDriverVersionText(std::uint32_t driverVersion);

// Logs one line per adapter, or a warning when none can be listed. Called
// once by the start-up before the graphics device is created.
void LogGraphicsAdapters();

// Whether the only adapters listed are the system's basic software renderer
// without a real driver. Windows alone has such a renderer; here it is false.
bool OnlyBasicRenderDriver();

// Whether the list holds an NVIDIA adapter that is not a software one; false
// when the list cannot be read.
bool HasNvidiaAdapter();
bool HasNvidiaHardware(const std::vector<GraphicsAdapter>& adapters);

}  // namespace hv
