// A Vulkan object that a test makes on the shared test device and never
// destroys fails its test program: the validation layer names it when the
// device is destroyed at the program's end, and under AddressSanitizer the
// leak check at exit reports the memory the driver kept for it. (The report's
// stacks end inside the driver: lavapipe is built without frame pointers, so
// the fast unwinder stops there, and the slow one makes the child run for
// ten minutes.) The program run here is hv_gpu_leak_child, a test program
// of one test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/common/child.h"
#include "support/common/scratch.h"

namespace hv::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheck = true;
#else
constexpr bool kLeakCheck = false;
#endif

TEST(LeakCheck, AnObjectLeftOnTheTestDeviceFailsTheProgramAndOneDestroyedDoesNot) {
  const std::filesystem::path exe = std::filesystem::path(HV_BINARY_DIR) / "bin" / "hv_gpu_leak_child";
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
  struct Case {
    const char* mode;
    bool fails;
  };
  for (const Case c : {Case{"leave", true}, Case{"destroy", false}}) {
    SCOPED_TRACE(c.mode);
    ScratchDir dir;
    Child child(exe, {c.mode}, dir.path(), {});
    ASSERT_TRUE(child.started());
    const int status = child.Finish();
    const std::string& out = child.text();
    ASSERT_NE(out.find("[       OK ] LeakChild.MakesABufferAndAPipeline"), std::string::npos) << out;
    if (!c.fails) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("validation at the device's end"), std::string::npos) << out;
      EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
      continue;
    }
    EXPECT_NE(status, 0) << out;
    // The layer's report of each object still on the device.
    EXPECT_NE(out.find("validation at the device's end"), std::string::npos) << out;
    EXPECT_NE(out.find("VkBuffer"), std::string::npos) << out;
    EXPECT_NE(out.find("VkPipeline "), std::string::npos) << out;
    if (kLeakCheck) {
      EXPECT_NE(out.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace hv::test
