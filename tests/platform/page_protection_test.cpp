#include "platform/page_protection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The line of the process's map that starts at `address`; empty when none.
std::string MapLineAt(const void* address) {
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(address));
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.starts_with(start)) return line;
  }
  return {};
}

// A mapped file's path can make a line of the map longer than the reader's
// buffer. The rest of such a line is not a line of its own: here the path
// ends in text that reads as a writable, executable mapping of every
// address, right before the line of the read-only page asked about.
TEST(PageProtection, TheRestOfALongMapLineIsNotReadAsAMapping) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  test::ScratchDir dir;
  const fs::path shortPath = dir / "f";
  test::WriteFileText(shortPath, std::string(page, 'x'));
  void* reserved = ::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(reserved);
  const int fd = ::open(shortPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_NE(::mmap(base, page, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0), MAP_FAILED);
  ::close(fd);

  // The file is renamed so that its path, as the map shows it, puts the
  // fragment at byte 511 of its line, where the reader's 512-byte buffer
  // cut it.
  const std::string shortLine = MapLineAt(base);
  const std::size_t pathAt = shortLine.find(shortPath.string());
  ASSERT_NE(pathAt, std::string::npos) << shortLine;
  constexpr std::size_t kCut = 511;
  const std::string fragment = "0-ffffffffffffffff rwxp 00000000 00:00 0";
  const std::string folder(200, 'a');
  const std::size_t filler = kCut - pathAt - dir.path().string().size() - 1 - folder.size() - 1;
  ASSERT_LT(filler + fragment.size(), 256u);
  const fs::path longPath = dir / folder / (std::string(filler, 'b') + fragment);
  fs::create_directories(longPath.parent_path());
  fs::rename(shortPath, longPath);
  ASSERT_EQ(MapLineAt(base).substr(kCut), fragment);

  std::uint32_t old = 0;
  EXPECT_TRUE(ProtectPages(base + page, page, kPageReadWrite, &old));
  EXPECT_EQ(old, kPageReadOnly);
  ::munmap(base, 2 * page);
}

}  // namespace
}  // namespace hv
