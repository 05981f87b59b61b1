// The translated tables against their key sets, and the table generator's
// refusals, run on small data folders of its own format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/localize.h"
#include "text/text_tables.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// English keys that no table translates; Portuguese keeps the last seven.
const std::vector<std::string_view> kUntranslated = {
    "pc_note_enhanced_hdr_paper_white", "pc_hdr_ui_brightness", "pc_note_hdr_ui_brightness", "pc_hdr_grade_preset",
    "pc_hdr_original", "pc_hdr_look", "pc_note_hdr_grade_preset", "pc_hdr_wide_gamut", "pc_note_hdr_wide_gamut",
    "pc_hdr_menu_preview", "pc_note_hdr_menu_preview", "pc_hdr_sdr_brightness_disabled",
    "pc_note_hdr_sdr_brightness_disabled", "pc_hdr_sdr_eotf", "pc_note_hdr_sdr_eotf", "pc_motion_object",
    "pc_motion_full", "pc_ghost_strength", "pc_bloom_type", "pc_bloom_type_0", "pc_bloom_type_1",
    "pc_note_bloom_type", "pc_flare_type", "pc_flare_type_0", "pc_flare_type_1", "pc_note_flare_type",
    "pc_lut_sampling", "pc_lut_sampling_0", "pc_lut_sampling_1", "pc_note_lut_sampling", "pc_post_sampling",
    "pc_post_sampling_0", "pc_post_sampling_1", "pc_note_post_sampling", "pc_sharpening_type",
    "pc_sharpening_type_0", "pc_sharpening_type_1", "pc_note_sharpening_type", "pc_bloom_strength",
    "pc_flare_strength", "pc_note_flare_strength", "pc_grain_original", "pc_grain_perceptual",
    "pc_rendering_pipeline", "pc_pipeline_original", "pc_pipeline_enhanced", "pc_note_rendering_pipeline",
    "pc_note_android_hdr", "pc_note_android_display", "pc_note_android_resolution", "pc_fast_walk",
    "pc_note_fast_walk", "pc_phone_microphone", "pc_microphone_enabled", "pc_note_microphone_enabled",
    "pc_mic_disabled", "pc_mic_permission_pending", "pc_mic_permission_denied", "pc_mic_st_permission"};
// The expected size below adds 7 for these, which holds only while none of them is an English key
// that stays in the set.
const std::vector<std::string_view> kAddedLanguageNames = {
    "op_sub_turkish", "op_sub_chinese", "op_sub_arabic", "op_sub_russian",
    "op_sub_ukrainian", "op_sub_czech", "op_sub_polish"};
// Tables from index 7 on may hold these 18 keys as well; a lower index may not. The literal 18 in
// the size check has to change with this list.
const std::vector<std::string_view> kConsoleOptionKeys = {
    "op_options", "op_back", "op_brightness_setting", "op_britness_tip", "op_subtitles_setting", "op_sub_none",
    "op_sub_english", "op_sub_french", "op_sub_german", "op_sub_spanish", "op_sub_japanese", "op_sub_itlian",
    "op_sub_portuguese", "op_camera_setting", "op_camera_y_axis", "op_camera_x_axis", "op_camera_normal",
    "op_camera_reversed"};
constexpr int kPortuguese = 6;

// Works by subtraction: the untranslated keys are collected first, the English keys not among them
// are kept, and then the extra lists are added. The language is the index used for
// text::kTranslations.
std::set<std::string_view> KeySet(int language) {
  std::set<std::string_view> left(kUntranslated.begin(), kUntranslated.end());
  if (language == kPortuguese) {
    // The exemption runs from this key to the end of the list, so order matters: a key appended to
    // kUntranslated becomes allowed in Portuguese, one inserted before this key does not.
    for (auto it = std::find(kUntranslated.begin(), kUntranslated.end(), "pc_phone_microphone");
         it != kUntranslated.end(); ++it) {
      left.erase(*it);
    }
  }
  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < text::kEnglish.count; ++i) {
    if (!left.contains(text::kEnglish.rows[i].key)) keys.insert(text::kEnglish.rows[i].key);
  }
  keys.insert(kAddedLanguageNames.begin(), kAddedLanguageNames.end());
  if (language >= 7) keys.insert(kConsoleOptionKeys.begin(), kConsoleOptionKeys.end());
  return keys;
}

TEST(TranslationSets, EveryRowBelongsToItsLanguagesKeySet) {
  ASSERT_EQ(kUntranslated.size(), 59u);
  // Every listed key is an English key.
  for (std::string_view key : kUntranslated) EXPECT_NE(text::FindRow(text::kEnglish, key), nullptr) << key;
  const std::size_t english = text::kEnglish.count;
  for (int language = 1; language < kLanguageCount; ++language) {
    SCOPED_TRACE(language);
    const std::set<std::string_view> keys = KeySet(language);
    // The sizes follow from the English table.
    const std::size_t expected = english - 59 + 7 + (language == kPortuguese ? 7 : 0) + (language >= 7 ? 18 : 0);
    // With N English keys, Portuguese comes to N - 59 + 7 + 7 = N - 45, a language from 7 on to N
    // - 59 + 7 + 18 = N - 34, and the rest to N - 52. An equal size also shows that the added
    // lists repeat no key already in the set.
    EXPECT_EQ(keys.size(), expected);
    const text::Table& table = text::kTranslations[language];
    // A row outside the set fails here, but a key of the set without a row does not, so a table
    // may be incomplete.
    for (std::size_t i = 0; i < table.count; ++i) {
      EXPECT_TRUE(keys.contains(table.rows[i].key)) << table.rows[i].key;
      EXPECT_FALSE(table.rows[i].text.empty()) << table.rows[i].key;
    }
    for (std::string_view key : kAddedLanguageNames) EXPECT_FALSE(TranslatedText(key, language).empty()) << key;
    // This key stands before pc_phone_microphone in kUntranslated, so Portuguese lacks it too.
    EXPECT_TRUE(TranslatedText("pc_fast_walk", language).empty());
    if (language < 7) {
      EXPECT_TRUE(TranslatedText("op_options", language).empty());
    }
    if (language != kPortuguese) {
      EXPECT_TRUE(TranslatedText("pc_microphone_enabled", language).empty());
    }
  }
}

// The generator on a data folder of its own, writing into the folder.
class TextTableGenerator : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // generator starts. A second write under the same name replaces the first.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // The script path is relative, which is why the working directory is the source folder; data and
  // output stay in the scratch folder.
  test::RunResult Run(std::vector<std::string> extra = {}) {
    test::RunOptions options;
    options.workDir = HV_SOURCE_DIR;
    options.program = "/usr/bin/python3";
    std::vector<std::string> args = {"scripts/gen_text_tables.py", "--data", dir.path().string(), "--output",
                                     (dir / "out.cpp").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunProgram(args, options);
  }
  // Two of these four keys, pc_fast_walk and pc_microphone_enabled, are in kUntranslated. French
  // may therefore hold two of them and Portuguese three, which the --missing test counts on.
  void SetUp() override {
    Write("en.txt",
          "pc_rendering_api\tRendering API\npc_fast_walk\tFast walk\npc_microphone_enabled\tMicrophone\n"
          "pc_note_render_size\t{1} rendered, {2} shown.\n");
  }
  test::ScratchDir dir;
};

TEST_F(TextTableGenerator, RefusesKeysOutsideTheLanguagesSet) {
  // The same row can be right in one file and refused in another: pc_microphone_enabled passes in
  // pt.txt and fails in fr.txt, op_options passes in tr.txt and fails in de.txt.
  const struct {
    const char* file;
    const char* row;
    bool accepted;
  } cases[] = {
      {"fr.txt", "pc_rendering_api\tAPI", true},
      {"fr.txt", "op_sub_polish\tPolski", true},
      {"fr.txt", "pc_fast_walk\tx", false},
      {"pt.txt", "pc_fast_walk\tx", false},
      {"fr.txt", "pc_microphone_enabled\tx", false},
      {"pt.txt", "pc_microphone_enabled\tx", true},
      {"de.txt", "op_options\tx", false},
      {"pt.txt", "op_options\tx", false},
      {"tr.txt", "op_options\tx", true},
      {"pl.txt", "op_camera_reversed\tx", true},
      {"pl.txt", "op_camera_upside_down\tx", false},
      {"pl.txt", "pc_not_english\tx", false},
      {"fr.txt", "pc_rendering_api\t", false},
      {"fr.txt", "pc_note_render_size\t{1} / {2}", true},
      {"fr.txt", "pc_note_render_size\t{1}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.row);
    // A refused row left from an earlier case would fail the later ones too, so the folder holds
    // one translated table at a time.
    for (const char* f : {"fr.txt", "pt.txt", "de.txt", "tr.txt", "pl.txt"}) std::filesystem::remove(dir / f);
    Write(c.file, std::string(c.row) + "\n");
    const test::RunResult r = Run();
    EXPECT_EQ(r.exitCode == 0, c.accepted) << r.out << r.err;
    if (!c.accepted) {
      EXPECT_THAT(r.err, HasSubstr(c.file));
    }
  }
}

// A translation keeps every placeholder of the English text, in any order:
// the counted "{}", the numbered ones and the named ones the game fills
// ("{accept}", "{kb}" ... "{/kb}"); one lost or renamed would show a raw
// token or drop the number.
TEST_F(TextTableGenerator, KeepsEveryPlaceholder) {
  // Replaces the English table from SetUp. None of these keys is in kUntranslated, so French may
  // hold them and a refusal comes from the placeholders.
  Write("en.txt",
        "pc_survival_wave\tWave {}\npc_loop_start_hint\t{accept} starts, {back} goes back\n"
        "pc_survival_pickup_pipe\tPick up {kb}with the mouse{/kb}\n");
  const struct {
    const char* row;
    bool accepted;
  } cases[] = {
      {"pc_survival_wave\tVague {}", true},
      {"pc_survival_wave\tVague", false},
      {"pc_loop_start_hint\t{back} revient, {accept} commence", true},
      {"pc_loop_start_hint\t{accepter} commence, {back} revient", false},
      {"pc_survival_pickup_pipe\tRamasser {kb}avec la souris{/kb}", true},
      {"pc_survival_pickup_pipe\tRamasser {kb}avec la souris", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Write("fr.txt", std::string(c.row) + "\n");
    const test::RunResult r = Run();
    EXPECT_EQ(r.exitCode == 0, c.accepted) << r.out << r.err;
    if (!c.accepted) {
      EXPECT_THAT(r.err, HasSubstr("fr.txt"));
    }
  }
}

TEST_F(TextTableGenerator, ListsTheKeysATableLacks) {
  Write("fr.txt", "pc_rendering_api\tAPI\n");
  const test::RunResult r = Run({"--missing"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // French may hold 2 English keys and the 7 language names, 9 in all; one is translated, so 8 are
  // listed, the English ones first. Portuguese adds pc_microphone_enabled for 10, and Turkish the
  // 18 console option keys for 27. A language without a file counts as wholly untranslated.
  EXPECT_THAT(r.out, HasSubstr("fr: 8 of 9 keys not translated\n  pc_note_render_size\n  op_sub_turkish\n"));
  EXPECT_THAT(r.out, HasSubstr("pt: 10 of 10 keys not translated\n  pc_rendering_api\n  pc_microphone_enabled\n"));
  EXPECT_THAT(r.out, HasSubstr("tr: 27 of 27 keys not translated\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("pc_fast_walk")));
  // Listing writes nothing.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));
}

}  // namespace
}  // namespace hv
