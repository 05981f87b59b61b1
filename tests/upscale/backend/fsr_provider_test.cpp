// The FSR backends' provider choice, FSR 4's availability with its reasons,
// and the reasons' note keys.
#include "upscale/backend/fsr_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

// Hands hand-built queries to ChooseFsrProvider and compares the whole answer, then checks
// FsrVersionMajorIs and FsrNoteKey on their own. Each row of the table pairs one query with the
// expected fields of the choice. The expectations do not stop the loop, so one run reports each
// row that differs, named by its `what`.
constexpr std::uint32_t kAmd = 0x1002;
constexpr std::uint32_t kNvidia = 0x10DE;

// `offered` is expected whether or not a provider is chosen: it lists the names in query order, or
// says "none" or "query failed".
struct ChoiceCase {
  const char* what;
  FsrProviderQuery query;
  bool available;
  std::uint64_t provider;
  const char* providerName;
  const char* offered;
  std::string_view reason;
};

// Fills FsrProviderQuery by position, so the arguments must follow the order of its fields; the
// two neighbouring bools would swap without a compile error.
FsrProviderQuery Query(std::int32_t major, std::int32_t vulkan, std::uint32_t vendor, bool succeeded, bool loader,
                       std::vector<FsrProvider> providers) {
  return {major, vulkan, vendor, succeeded, loader, std::move(providers)};
}

TEST(FsrProviderChoice, OneTable) {
  // Versions compare number by number: 4.1rc counts as 4.1 and beats 4.0.9, because 1 > 0 in the
  // second place. The FSR 3 rows pick 3.1.4 although 4.0.2 is on offer, and leave the reason empty
  // even when nothing fits.
  const ChoiceCase cases[] = {
      {"the longer number wins", Query(4, 0, kAmd, true, false, {{1, "4.0.1"}, {2, "4.0.10"}}), true, 2, "4.0.10",
       "4.0.1, 4.0.10", ""},
      {"the longer list wins", Query(4, 0, kAmd, true, false, {{1, "4.0"}, {2, "4.0.0"}}), true, 2, "4.0.0",
       "4.0, 4.0.0", ""},
      {"equal names keep the first", Query(4, 0, kAmd, true, false, {{7, "4.0.2"}, {8, "4.0.2"}}), true, 7, "4.0.2",
       "4.0.2, 4.0.2", ""},
      {"a suffix ends the numbers", Query(4, 0, kAmd, true, false, {{1, "4.1rc"}, {2, "4.0.9"}}), true, 1, "4.1rc",
       "4.1rc, 4.0.9", ""},
      {"a name starting with a letter has no version", Query(4, 0, kAmd, true, false, {{3, "v4.0.2"}}), false, 0, "",
       "v4.0.2", kFsr4NoDriverOffer},
      {"NVIDIA on DirectX 12 with no providers", Query(4, 0, kNvidia, true, false, {}), false, 0, "", "none",
       kFsr4NeedsAmd},
      {"AMD on Vulkan through the plain library with only FSR 3",
       Query(4, 1, kAmd, true, false, {{5, "3.1.4"}}), false, 0, "", "3.1.4", kFsr4NotOnVulkan},
      {"AMD on DirectX 12 whose query failed", Query(4, 0, kAmd, false, false, {}), false, 0, "", "query failed",
       kFsr4NoDriverOffer},
      {"AMD on Vulkan through the loader library", Query(4, 1, kAmd, true, true, {{9, "4.0.2"}}), true, 9, "4.0.2",
       "4.0.2", ""},
      {"AMD on Vulkan through the loader library without FSR 4", Query(4, 1, kAmd, true, true, {{9, "3.1.4"}}),
       false, 0, "", "3.1.4", kFsr4NoDriverOffer},
      {"NVIDIA on Vulkan offered FSR 4", Query(4, 1, kNvidia, true, false, {{4, "4.0.2"}}), false, 0, "", "4.0.2",
       kFsr4NeedsAmd},
      {"the FSR 3 backend", Query(3, 1, kNvidia, true, false, {{1, "3.1.3"}, {2, "3.1.4"}, {3, "4.0.2"}}), true, 2,
       "3.1.4", "3.1.3, 3.1.4, 4.0.2", ""},
      {"the FSR 3 backend offered nothing of its own", Query(3, 1, kAmd, true, false, {{3, "4.0.2"}}), false, 0, "",
       "4.0.2", ""},
  };
  for (const ChoiceCase& c : cases) {
    const FsrProviderChoice got = ChooseFsrProvider(c.query);
    EXPECT_EQ(got.available, c.available) << c.what;
    EXPECT_EQ(got.provider, c.provider) << c.what;
    EXPECT_EQ(got.providerName, c.providerName) << c.what;
    EXPECT_EQ(got.offered, c.offered) << c.what;
    EXPECT_EQ(got.reason, c.reason) << c.what;
    // Checked apart from the row's own values, so a new row cannot expect a leftover id or name
    // beside a refusal.
    if (!got.available) {
      EXPECT_EQ(got.provider, 0u) << c.what;
      EXPECT_TRUE(got.providerName.empty()) << c.what;
    }
  }
}

TEST(FsrProviderChoice, VersionMajor) {
  EXPECT_TRUE(FsrVersionMajorIs("4.0.2", 4));
  EXPECT_TRUE(FsrVersionMajorIs("4.1rc", 4));
  EXPECT_TRUE(FsrVersionMajorIs("3", 3));
  EXPECT_FALSE(FsrVersionMajorIs("3.1.4", 4));
  EXPECT_FALSE(FsrVersionMajorIs("v4", 4));
  // An empty name has no first number, so it must not pass as version 0.
  EXPECT_FALSE(FsrVersionMajorIs("", 0));
  // Ten digits: the first number is the first nine of them.
  EXPECT_TRUE(FsrVersionMajorIs("4000000001", 400000000));
}

TEST(FsrNoteKeys, EachReasonExactly) {
  EXPECT_EQ(FsrNoteKey(kFsr4NeedsAmd), "pc_note_fsr4_amd");
  EXPECT_EQ(FsrNoteKey(kFsr4NoDriverOffer), "pc_note_fsr4_driver");
  EXPECT_EQ(FsrNoteKey(kFsr4NotOnVulkan), "pc_note_fsr4_vulkan");
  // One added full stop is enough to lose the key: the whole reason has to match.
  EXPECT_EQ(FsrNoteKey(std::string(kFsr4NoDriverOffer) + "."), std::nullopt);
  EXPECT_EQ(FsrNoteKey(""), std::nullopt);
}

}  // namespace
}  // namespace hv
