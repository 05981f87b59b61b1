// The Archive's text builders: titles through a small text table of the
// test's own, the detail lines, hints, file stems, the voice entries' preview
// models and the thumbnail capture's waits and script.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/extras/archive_keys.h"
#include "text/localize.h"

namespace hv::game {
namespace {

// An unknown id records a failure but doesn't stop the test: the caller gets an empty entry
// instead of a null dereference, and the comparisons after it still run. The empty entry is static
// because the function returns a reference, which must stay valid after the call.
const ArchiveEntry& Entry(std::string_view id) {
  const ArchiveEntry* entry = FindArchiveEntry(id);
  EXPECT_NE(entry, nullptr) << id;
  static const ArchiveEntry kNone{};
  return entry != nullptr ? *entry : kNone;
}

// The test's texts: English (0) and one translation (2); any other key
// comes back as itself, as the program's lookup does.
std::string_view Texts(std::string_view key, int language) {
  struct Row {
    std::string_view key;
    int language;
    std::string_view text;
  };
  static constexpr Row kRows[] = {
      {"pc_archive_sub_de", 0, "German verse {1}"},
      {"pc_archive_sub_de", 2, "Deutscher Vers {1}"},
      {"pc_loop_f050b", 0, "Loop 8: the photo"},
      {"pc_loop_", 0, "Loop {1}"},
      {"two", 0, "{1"},
      {"twice", 0, "{1} of {1}"},
      {"plain", 0, "No number"},
      {"pc_loop_plain", 0, "Loop {1} as it is"},
  };
  // The exact language is tried over the whole table before English is considered, so row order
  // doesn't matter. "pc_archive_sub_de" in language 2 gives the German text, while "plain" in
  // language 2 would fall through to its English row.
  for (const Row& r : kRows)
    if (r.key == key && r.language == language) return r.text;
  for (const Row& r : kRows)
    if (r.key == key && r.language == 0) return r.text;
  // This hands back the caller's own view, so the result lives only as long as the key's
  // characters do; the table's rows are static and have no such limit.
  return key;
}

// Sets just what a title is built from. The fields left out keep their defaults, so a case depends
// on no entry of the real table.
ArchiveEntry Titled(std::string_view titleKey, std::int64_t number) {
  return ArchiveEntry{.id = "test", .titleKey = titleKey, .number = number};
}

TEST(ArchiveLabels, NumbersGoIntoTheTitle) {
  // The number shown comes from the entry and not from the digits of its id: "sub03" is verse 1
  // and "sub04" verse 2, both through the same text row.
  EXPECT_EQ(ArchiveEntryLabel(Entry("sub03"), 0, &Texts), "German verse 1");
  EXPECT_EQ(ArchiveEntryLabel(Entry("sub04"), 0, &Texts), "German verse 2");
  EXPECT_EQ(ArchiveEntryLabel(Entry("sub03"), 2, &Texts), "Deutscher Vers 1");
  const struct {
    std::string_view titleKey;
    std::int64_t number;
    std::string_view label;
  } cases[] = {
      // Loop browser titles: " (n)" after the text, nothing for 0 or less;
      // their "{1}" stays.
      {"pc_loop_f050b", 2, "Loop 8: the photo (2)"},
      {"pc_loop_f050b", 0, "Loop 8: the photo"},
      {"pc_loop_f050b", -3, "Loop 8: the photo"},
      {"pc_loop_plain", 4, "Loop {1} as it is (4)"},
      {"pc_loop_", 5, "Loop {1} (5)"},
      // Other titles: the first "{1}" becomes the number, 0 included.
      {"twice", 0, "0 of {1}"},
      {"twice", 12, "12 of {1}"},
      {"plain", 3, "No number"},
      {"two", 9, "{1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titleKey);
    EXPECT_EQ(ArchiveEntryLabel(Titled(c.titleKey, c.number), 0, &Texts), c.label);
  }
}

TEST(ArchiveLabels, TheProgramsTextsAreTheDefault) {
  // Leaving out the lookup must give the same title as passing hv::Localize.
  EXPECT_EQ(ArchiveEntryLabel(Entry("sub03"), 0), ArchiveEntryLabel(Entry("sub03"), 0, &hv::Localize));
  // The real text's wording is left open: the title must contain the digit 2 and no leftover
  // placeholder, so the text can be reworded without breaking this test.
  const std::string label = ArchiveEntryLabel(Entry("riddle_2"), 0);
  EXPECT_NE(label.find('2'), std::string::npos) << label;
  EXPECT_EQ(label.find("{1}"), std::string::npos) << label;
}

TEST(ArchiveDetails, EachKindsSecondLine) {
  const struct {
    std::string_view id;
    std::string_view detail;
  } cases[] = {
      {"sub01", "text_sub01_alp"},
      {"crash_3", "qorv_bug_4"},
      {"noise_normal", "Noise_00007_nrm"},
      {"radio_news", "Play_radio_f010 / tria1000_101010"},
      {"sermon", "Play_radio_religion_01"},
      {"bag", "pab / TRIA1000_111010_0_mib"},
      {"photo_gap", "qorvsb_labl001_mapc008"},
      {"photo_complete", "qorvsb_labl001 / hv14_hallway"},
      {"door", "gc_p00_010 / f010"},
      {"nerith_catch", "gc_p07_030 / f040"},
      {"nerith_stand", "Ocho / OchoStop"},
      {"roach", "coc0_main0_def"},
      {"coffee_nerith", "nerith_date / Game+ 4"},
      {"music_startroom", "Play_bg_startroom01 / media 584815259"},
      {"music_1a95368d", "event 1A95368D / media 356893170"},
      {"music_ending", "gc_p06_010_final"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ArchiveEntryDetail(Entry(c.id)), c.detail);
  }
}

// These entries are built by hand to reach source forms one at a time. A "media:" source keeps its
// id as "media 7"; the others are cut down to a file stem, so "stream:/a/b/track.fsm" becomes
// "track".
TEST(ArchiveDetails, MusicSourcesAtTheirEdges) {
  const struct {
    std::string_view asset, variant, detail;
  } cases[] = {
      {"media:", "", ""},                        // "media:" alone has no id: the stem of nothing
      {"media:7", "", "media 7"},
      {"media:7", "media 7", "media 7"},         // a variant equal to the source is not repeated
      {"stream:/a/b/track.fsm", "", "track"},
      {"stream:/a/b/track.fsm", "Play_x", "Play_x / track"},
      {"/a/b/track.fsm", "", "track"},           // no ":": the whole asset's stem
      {"odd:x:y/z.w", "", "z"},                  // after the first ":" only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    const ArchiveEntry music{.id = "m", .kind = ArchiveKind::Music, .asset = c.asset, .variant = c.variant};
    EXPECT_EQ(ArchiveEntryDetail(music), c.detail);
  }
  // With no variant the asset stands alone, without a dangling " / ".
  const ArchiveEntry voice{.id = "v", .kind = ArchiveKind::Voice, .asset = "Play_x"};
  EXPECT_EQ(ArchiveEntryDetail(voice), "Play_x");
  // The order differs by kind: a model puts its asset before the variant, whereas the music cases
  // above put the variant first, as in "Play_x / track".
  const ArchiveEntry model{.id = "m", .kind = ArchiveKind::Model, .asset = "Bag", .variant = "BagTalk"};
  EXPECT_EQ(ArchiveEntryDetail(model), "Bag / BagTalk");
}

TEST(ArchiveFileStems, AfterTheLastSlashUpToTheLastDot) {
  EXPECT_EQ(ArchiveFileStem(Entry("noise_normal").asset), "Noise_00007_nrm");
  // The slash is handled before the dot: "a/b.c.d" is first cut to "b.c.d", then to "b.c". In
  // "/.hidden" the last dot is the first character left, so nothing remains.
  const struct {
    std::string_view path, stem;
  } cases[] = {
      {"plain", "plain"},             // neither "/" nor "."
      {"a/b.c.d", "b.c"},
      {"a.b/c", "c"},                 // a dot before the last slash does not count
      {"dir/", ""},
      {"/.hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveFileStem(c.path), c.stem) << c.path;
}

TEST(ArchiveHints, KeyThenArgumentsAboveZero) {
  EXPECT_EQ(ArchiveEntryHint(Entry("coffee_nerith")), "pc_note_archive_locked");
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows;
  // "\x1f14" would be read as one oversized character. The byte 0x1f separates the key from each
  // argument.
  EXPECT_EQ(ArchiveEntryHint(Entry("crash_1")), "pc_note_archive_hint_crash\x1f" "14");
  EXPECT_EQ(ArchiveEntryHint(Entry("radio_06")), "pc_note_archive_hint_radio_wait\x1f" "7\x1f" "8");
  EXPECT_EQ(ArchiveEntryHint(Entry("door")), "pc_note_archive_hint_every_door");
  // Only arguments above 0 are used, in order.
  ArchiveEntry own{.id = "own", .hintKey = "k", .hintArgs = {0, 3}};
  EXPECT_EQ(ArchiveEntryHint(own), "k\x1f" "3");
  own.hintArgs = {-1, 0};
  EXPECT_EQ(ArchiveEntryHint(own), "k");
}

TEST(ArchivePreviews, VoiceEntriesShowTheirSource) {
  const struct {
    std::string_view id, model;
  } cases[] = {
      {"radio_news", "radio"},   {"sermon", "radio"},           {"riddle_1", "radio"},
      {"phone", "phone_model"},  {"peephole_voice", "peephole_mask"},
      {"fetus_1", "baby"},       {"fetus_2", "baby"},           {"bag", "bag_model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ArchivePreviewModel(Entry(c.id)), c.model);
    // Each is the id of another entry.
    EXPECT_NE(FindArchiveEntry(c.model), nullptr);
  }
  // Covers the whole table, so a newly added entry of another kind is checked too.
  for (const ArchiveEntry& e : ArchiveEntries()) {
    if (e.kind == ArchiveKind::Voice || e.kind == ArchiveKind::BagVoice) continue;
    EXPECT_EQ(ArchivePreviewModel(e), "") << e.id;
  }
  // The prefixes at their lengths; case matters; the first match wins.
  const struct {
    ArchiveKind kind;
    std::string_view asset, model;
  } assets[] = {
      {ArchiveKind::Voice, "Play_radio", "radio"},
      {ArchiveKind::Voice, "Play_radi", ""},
      {ArchiveKind::Voice, "Play_tel", "phone_model"},
      {ArchiveKind::Voice, "Play_te", ""},
      {ArchiveKind::Voice, "Play_Peephole", "peephole_mask"},
      {ArchiveKind::Voice, "Play_peephole", ""},
      {ArchiveKind::Voice, "Play_voice_baby", "baby"},
      {ArchiveKind::Voice, "Play_voice_bab", ""},
      {ArchiveKind::Voice, "Play_other_event", ""},
      {ArchiveKind::Voice, "", ""},
      {ArchiveKind::BagVoice, "Play_tel_x", "phone_model"},
      {ArchiveKind::BagVoice, "", "bag_model"},
      {ArchiveKind::Music, "Play_radio", ""},
  };
  for (const auto& c : assets) {
    SCOPED_TRACE(c.asset);
    const ArchiveEntry e{.id = "made", .kind = c.kind, .asset = c.asset};
    EXPECT_EQ(ArchivePreviewModel(e), c.model);
  }
}

TEST(ArchiveCapture, FramesToWaitByKindAndId) {
  const struct {
    std::string_view id;
    int frames;
  } cases[] = {
      {"preface", 420},      {"awakening", 420},           {"teaser", 60},           {"ending", 600},
      {"nerith_catch", 200}, {"nerith_bathroom_walk", 900}, {"nerith_backwards", 900}, {"door", 150},
      {"sub01", 150},        {"music_f110", 150},           {"coffee_nerith", 150},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveCaptureFrames(Entry(c.id)), c.frames) << c.id;
  // The kind is decided before the id: every model waits 30 frames, even one called "ending", an
  // id that otherwise waits 600.
  for (const ArchiveEntry& e : ArchiveEntries()) {
    if (e.kind == ArchiveKind::Model) {
      EXPECT_EQ(ArchiveCaptureFrames(e), 30) << e.id;
    }
  }
  // By id alone: a model of a named id waits as a model.
  EXPECT_EQ(ArchiveCaptureFrames(ArchiveEntry{.id = "ending", .kind = ArchiveKind::Model}), 30);
}

TEST(ArchiveCapture, TheThumbnailScriptOfOneEntry) {
  // The entry's id and the shot's name are separate inputs, "door" and "archive_door" here. The
  // 150 is the entry's own wait from ArchiveCaptureFrames; the whole script is compared, so line
  // order and the final newline count.
  EXPECT_EQ(ArchiveCaptureScript(Entry("door"), "archive_door"),
            "20 sarchive door\n"
            "20 sarchiveshown 3600\n"
            "20 swait 150\n"
            "20 sshot archive_door\n"
            "20 swait 2\n"
            "20 sarchive -\n"
            "20 sarchived\n"
            "20 swait 5\n");
  // Only the wait is checked here, to show that it changes with the entry. The newline in the
  // search text keeps a longer number such as 300 from matching.
  EXPECT_NE(ArchiveCaptureScript(Entry("lamp"), "lamp").find("20 swait 30\n"), std::string::npos);
}

}  // namespace
}  // namespace hv::game
