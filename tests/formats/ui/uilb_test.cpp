// UI layout files: header and table checks, elements with their model paths
// and animation name lists, animations, the extra value and lookups.
#include <cstring>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uilb.h"
#include "support/ui/patch_bytes.h"
#include "support/ui/ui_writers.h"

namespace hv::ui {
namespace {

using test::ui::kNoIndex;
using test::ui::UilbSpec;
using test::ui::WriteUilb;
using test::ui::PatchU32;

// Names: "open", "close", "dummy"; strings: two models and three animations.
UilbSpec LayoutSpec() {
  UilbSpec fixture;
  fixture.names = {HashName48("open"), HashName48("close"), HashName48("dummy")};
  fixture.strings = {"/ui/a.uif", "/ui/b.uif", "/ui/open_a.uia", "/ui/open_b.uia", "/ui/close.uia"};
  // Each element gives a string index, a position and a list of name indices. Index 77 is past the
  // three names, and kNoIndex stands for an element without a model.
  fixture.elements = {{0, {1, 2, 3}, {0, 1}}, {1, {-4, 5, 0}, {1, 77}}, {kNoIndex, {0, 0, 0}, {}}};
  // Each animation gives a name index, two string indices and a speed. The last one covers both
  // ways to have no path: kNoIndex, and 200 in a table of five strings.
  fixture.animations = {{0, 2, 3, 1.5f}, {1, 4, kNoIndex, 0.5f}, {2, kNoIndex, 200, 2.0f}};
  fixture.extraValue = 42.0f;
  return fixture;
}

std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  UilbLayout layout;
  std::string error;
  EXPECT_FALSE(layout.Load(ByteSpan(bytes), &error));
  return error;
}

TEST(UilbLayout, ReadsElementsAnimationsAndTheExtraValue) {
  UilbLayout layout;
  std::string error;
  ASSERT_TRUE(layout.Load(ByteSpan(WriteUilb(LayoutSpec()).bytes), &error)) << error;
  ASSERT_EQ(layout.elements.size(), 3u);
  EXPECT_EQ(layout.elements[0].modelPath, "/ui/a.uif");
  EXPECT_EQ(layout.elements[0].position, glm::vec3(1, 2, 3));
  EXPECT_EQ(layout.elements[0].animationNames, (std::vector<std::uint64_t>{HashName48("open"), HashName48("close")}));
  EXPECT_EQ(layout.elements[1].modelPath, "/ui/b.uif");
  // The bad index 77 becomes a 0 entry instead of being dropped, so later entries would keep their
  // positions in the list.
  EXPECT_EQ(layout.elements[1].animationNames, (std::vector<std::uint64_t>{HashName48("close"), 0}));
  EXPECT_EQ(layout.elements[2].modelPath, "");  // 0xFFFF: listed with an empty path
  EXPECT_TRUE(layout.elements[2].animationNames.empty());
  ASSERT_EQ(layout.animations.size(), 3u);
  EXPECT_EQ(layout.animations[0].name, HashName48("open"));
  EXPECT_EQ(layout.animations[0].firstPath, "/ui/open_a.uia");
  EXPECT_EQ(layout.animations[0].secondPath, "/ui/open_b.uia");
  EXPECT_EQ(layout.animations[0].speed, 1.5f);
  EXPECT_EQ(layout.animations[1].secondPath, "");
  EXPECT_EQ(layout.animations[2].firstPath, "");
  // An index past the string table reads as an empty path, the same as kNoIndex, and does not fail
  // the load.
  EXPECT_EQ(layout.animations[2].secondPath, "");
  EXPECT_EQ(layout.extraValue, 42.0f);
}

TEST(UilbLayout, RefusesShortFilesAndOtherMagics) {
  const std::vector<std::uint8_t> good = WriteUilb(LayoutSpec()).bytes;
  std::vector<std::uint8_t> badMagic = good;
  badMagic[0] = 'X';
  // A file of 47 bytes is too short for the header, and it must give the same message as a wrong
  // magic.
  for (const auto& bytes : {std::vector<std::uint8_t>(good.begin(), good.begin() + 47), badMagic}) {
    EXPECT_EQ(LoadError(bytes), "not a UILB file");
  }
}

TEST(UilbLayout, RefusesTablesOutsideTheFileEvenWhenA32BitSumWraps) {
  struct Case {
    const char* what;
    std::uint64_t field;
    std::uint32_t value;
  };
  const std::vector<std::uint8_t> good = WriteUilb(LayoutSpec()).bytes;
  // The element table needs a lower offset to wrap usefully: three records of 100 bytes from
  // 0xFFFFFF00 end at 44 in 32 bits, which would look like a valid end. The five 8-byte string
  // entries from 0xFFFFFFF8 likewise end at 32.
  for (const Case& c : {Case{"string table", 40, 0xFFFFFFF8u}, Case{"name table", 36, 0xFFFFFFF8u},
                        Case{"data base", 44, 0xFFFFFFF0u}, Case{"element table", 20, 0xFFFFFF00u},
                        Case{"animation table", 24, 0xFFFFFFF0u}}) {
    std::vector<std::uint8_t> bytes = good;
    PatchU32(bytes, c.field, c.value);
    EXPECT_EQ(LoadError(bytes), "UILB tables out of range") << c.what;
  }
}

TEST(UilbLayout, RefusesAStringPastTheEnd) {
  const test::ui::UilbWritten w = WriteUilb(LayoutSpec());
  std::vector<std::uint8_t> bytes = w.bytes;
  // The string table itself stays in range, so the error must come from checking the entry at
  // index 3 and name the string, not the tables.
  PatchU32(bytes, w.stringTable + 8 * 3, 0xFFFFFFF0u);  // a maximum length that wraps
  EXPECT_EQ(LoadError(bytes), "UILB string out of range");
}

TEST(UilbLayout, KeepsOnlyListEntriesThatEndBeforeTheNameTable) {
  const test::ui::UilbWritten w = WriteUilb(LayoutSpec());
  // List entries take two bytes, so 4, 3, 2, 1 and 0 bytes of room keep 2, 1, 1, 0 and 0 entries.
  // The odd values show that half an entry is never read.
  for (const std::uint32_t room : {4u, 3u, 2u, 1u, 0u}) {
    std::vector<std::uint8_t> bytes = w.bytes;
    // Move the first element's two-entry list so that `room` bytes are left
    // before the name table.
    PatchU32(bytes, w.elementTable + 92, static_cast<std::uint32_t>(w.nameTable - room));
    UilbLayout layout;
    ASSERT_TRUE(layout.Load(ByteSpan(bytes)));
    EXPECT_EQ(layout.elements[0].animationNames.size(), room / 2) << room;
  }
  std::vector<std::uint8_t> bytes = w.bytes;
  // An offset at the very top of the 32-bit range must give an empty list, not one that appears to
  // end before the name table after wrapping.
  PatchU32(bytes, w.elementTable + 92, 0xFFFFFFFFu);
  UilbLayout layout;
  ASSERT_TRUE(layout.Load(ByteSpan(bytes)));
  EXPECT_TRUE(layout.elements[0].animationNames.empty());
}

TEST(UilbLayout, ExtraValueNeedsTheWholeBlock) {
  UilbSpec fixture = LayoutSpec();
  fixture.extraValue.reset();
  UilbLayout layout;
  ASSERT_TRUE(layout.Load(ByteSpan(WriteUilb(fixture).bytes)));
  EXPECT_EQ(layout.extraValue, 0.0f);

  std::vector<std::uint8_t> bytes = WriteUilb(LayoutSpec()).bytes;
  // The header field at 28 holds the block's offset. Moving it to 31 bytes before the end leaves
  // the block incomplete, and the value falls back to 0 without failing the load.
  PatchU32(bytes, 28, static_cast<std::uint32_t>(bytes.size() - 31));
  ASSERT_TRUE(layout.Load(ByteSpan(bytes)));
  EXPECT_EQ(layout.extraValue, 0.0f);
}

TEST(UilbLayout, FindsAnimationsByTheirLow48Bits) {
  UilbLayout layout;
  ASSERT_TRUE(layout.Load(ByteSpan(WriteUilb(LayoutSpec()).bytes)));
  // The extra high bits must not prevent a match. ASSERT is needed because the next check
  // dereferences the same lookup.
  ASSERT_NE(layout.FindAnimation(HashName48("close") | 0xABCD000000000000ULL), nullptr);
  EXPECT_EQ(layout.FindAnimation(HashName48("close"))->speed, 0.5f);
  EXPECT_EQ(layout.FindAnimation(HashName48("missing")), nullptr);
}

// Elements that all point at one long list would copy it once each.
TEST(UilbLayout, RefusesListsSharedBeyondTheFileSize) {
  UilbSpec fixture;
  fixture.names = {HashName48("a")};
  fixture.elements.assign(600, {kNoIndex, {0, 0, 0}, {}});
  // Only the first element gets a list, 60,000 bytes of two-byte indices, as much as the 600
  // element records together take.
  fixture.elements[0].animationNameIndices.assign(30000, 0);
  test::ui::UilbWritten w = WriteUilb(fixture);
  UilbLayout layout;
  // One use of the long list is accepted, so its length alone is not the reason for the refusal
  // below.
  ASSERT_TRUE(layout.Load(ByteSpan(w.bytes)));
  for (int i = 1; i < 600; ++i) {
    // The last 8 bytes of each 100-byte record, from +92, hold the list's offset and count.
    // Copying them makes every element claim all 30,000 names: 18,000,000 entries of 8 bytes each
    // once loaded.
    std::memcpy(w.bytes.data() + w.elementTable + 100 * i + 92, w.bytes.data() + w.elementTable + 92, 8);
  }
  EXPECT_EQ(LoadError(w.bytes), "UILB animation lists too large");
}

// String table entries may all name one long run of bytes, and elements and
// animations copy the string they name again: each of these is refused
// before the copies add up, while a few sharing the same string still read.
TEST(UilbLayout, RefusesStringsCopiedBeyondTheFileSize) {
  const std::string run(32768, 'A');
  enum class Sharing { TableEntries, Elements, Animations };
  struct Case {
    const char* what;
    Sharing sharing;
    int many;  // refused
    int few;   // still read
  };
  for (const Case& c : {Case{"table entries naming one run", Sharing::TableEntries, 2048, 20},
                        Case{"elements naming one model path", Sharing::Elements, 1000, 20},
                        Case{"animations naming one path twice", Sharing::Animations, 1000, 10}}) {
    for (const int count : {c.few, c.many}) {
      UilbSpec fixture;
      fixture.names = {HashName48("a")};
      fixture.strings = {run};
      const auto n = static_cast<std::size_t>(count);
      // Only this case needs its bytes patched after writing. Elements and animations can share
      // the run through string index 0 in the spec.
      if (c.sharing == Sharing::TableEntries) fixture.strings.resize(n, "x");
      if (c.sharing == Sharing::Elements) fixture.elements.assign(n, {0, {0, 0, 0}, {}});
      if (c.sharing == Sharing::Animations) fixture.animations.assign(n, {0, 0, 0, 1.0f});
      test::ui::UilbWritten w = WriteUilb(fixture);
      if (c.sharing == Sharing::TableEntries) {
        for (std::size_t i = 1; i < n; ++i) {
          std::memcpy(w.bytes.data() + w.stringTable + 8 * i, w.bytes.data() + w.stringTable, 8);
        }
      }
      UilbLayout layout;
      std::string error;
      const bool loaded = layout.Load(ByteSpan(w.bytes), &error);
      if (count == c.few) {
        ASSERT_TRUE(loaded) << c.what << ": " << error;
        // The table-entry case has neither elements nor animations, so for it a successful load is
        // the whole check. Looking at the last item shows that the final copy is complete too.
        if (!layout.elements.empty()) {
          EXPECT_EQ(layout.elements.back().modelPath, run) << c.what;
        }
        if (!layout.animations.empty()) {
          EXPECT_EQ(layout.animations.back().secondPath, run) << c.what;
        }
      } else {
        EXPECT_FALSE(loaded) << c.what;
        // All three ways of repeating a string must end in the same error, whichever step makes
        // the copies.
        EXPECT_EQ(error, "UILB strings too large for the file") << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace hv::ui
