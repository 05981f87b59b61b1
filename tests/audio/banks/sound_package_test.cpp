/*
 * Checks how ReadSoundPackage turns package bytes into a list of entries and which error it gives
 * for each kind of damage. Some inputs are spelled out byte by byte, while others come from the
 * package writer and are then edited in place, so that a single field is wrong. The last test
 * stands apart: it calls ResidentPackages from two threads and checks that both get the same list,
 * in load order.
 */
#include "audio/banks/sound_package.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/audio/package_writer.h"

namespace hv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v least significant byte first at b[at] to b[at + 3]. The vector is not grown, so at + 4
// must not exceed its size.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(SoundPackageTest, HandBuiltPackage) {
  // Two entries; "bnk" at 32 (3 bytes), "sab" at 35 (1 byte) ending at the
  // package's end.
  const Bytes bytes = {'S', 'B', 'P', 'L', 2, 32, 0, 0xEE, 'b', 'n', 'k', 0, 32, 0, 0, 0, 3, 0, 0, 0,
                       's', 'a', 'b', 0,   35, 0, 0, 0,    1,   0,   0,   0, 1,  2, 3, 4};
  // Five leftover entries go in, so a size of 2 afterwards shows that the reader replaces the old
  // contents.
  std::vector<PackageEntry> entries(5);
  std::string error;
  ASSERT_TRUE(ReadSoundPackage(bytes, entries, &error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "bnk");
  EXPECT_EQ(entries[0].offset, 32u);
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[1].name, "sab");
  EXPECT_EQ(entries[1].offset, 35u);
  EXPECT_EQ(entries[1].size, 1u);
}

TEST(SoundPackageTest, NamesCutAtTheFirstNulAndFourCharactersKept) {
  const Bytes bytes = test::audio::WritePackage({{"bnkx", {1}}, {"BNK", {2}}, {"a", {}}});
  std::vector<PackageEntry> entries;
  ASSERT_TRUE(ReadSoundPackage(bytes, entries, nullptr));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "bnkx");
  EXPECT_EQ(entries[1].name, "BNK");
  EXPECT_EQ(entries[2].name, "a");
  EXPECT_EQ(entries[2].size, 0u);
}

struct Case {
  const char* what;
  Bytes bytes;
  bool ok;
  std::string error;
  std::size_t entriesKept;
};

// Builds a valid package and damages it through edit, a plain function pointer, so the lambdas
// passed here cannot capture anything.
Case Edited(const char* what, std::vector<test::audio::PackageFileEntry> files, void (*edit)(Bytes&), bool ok,
            std::string error, std::size_t kept) {
  Bytes b = test::audio::WritePackage(files);
  edit(b);
  return {what, b, ok, std::move(error), kept};
}

TEST(SoundPackageTest, Table) {
  // With two entries the header is 8 + 2 x 12 = 32 bytes. Entry 0 has its offset at 12 and its
  // size at 16, entry 1 at 24 and 28. The data ends at 32 + 3 + 2 = 37, so raising the second size
  // to 3 reaches one byte too far.
  const std::vector<test::audio::PackageFileEntry> two = {{"bnk", {1, 2, 3}}, {"sab", {4, 5}}};
  const Case cases[] = {
      {"seven bytes", {'S', 'B', 'P', 'L', 0, 8, 0}, false, "not a Zelk sound bank package", 0},
      {"wrong magic", {'S', 'B', 'P', 'X', 0, 8, 0, 0}, false, "not a Zelk sound bank package", 0},
      {"eight bytes, count 0", {'S', 'B', 'P', 'L', 0, 8, 0, 0}, true, "", 0},
      Edited("header size off by one", two, [](Bytes& b) { b[5] = 33; }, false,
             "unexpected header size 33 for 2 entries", 0),
      Edited("header past the package", two, [](Bytes& b) { b.resize(30); }, false,
             "unexpected header size 32 for 2 entries", 0),
      // The header size fits 255 entries only with its high byte.
      {"count 255, header size 8", {'S', 'B', 'P', 'L', 255, 8, 0, 0}, false,
       "unexpected header size 8 for 255 entries", 0},
      Edited("last entry ends at the end", two, [](Bytes&) {}, true, "", 2),
      Edited("one byte more", two, [](Bytes& b) { PutU32(b, 28, 3); }, false,
             "entry 1 runs past the end of the package", 1),
      Edited("first entry past the end", two, [](Bytes& b) { PutU32(b, 16, 1000); }, false,
             "entry 0 runs past the end of the package", 0),
      // Offset + size wraps in 32 bits: compared in 64.
      Edited("sum wraps in 32 bits", two, [](Bytes& b) { PutU32(b, 12, 0xFFFFFFF0u); PutU32(b, 16, 0x20); },
             false, "entry 0 runs past the end of the package", 0),
  };
  for (const Case& c : cases) {
    // Seven stale entries must vanish on failure too. Entries read before the damaged one stay: a
    // bad entry 1 leaves one, a bad entry 0 none.
    std::vector<PackageEntry> entries(7);
    std::string error;
    EXPECT_EQ(ReadSoundPackage(c.bytes, entries, &error), c.ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(entries.size(), c.entriesKept) << c.what;
    EXPECT_EQ(ReadSoundPackage(c.bytes, entries, nullptr), c.ok) << c.what;
  }
}

TEST(SoundPackageTest, ResidentPackagesInLoadOrderFromTwoThreads) {
  // Each thread writes its own slot, and both are joined before the slots are read, so no lock is
  // needed.
  const std::vector<std::string>* seen[2] = {};
  std::thread a([&] { seen[0] = &ResidentPackages(); });
  std::thread b([&] { seen[1] = &ResidentPackages(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(*seen[0], (std::vector<std::string>{"/Assets/qorv/sound/asset/sys_resident.sbp",
                                                 "/Assets/qorv/sound/asset/bg_common.sbp",
                                                 "/Assets/qorv/sound/asset/sfx_common.sbp",
                                                 "/Assets/qorv/sound/asset/bgm_common.sbp"}));
}

}  // namespace
}  // namespace hv::audio
