// The graphics adapter list: the line of each adapter, driver versions, the
// NVIDIA question, and the list from the Vulkan loader over Mesa's software
// driver.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "core/log_capture.h"
#include "display/gpu_adapters.h"
#include "scoped_env.h"

namespace hv {
namespace {

constexpr const char* kLavapipeIcd = hv::test::TestVulkanIcd();
constexpr const char* kLavapipeLibrary = "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so";

// Keeps Mesa's software driver loaded for the rest of the process, so that
// the loader's unloading it after each instance does not hide its name from
// the leak checker.
void PinSoftwareDriver() {
  static void* const handle = ::dlopen(kLavapipeLibrary, RTLD_NOW | RTLD_LOCAL);
  (void)handle;
}

GraphicsAdapter Nvidia() {
  GraphicsAdapter a;
  a.name = "NVIDIA GeForce RTX 4070";
  a.vendorId = 0x10DE;
  a.deviceId = 0x2786;
  a.dedicatedBytes = std::uint64_t{12282} << 20 | 0xFFFFF;  // part of a MiB is not counted
  a.luidHigh = 0;
  a.luidLow = 0xC3A1;
  a.driverVersion = DriverVersionText(0x10DE, (550u << 22) | (54u << 14) | (14u << 6));
  return a;
}

TEST(GpuAdapters, LineOfAnAdapter) {
  EXPECT_EQ(AdapterLine(0, Nvidia()),
            "gpu: adapter 0: NVIDIA GeForce RTX 4070 (vendor 10de device 2786, 12282 MB dedicated, LUID "
            "00000000:0000c3a1, driver 550.54.14.0)");
  GraphicsAdapter cpu;
  cpu.name = "llvmpipe\n(LLVM 15)";
  cpu.vendorId = 0x10005;
  cpu.deviceId = 0;
  cpu.software = true;
  EXPECT_EQ(AdapterLine(3, cpu),
            "gpu: adapter 3: llvmpipe\\n(LLVM 15) (vendor 10005 device 0000, 0 MB dedicated, LUID "
            "00000000:00000000, software)");
}

TEST(GpuAdapters, DriverVersionsAsTheirVendorsPackThem) {
  EXPECT_EQ(DriverVersionText(0x10DE, (535u << 22) | (183u << 14) | (1u << 6) | 2u), "535.183.1.2");
  EXPECT_EQ(DriverVersionText(0x1002, (2u << 22) | (0u << 12) | 279u), "2.0.279");
  EXPECT_EQ(DriverVersionText(0x8086, (22u << 22) | (3u << 12) | 6u), "22.3.6");
}

// Intel's Windows drivers: the third part is the Vulkan version shifted right
// by 14, the fourth its low 14 bits; the oldest accepted driver is 1656929.
TEST(GpuAdapters, IntelDriverVersionText) {
  EXPECT_EQ(IntelDriverVersionText(1656929), "31.0.101.2145");
  EXPECT_EQ(IntelDriverVersionText(0), "31.0.0.0");
  EXPECT_EQ(IntelDriverVersionText(4294967295u), "31.0.262143.16383");
}

TEST(GpuAdapters, FourPartVersionsInOrderUnpadded) {
  EXPECT_EQ(DriverVersionText(std::array<std::uint16_t, 4>{31, 0, 101, 5}), "31.0.101.5");
  EXPECT_EQ(DriverVersionText(std::array<std::uint16_t, 4>{65535, 65535, 0, 65535}), "65535.65535.0.65535");
}

TEST(GpuAdapters, NvidiaHardwareOnly) {
  GraphicsAdapter software = Nvidia();
  software.software = true;
  GraphicsAdapter other = Nvidia();
  other.vendorId = 0x1002;
  EXPECT_FALSE(HasNvidiaHardware({}));
  EXPECT_FALSE(HasNvidiaHardware({software, other}));
  EXPECT_TRUE(HasNvidiaHardware({software, other, Nvidia()}));
}

TEST(GpuAdapters, ListFromTheVulkanLoader) {
  ASSERT_EQ(test::TestVulkanIcdMissing(), "");
  test::ScopedEnv env;
  env.Set("VK_ICD_FILENAMES", kLavapipeIcd).Set("MESA_SHADER_CACHE_DISABLE", "true");
  PinSoftwareDriver();
  std::vector<GraphicsAdapter> adapters;
  std::string reason;
  ASSERT_TRUE(ListGraphicsAdapters(adapters, reason)) << reason;
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_TRUE(adapters[0].software);
  EXPECT_NE(adapters[0].name.find("llvmpipe"), std::string::npos) << adapters[0].name;
  EXPECT_EQ(adapters[0].dedicatedBytes, 0u);
  EXPECT_FALSE(adapters[0].driverVersion.empty());

  test::LogCapture log;
  LogGraphicsAdapters();
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"info  " + AdapterLine(0, adapters[0])}));
  EXPECT_FALSE(HasNvidiaAdapter());
  EXPECT_FALSE(OnlyBasicRenderDriver());
}

TEST(GpuAdapters, NoDriverIsAWarningOnly) {
  test::ScopedEnv env;
  env.Set("VK_ICD_FILENAMES", "/nonexistent/hv-no-driver.json").Unset("VK_DRIVER_FILES");
  test::LogCapture log;
  LogGraphicsAdapters();
  const std::vector<std::string> lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("warn  gpu: Vulkan could not list the graphics adapters: vkCreateInstance failed (", 0), 0u)
      << lines[0];
  EXPECT_FALSE(HasNvidiaAdapter());
  EXPECT_FALSE(OnlyBasicRenderDriver());
}

}  // namespace
}  // namespace hv
