/*
 * Covers a system without Authenticode: verifying a publisher fails with a fixed reason, while
 * loading works from the descriptor a CheckedFile holds and not from its path.
 */
#include "platform/signed_module.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(SignedModule, NoSignatureHoldsOnThisSystem) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "runtime.dll", "MZ");
  // Starts with a path set, so the empty one below shows that a failed check clears the record.
  CheckedFile out(dir / "stale");
  std::string reason;
  EXPECT_FALSE(VerifyPublisherSignature(dir / "runtime.dll", "NVIDIA Corporation", out, reason));
  EXPECT_EQ(reason, "Authenticode signatures are not available on this system");
  EXPECT_TRUE(out.path().empty());
  EXPECT_EQ(out.fd(), -1);
}

TEST(SignedModule, ARecordWithoutAnOpenFileLoadsNothing) {
  std::string reason;
  // The next test reads this same library, so the null comes from the record having no descriptor,
  // not from an absent file.
  EXPECT_EQ(LoadCheckedModule(CheckedFile("/usr/lib/x86_64-linux-gnu/libm.so.6"), reason), nullptr);
  EXPECT_EQ(reason, "no checked file is held open");
  EXPECT_EQ(FindModuleExport(nullptr, "cos"), nullptr);
}

TEST(SignedModule, TheHeldFileIsWhatLoads) {
  // The path the record names is gone; the open file still loads.
  test::ScratchDir dir;
  const auto copy = dir / "libm-copy.so";
  test::WriteFileBytes(copy, test::ReadFileBytes("/usr/lib/x86_64-linux-gnu/libm.so.6"));
  const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CheckedFile held(copy, fd);
  // Unlinking takes only the name away; the contents stay reachable through fd while it is open.
  std::filesystem::remove(copy);
  std::string reason;
  void* module = LoadCheckedModule(held, reason);
  ASSERT_NE(module, nullptr) << reason;
  EXPECT_NE(FindModuleExport(module, "cos"), nullptr);
  EXPECT_EQ(FindModuleExport(module, "no_such_export_here"), nullptr);
  // Moving the record hands the descriptor over.
  CheckedFile moved(std::move(held));
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_EQ(held.fd(), -1);
}

}  // namespace
}  // namespace hv
