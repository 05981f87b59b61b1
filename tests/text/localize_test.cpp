/*
 * Checks the path from a text key to the text on screen: lookup in the English and translated
 * tables, fallback to English or to the key itself, and the filling of numbered placeholders.
 * Arguments arrive either packed into one string behind separators or as a list, and both ways
 * must leave placeholders inside an argument untouched. The last tests look beyond the functions:
 * one scans the program's sources for keys without English text, the other runs the table
 * generator in its checking mode. Both need the source tree at run time.
 */
#include "text/localize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "text/text_tables.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using namespace std::string_literals;

// Joins the parts without calling PackedMessage, so the cases built with it test LocalizeFormatted
// on its own. The flag, rather than a test for empty output, decides on the separator: an empty
// first part must still be followed by one, as in the case with an empty key and the argument "a".
std::string Packed(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out += kMessageSeparator;
    out += p;
    first = false;
  }
  return out;
}

TEST(Localize, EnglishTextsTheSpecifiedRowsCarry) {
  // Localize only looks texts up: placeholders such as {1} and markup such as {kb} come back
  // unfilled, exactly as the row holds them.
  const struct {
    const char* key;
    const char* text;
  } rows[] = {
      {"pc_note_enhanced_hdr_paper_white",
       "How bright the game's white is, in nits. 200 suits most rooms; raise it in daylight. Use HDR UI brightness to "
       "adjust menus and subtitles separately."},
      {"pc_note_render_size", "{1} rendered, {2} shown."},
      {"pc_rendering_api", "Rendering API"},
      {"pc_hdr_preview", "Preview over the game"},
      {"pc_rendering_api_prompt", "Which graphics API should the game use? You can change it later in the settings."},
      {"pc_notice_d3d12_crashed",
       "DirectX 12 stopped the game at the last start, so the game uses Vulkan. See Rendering API on the Display "
       "page."},
      {"pc_start_died_title", "Halvane could not start"},
      {"pc_intel_driver_title", "Intel graphics driver"},
      {"pc_mic_say_jack", "Say Jack into the selected microphone. This test does not advance the puzzle."},
      {"pc_note_hdr_exposure",
       "Adjusts scene exposure in stops before display mapping. +1 EV doubles scene light; does not affect menus or "
       "automatic exposure metering."},
      {"pc_photo_metres", "{value} m"},
      {"pc_note_photo_speed", "How fast the camera moves. {kb}{fast}{/kb}{pad}L3{/pad} is still faster."},
      {"pc_archive_sub_en", "English verse {1}"},
      {"pc_archive_sub_pt", "Portuguese verse {1}"},
      {"pc_cap_knock", "[Banging on the door]"},
      {"museum_sermon_01", "Close your eyes."},
      {"pc_key_surv_info", "Task info"},
      {"pc_survival_promo_question", "NEW: Dudevir ara zuzir\nPlay now?"},
      {"pc_save_move_prompt",
       "You have the old save file structure. Your save files are at:\n{1}\n\nDo you want to move your save files to "
       "the new version?\nThey will be moved to:\n{2}\n\nIf you choose No, you will not be asked again."},
      {"pc_start_hang",
       "Halvane has been waiting {1} seconds for the graphics driver (step: {2}).\n\nThe log is\n{3}\nA crash dump was "
       "saved next to it. Please attach both when you report this.\n\nOK keeps waiting. Cancel closes Halvane."},
  };
  for (const auto& r : rows) EXPECT_EQ(Localize(r.key, 0), r.text) << r.key;
}

TEST(Localize, TableShapeAndIndex) {
  // The exact count means that adding or removing an English row requires a change here. It is an
  // ASSERT because the lines below index the rows by it.
  ASSERT_EQ(text::kEnglish.count, 1304u);
  EXPECT_EQ(text::kEnglish.rows[0].key, "pc_note_enhanced_hdr_paper_white");
  EXPECT_EQ(text::kEnglish.rows[text::kEnglish.count - 1].key, "pc_key_surv_info");
  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < text::kEnglish.count; ++i) {
    const text::Row& row = text::kEnglish.rows[i];
    EXPECT_FALSE(row.text.empty()) << row.key;
    // insert() reports false in second when the key was already there, which is how a duplicate
    // row shows up.
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate " << row.key;
    // The index finds every row at its own place.
    EXPECT_EQ(text::FindRow(text::kEnglish, row.key), &row) << row.key;
  }
  // Starts at 1 because English has its own table, checked above. Translated tables may have any
  // number of rows; only their lookup is tested.
  for (int language = 1; language < kLanguageCount; ++language) {
    const text::Table& table = text::kTranslations[language];
    for (std::size_t i = 0; i < table.count; ++i) {
      // Comparing addresses also catches a key that occurs twice in one table: FindRow can return
      // only one of the two rows, so the other fails.
      EXPECT_EQ(text::FindRow(table, table.rows[i].key), &table.rows[i]);
    }
  }
}

TEST(Localize, FallbacksAndUnknownKeys) {
  const std::string_view english = Localize("pc_note_render_size", 0);
  // 14, -1 and 1000 lie outside the language range and must behave like a language that lacks the
  // key.
  for (int language : {1, 3, 13, 14, -1, 1000}) {
    // No table translates this key: every language shows the English text itself, not a copy.
    EXPECT_EQ(Localize("pc_note_render_size", language).data(), english.data()) << language;
  }
  const std::string_view unknown = "pc_no_such_key";
  // An unknown key comes back as the caller's own view, so the result is valid only as long as the
  // characters of the key passed in.
  EXPECT_EQ(Localize(unknown, 2).data(), unknown.data());
  EXPECT_EQ(Localize("", 0), "");
  // Keys match exactly: neither a different case nor a key one letter short finds the row.
  EXPECT_EQ(Localize("PC_NOTE_RENDER_SIZE", 0), "PC_NOTE_RENDER_SIZE");
  EXPECT_EQ(Localize("pc_note_render_siz", 0), "pc_note_render_siz");
}

TEST(Localize, TranslatedTables) {
  // TranslatedText answers with an empty view where Localize would fall back, so callers can tell
  // that a translation is absent. English and languages out of range have none.
  for (int language : {0, 14, -1}) EXPECT_TRUE(TranslatedText("op_sub_polish", language).empty()) << language;
  for (int language = 1; language < kLanguageCount; ++language) {
    EXPECT_EQ(TranslatedText("op_sub_polish", language), "Polski") << language;
    EXPECT_EQ(Localize("op_sub_turkish", language), "Türkçe") << language;
    // This key has an English row but no translation, so the two functions differ: empty here, the
    // English text from Localize below.
    EXPECT_TRUE(TranslatedText("pc_fast_walk", language).empty()) << language;
    EXPECT_EQ(Localize("pc_fast_walk", language), Localize("pc_fast_walk", 0)) << language;
  }
  // The "op_" names are not English rows: in English they show as their key.
  EXPECT_EQ(Localize("op_sub_polish", 0), "op_sub_polish");
  EXPECT_TRUE(TranslatedText("OP_SUB_POLISH", 13).empty());
  EXPECT_TRUE(TranslatedText("", 13).empty());
}

TEST(PackedMessage, KeyThenEachArgumentAfterASeparator) {
  EXPECT_EQ(PackedMessage("pc_rendering_api", {}), "pc_rendering_api");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1f1.2"
  // would be read as the escape \x1f1 and not as the separator before "1.2".
  EXPECT_EQ(PackedMessage("pc_note_update_now", {"1.2"}), "pc_note_update_now\x1f" "1.2");
  // Empty arguments keep their places, so later ones fill the right placeholder.
  EXPECT_EQ(PackedMessage("k", {"", "b", ""}), "k\x1f\x1f" "b\x1f");
  EXPECT_EQ(PackedMessage("", {"a"}), "\x1f" "a");
  EXPECT_EQ(LocalizeFormatted(PackedMessage("pc_note_render_size", {"1280 x 720", "2560 x 1440"}), 0),
            "1280 x 720 rendered, 2560 x 1440 shown.");
}

TEST(LocalizeFormatted, PackedMessages) {
  // A missing argument and an empty one differ: with a single empty argument {1} vanishes while
  // {2} stays visible, and a bare trailing separator counts as that one empty argument. Surplus
  // arguments are dropped, as are those of an unknown key, whose text has no placeholders. "pc"
  // and "pc_" are not keys, so they are shown as given.
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {Packed({"pc_note_render_size", "1280 x 720", "2560 x 1440"}), "1280 x 720 rendered, 2560 x 1440 shown."},
      {Packed({"pc_note_render_size", ""}), " rendered, {2} shown."},
      {"pc_note_render_size"s + kMessageSeparator, " rendered, {2} shown."},
      {Packed({"pc_note_gyro_calibrating", "42", "ignored"}), "Do not touch the controller. 42%"},
      // An argument that is a key is localised; a placeholder an argument brings stays as written.
      {Packed({"pc_note_render_size", "pc_rendering_api", "x"}), "Rendering API rendered, x shown."},
      {Packed({"pc_note_render_size", "{2}!", "y"}), "{2}! rendered, y shown."},
      {Packed({"pc_archive_complete", "50", "3", "6"}), "50% complete (3 / 6)"},
      {Packed({"pc_no_such_key", "a"}), "pc_no_such_key"},
      {Packed({"", "a"}), ""},
      {"pc_rendering_api", "Rendering API"},
      {"", ""},
      {Packed({"pc_note_render_size", "pc", "pc_"}), "pc rendered, pc_ shown."},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizeFormatted(c.message, 0), c.expected) << c.message;
}

TEST(LocalizeFormatted, PlaceholdersInsideArgumentsStayAsWritten) {
  // The reversed arguments "{4}", "{3}", "{2}", "{1}" would expose filling by repeated
  // replacement: {1} would become "{4}", and the later pass for argument 4 would turn that into
  // "{1}". The expected text starts with "{4}", so text that came from an argument must not be
  // searched again.
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      // A device name from the settings or the system that holds "{2}" is shown as it is.
      {PackedMessage("pc_note_output_device_missing", {"USB {2}", "Speakers"}),
       "USB {2} is not connected. The game plays on the system default (Speakers) until it is back."},
      {PackedMessage("pc_note_output_device_missing", {"{1}", "{2}"}),
       "{1} is not connected. The game plays on the system default ({2}) until it is back."},
      {PackedMessage("pc_note_output_device_missing", {"A", "{1}{2}{9}"}),
       "A is not connected. The game plays on the system default ({1}{2}{9}) until it is back."},
      // A release label from the update peer, then this build's version.
      {PackedMessage("pc_update_question", {"2.0 {2}", "1.0"}),
       "Version 2.0 {2} is available (this is 1.0). Update the game now?"},
      {PackedMessage("pc_note_survival_daily_mut", {"{4}", "{3}", "{2}", "{1}"}),
       "{4}: {3} - Clear wave 10 for +$1,000 bonus & exclusive skins (Days: {2}, Streak: {1})."},
      // A key argument is still localised, beside an argument that brings a placeholder.
      {PackedMessage("pc_note_survival_daily_mut", {"pc_back", "{1} {9}", "3", "{4}"}),
       "Back: {1} {9} - Clear wave 10 for +$1,000 bonus & exclusive skins (Days: 3, Streak: {4})."},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizeFormatted(c.message, 0), c.expected) << c.message;
}

TEST(LocalizeWithArgs, FillsEveryOccurrence) {
  // The same string serves successive calls without being cleared; the short second text shows
  // that nothing of the longer first one remains in the result.
  std::string out;
  // Languages 99 and -4 are out of range and give the English text, as in Localize.
  EXPECT_EQ(LocalizeWithArgs(out, "pc_game_not_found", 99, {"C:/Games/HV", "C:/Games/HV/game/CUSA58203", "hv.exe"}),
            "The Halvane game files were not found in\nC:/Games/HV\n\nStart Halvane again and pick your extracted "
            "Halvane game folder (it contains chunk1.psarc and texture.qar; its name does not matter), put that "
            "folder into C:/Games/HV/game/CUSA58203, or start hv.exe with --game <folder>.");
  EXPECT_EQ(LocalizeWithArgs(out, "pc_start_died_title", -4, {}), "Halvane could not start");
  // Mode false drops the paragraph with the first placeholder that has no argument.
  EXPECT_EQ(LocalizeWithArgs(out, "pc_start_hang", 0, {"30", "device"}, false),
            "Halvane has been waiting 30 seconds for the graphics driver (step: device).\n\nOK keeps waiting. Cancel "
            "closes Halvane.");
}

TEST(LocalizeWithArgs, PlaceholdersInsideArgumentsStayAsWritten) {
  std::string out;
  // A game folder whose name holds "{2}" is shown as it is, not with argument 2 in it.
  EXPECT_EQ(LocalizeWithArgs(out, "pc_game_not_found", 0, {"/a/{2}b", "X", "Y"}),
            "The Halvane game files were not found in\n/a/{2}b\n\nStart Halvane again and pick your extracted "
            "Halvane game folder (it contains chunk1.psarc and texture.qar; its name does not matter), put that "
            "folder into X, or start Y with --game <folder>.");
  // The paragraph dropped is the one of the text's own "{3}", not the one an argument brought.
  EXPECT_EQ(LocalizeWithArgs(out, "pc_start_hang", 0, {"{3}", "{1}"}, false),
            "Halvane has been waiting {3} seconds for the graphics driver (step: {1}).\n\nOK keeps waiting. Cancel "
            "closes Halvane.");
}

TEST(DescriptionKeys, NotesAndTheMicrophoneTest) {
  const std::vector<std::string_view> keys = DescriptionKeys();
  // Fatal on failure, because front() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "pc_note_enhanced_hdr_paper_white");
  std::size_t notes = 0;
  for (std::size_t i = 0; i < text::kEnglish.count; ++i) {
    // "note" counts anywhere in the key, so "pc_boon_iron_grip_note" is included, while
    // "pc_notice_d3d12_crashed" is not.
    if (text::kEnglish.rows[i].key.find("note") != std::string_view::npos) ++notes;
  }
  // The extra one is "pc_mic_say_jack", which has no "note" in its key. The size alone would not
  // show which keys were chosen, hence the searches below.
  EXPECT_EQ(keys.size(), notes + 1);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "pc_mic_say_jack"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "pc_boon_iron_grip_note"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "pc_rendering_api"), keys.end());
}

// Every text key the program's code names ("pc_..." in quotes anywhere under
// src/) has its English text: a key without one shows on screen as the key.
// A literal ending in "_" is a prefix that the code completes.
TEST(TextTables, EveryPcKeyTheCodeNamesHasItsEnglishText) {
  const std::filesystem::path src = std::filesystem::path(HV_SOURCE_DIR) / "src";
  // The last character must be a letter or digit, which leaves out prefixes ending in "_". The raw
  // string needs its own delimiter because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain one.
  const std::regex quoted(R"re("(pc_[a-z0-9_]*[a-z0-9])")re");
  std::map<std::string, std::string> missing;  // key, a file naming it
  std::size_t named = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
    // Keys quoted in the tables' own source are not uses; counted, they would raise the total
    // checked below without any code naming them.
    if (path.filename() == "text_tables.cpp") continue;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The regex iterators point into this string, so it must outlive the loop; each call of
    // text.str() makes a separate temporary.
    const std::string body = text.str();
    for (std::sregex_iterator it(body.begin(), body.end(), quoted), end; it != end; ++it) {
      const std::string key = (*it)[1];
      ++named;
      // Localize returns an unknown key unchanged, so equality means that no English row was
      // found. emplace keeps the first file met for a key, and later uses of it add no further
      // report.
      if (Localize(key, 0) == key) missing.emplace(key, std::filesystem::relative(path, src).string());
    }
  }
  // Without a lower bound, a wrong source path or pattern that matched nothing would leave the map
  // empty and the test would pass. The number counts every use, repeated keys included.
  EXPECT_GT(named, 500u) << "the walk found the sources";
  for (const auto& [key, file] : missing) ADD_FAILURE() << key << " (named in src/" << file << ") has no English text";
}

TEST(TextTables, GeneratedSourceMatchesTheDataFiles) {
  test::RunOptions options;
  // The script is named by a path relative to the source folder, so the run has to start there.
  options.workDir = HV_SOURCE_DIR;
  options.program = "/usr/bin/python3";
  const test::RunResult r = test::RunProgram({"scripts/gen_text_tables.py", "--check"}, options);
  // The exit code alone decides; the script's output is added to the message to explain a failure.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
}  // namespace hv
