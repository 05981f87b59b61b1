// The loop-browser previews' and museum thumbnails' capture scripts. The
// loop script's golden text was written from the route table as the
// loop-browser's capture is described, independently of the code's table.
#include "tools/capture/capture_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/extras/archive_keys.h"
#include "support/common/scratch.h"

namespace hv::capture {
namespace {
namespace fs = std::filesystem;

// Compares generated capture scripts with expected command text, line by line or as a whole, and
// checks which pictures a folder still lacks. Scripts are built from plain path strings such as
// "/p", while the missing-picture tests put small files into scratch folders. Most script tests
// pass a short list of entries, so that the position of a line in the split text is known in
// advance. The first and last lines frame a script once, and the lines between them belong to the
// entries in list order.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<int> AllEntries() {
  std::vector<int> all;
  for (int n = 0; n < kLoopPreviewEntries; ++n) all.push_back(n);
  return all;
}

// Compares whole lines, so "20 sat f050 2" is not found inside a longer command.
bool Has(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LoopPreviewScript, AllEighteenEntriesAreTheGoldenText) {
  const std::string golden =
      test::ReadFileText(fs::path(HV_SOURCE_DIR) / "tests/fixtures/capture/loop_previews_script.txt");
  // The folder is part of the text in the fixture, so it has to be spelled exactly as it was
  // there.
  EXPECT_EQ(BuildLoopPreviewScript(AllEntries(), "/captures/loop"), golden);
}

TEST(LoopPreviewScript, TheEndingAloneIsSixteenLines) {
  // Entry 16 alone gives the opening sstep, fourteen lines of its own and the closing squit. The
  // rate goes down to 1 for the stepping and back to 20 before the shot.
  const std::vector<int> entries = {16};
  EXPECT_EQ(Lines(BuildLoopPreviewScript(entries, "/p")),
            (std::vector<std::string>{"20 sstep 15", "20 sloop 16", "20 sbrowsed", "20 srate 1", "20 sstep 28",
                                      "20 sdframe gc_p06_010_final 5760", "20 sfade 600", "20 srate 20",
                                      "20 sshot /p/loop-16.png", "20 swait 2", "20 sphoto 0", "20 szoom 0",
                                      "20 srate 20", "20 swait 2", "20 scamera off", "20 squit"}));
}

// Entries 0, 16 and 17 are reached by the pick alone; the hallway's loops
// walk back through the browser and are checked before their picture.
TEST(LoopPreviewScript, HallwayLoopsAreLedInAndCheckedTheOthersOnlyBrowsed) {
  const std::vector<std::string> lead = {"20 sstep 20",  "20 sstep 15",          "20 swait 5",  "20 sfree",
                                         "20 goto 0 0 12.5 900", "20 swait 10", "20 sfree",
                                         "20 sbrowsed 900", "20 sstep 15", "20 swait 5", "20 sfree",
                                         "20 sanchor"};
  // Indexed by entry number. f050 stands at 7 and 8 because two entries share that floor and
  // differ in the number after it: 7 expects "20 sat f050 1" and 8 expects "20 sat f050 2".
  const char* floors[] = {"f000", "f010", "f005", "f020", "f030", "f040", "f060", "f050", "f050",
                          "f070", "f080", "f090", "f100", "f110", "f120", "f160", "ending", "street"};
  for (int n = 0; n < kLoopPreviewEntries; ++n) {
    SCOPED_TRACE(n);
    // One entry per script puts its sloop at index 1, right after the opening sstep, and its
    // twelve lead lines at 2 to 13.
    const std::vector<int> entries = {n};
    const std::vector<std::string> lines = Lines(BuildLoopPreviewScript(entries, "/p"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "20 sloop " + std::to_string(n));
    const bool hallway = n >= 1 && n <= 15;
    if (hallway) {
      EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 14), lead);
      const std::string at = std::string("20 sat ") + floors[n] + (n == 8 ? " 2" : " 1");
      // The fade and the check come right before the shot.
      const auto shot = std::find(lines.begin(), lines.end(), "20 sshot /p/loop-" + std::to_string(n) + ".png");
      // An ASSERT, because the two lines below step back from this iterator and must not do so
      // from the end of a list without the shot.
      ASSERT_NE(shot, lines.end());
      EXPECT_EQ(*(shot - 2), "20 sfade 120");
      EXPECT_EQ(*(shot - 1), at);
    } else {
      EXPECT_EQ(lines[2], "20 sbrowsed");
      EXPECT_FALSE(Has(lines, "20 sfade 120"));
      // Entry 0's route checks its own place; no check is added.
      std::size_t checks = 0;
      // rfind with position 0 looks at the start of the line alone, which makes it a prefix test.
      // The space after "sat" keeps longer command names out of the count.
      for (const std::string& line : lines) checks += line.rfind("20 sat ", 0) == 0 ? 1 : 0;
      EXPECT_EQ(checks, n == 0 ? 1u : 0u);
    }
  }
  const std::vector<int> eight = {8};
  EXPECT_TRUE(Has(Lines(BuildLoopPreviewScript(eight, "/p")), "20 sat f050 2"));
}

#ifdef _WIN32
TEST(LoopPreviewScript, ShotPathsUseForwardSlashesOnly) {
  const std::vector<int> entries = {3, 17};
  const std::string script = BuildLoopPreviewScript(entries, "C:\\Users\\p\\loop previews");
  EXPECT_NE(script.find("20 sshot C:/Users/p/loop previews/loop-3.png\n"), std::string::npos) << script;
  EXPECT_NE(script.find("20 sshot C:/Users/p/loop previews/loop-17.png\n"), std::string::npos) << script;
  EXPECT_EQ(script.find('\\'), std::string::npos);
  // The letter U+0160 is the two bytes C5 A0 in UTF-8. Paths are wide strings on this platform, so
  // the script text has to be converted and not taken byte by byte.
  EXPECT_EQ(ScriptPath(fs::path(u8"/tmp/\u0160") / "a.png"), "/tmp/\xC5\xA0/a.png");
}
#else
// A backslash is a character of a name here: turned into '/', the shot would
// go into a folder that is not the capture folder.
TEST(LoopPreviewScript, ShotPathsAreTheFoldersOwnUtf8) {
  const std::vector<int> entries = {3, 17};
  const std::string script = BuildLoopPreviewScript(entries, "/home/p/loop\\previews");
  EXPECT_NE(script.find("20 sshot /home/p/loop\\previews/loop-3.png\n"), std::string::npos) << script;
  EXPECT_NE(script.find("20 sshot /home/p/loop\\previews/loop-17.png\n"), std::string::npos) << script;
  // U+0160 comes out as its UTF-8 bytes C5 A0, unchanged from the path.
  EXPECT_EQ(ScriptPath(fs::path(u8"/tmp/\u0160") / "a.png"), "/tmp/\xC5\xA0/a.png");
}
#endif

TEST(LoopPreviewScript, AFolderWithACommandEndDoesNotFit) {
  struct Case {
    const char* folder;
    bool fits;
  };
  // Spaces and bytes above ASCII are accepted. A ';', a line feed or a carriage return is refused
  // wherever it stands, including at the very end of the path.
  const Case cases[] = {{"/home/p/loop previews", true}, {"/home/J\xc3\xbcrgen/hv", true}, {"/home/p;q/hv", false},
                        {"/home/p/hv;", false},          {"/home/p\nq/hv", false},         {"/home/p\rq", false}};
  for (const Case& c : cases) EXPECT_EQ(ScriptFolderFits(c.folder), c.fits) << c.folder;
}

TEST(LoopPreviewScript, AnEmptyListStepsInAndQuits) {
  EXPECT_EQ(BuildLoopPreviewScript({}, "/p"), "20 sstep 15\n20 squit\n");
}

TEST(LoopPreviews, MissingPicturesAreListedInOrder) {
  test::ScratchDir dir;
  // An empty folder lacks every picture, so the full list is expected, in ascending order.
  EXPECT_EQ(MissingLoopPreviews(dir.path()), AllEntries());
  for (int n = 0; n < kLoopPreviewEntries; ++n) {
    // Leaves gaps at 4 and 11, two places apart in the middle, so that neither a count nor a first
    // gap would be enough.
    if (n != 4 && n != 11) test::WriteFileText(dir / LoopPreviewName(n), "png");
  }
  EXPECT_EQ(MissingLoopPreviews(dir.path()), (std::vector<int>{4, 11}));
}

// Finds a preview entry by id; the result is null when none matches, so the caller asserts on it
// before use.
const game::ArchiveEntry* Museum(std::string_view id) {
  for (const game::ArchiveEntry* entry : MuseumPreviewEntries()) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

TEST(MuseumPreviewScript, AnEmptyListStepsInWaitsAndQuits) {
  EXPECT_EQ(BuildMuseumPreviewScript("/m", {}), "20 sstep 15\n20 swait 30\n20 squit\n");
}

TEST(MuseumPreviewScript, EachEntryHasItsEightLinesInOrder) {
  const game::ArchiveEntry* preface = Museum("preface");
  ASSERT_NE(preface, nullptr);
  // Takes the first model in the table instead of naming one, so the test does not depend on a
  // particular model's id.
  const game::ArchiveEntry* model = nullptr;
  for (const game::ArchiveEntry* entry : MuseumPreviewEntries()) {
    if (entry->kind == game::ArchiveKind::Model) {
      model = entry;
      break;
    }
  }
  ASSERT_NE(model, nullptr);
  const std::vector<const game::ArchiveEntry*> entries = {preface, model};
  const std::string id(model->id);
  // Two framing lines, eight for each entry and the squit make nineteen. The entries differ in the
  // wait before the shot: 420 for the preface, 30 for the model.
  EXPECT_EQ(Lines(BuildMuseumPreviewScript("/m", entries)),
            (std::vector<std::string>{"20 sstep 15", "20 swait 30", "20 sarchive preface", "20 sarchiveshown 3600",
                                      "20 swait 420", "20 sshot /m/preface.png", "20 swait 2", "20 sarchive -",
                                      "20 sarchived", "20 swait 5", "20 sarchive " + id, "20 sarchiveshown 3600",
                                      "20 swait 30", "20 sshot /m/" + id + ".png", "20 swait 2", "20 sarchive -",
                                      "20 sarchived", "20 swait 5", "20 squit"}));
}

// A model waits 30 frames whatever its id: an entry of kind 7 named like a
// long cutscene too.
TEST(MuseumPreviewScript, AModelWaitsThirtyFramesWhateverItsId) {
  // The list holds pointers, so this local entry must outlive each script built from it.
  const game::ArchiveEntry named{.id = "nerith_backwards", .kind = game::ArchiveKind::Model};
  const std::vector<const game::ArchiveEntry*> entries = {&named};
  EXPECT_TRUE(Has(Lines(BuildMuseumPreviewScript("/m", entries)), "20 swait 30"));
  // Rules out a wait picked by the id: the kind has to be looked at first.
  EXPECT_FALSE(Has(Lines(BuildMuseumPreviewScript("/m", entries)), "20 swait 900"));
}

TEST(MuseumPreviews, TheEntriesAreTheCutscenesAndModelsInTableOrder) {
  std::vector<const game::ArchiveEntry*> expected;
  // Bound by reference because addresses are collected: a copy would give the address of the loop
  // variable and not of the table's entry.
  for (const game::ArchiveEntry& entry : game::ArchiveEntries()) {
    if (entry.kind == game::ArchiveKind::Demo || entry.kind == game::ArchiveKind::Model) expected.push_back(&entry);
  }
  ASSERT_FALSE(expected.empty());
  // Compares pointers, so the function must return the table's own entries in the same order, not
  // equal copies.
  EXPECT_EQ(MuseumPreviewEntries(), expected);
  EXPECT_EQ(static_cast<int>(game::ArchiveKind::Demo), 6);
  EXPECT_EQ(static_cast<int>(game::ArchiveKind::Model), 7);

  test::ScratchDir dir;
  EXPECT_EQ(MissingMuseumPreviews(dir.path()), expected);
  for (const game::ArchiveEntry* entry : expected) test::WriteFileText(dir / (std::string(entry->id) + ".png"), "png");
  EXPECT_TRUE(MissingMuseumPreviews(dir.path()).empty());
  // Removing one picture from a complete folder must bring back exactly that entry, so the folder
  // is looked at anew on each call.
  fs::remove(dir / (std::string(expected.back()->id) + ".png"));
  EXPECT_EQ(MissingMuseumPreviews(dir.path()), std::vector<const game::ArchiveEntry*>{expected.back()});
}

}  // namespace
}  // namespace hv::capture
