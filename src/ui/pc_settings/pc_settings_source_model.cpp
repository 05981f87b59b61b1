// The PC settings source and its records: the model's state and navigation
// (opening, closing, going back, tabs), the row search by label, the
// description keys of the layout audit, the page-level questions, the small
// record helpers, and the dispatch of BuildSettingsUi to the page builders.
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "core/log.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

// These are page ids in tab order, not tab indices: tab 0 is page 15, tab 2 is page 1 and tab 6 is
// page 8. An id added here also needs an entry in kTabTexts, or TabLabel and TabDescription give
// empty text for it.
constexpr int kTabs[] = {15, 16, 1, 13, 17, 14, 8};
constexpr int kModsTab = 7;
// The pages a row is searched on by its label key, in order: the tabs and
// the pages behind them, the crosshair (21) and key-binding (22) pages too.
constexpr int kRowSearch[] = {15, 19, 16, 1, 3, 4, 5, 13, 17, 14, 8, 12, 7, 21, 22};

struct TabTexts {
  int page;
  std::string_view label;
  std::string_view description;
};
constexpr TabTexts kTabTexts[] = {
    {1, "pc_graphics", "pc_note_graphics"},
    {7, "pc_mods", "pc_note_mods"},
    {8, "pc_extras", "pc_note_extras_archive"},
    {13, "pc_section_sound", "pc_note_sound_page"},
    {14, "pc_accessibility", "pc_note_accessibility"},
    {15, "pc_section_display", "pc_note_display_page"},
    {16, "pc_section_upscaling", "pc_note_upscaling_page"},
    {17, "pc_section_controls", "pc_note_controls_page"},
};

// The pointer leads into a static table, so it stays valid and the caller owns nothing. A page
// that is not a tab, such as 19, gives null, which the callers turn into empty text.
const TabTexts* TextsOf(int page) {
  for (const TabTexts& t : kTabTexts)
    if (t.page == page) return &t;
  return nullptr;
}

// The title key of a page id (9 without its results).
std::string_view TitleOf(int page) {
  switch (page) {
    case 1: return "pc_graphics";
    case 2: return "pc_microphone_test";
    case 3: return "pc_graphics_lighting";
    case 4: return "pc_section_textures";
    case 5: return "pc_graphics_effects";
    case 6: return "pc_loop_browser";
    case 7: return "pc_mods";
    case 8: return "pc_extras";
    case 9: return "pc_street_title";
    case 10:
    case 11: return "pc_archive";
    case 12: return "pc_vr";
    case 13: return "pc_section_sound";
    case 14: return "pc_accessibility";
    case 15: return "pc_section_display";
    case 16: return "pc_section_upscaling";
    case 17: return "pc_section_controls";
    case 18: return "pc_update_title";
    case 19: return "pc_hdr_title";
    case 20: return "pc_survival";
    case 21: return "pc_crosshair";
    case 22: return "pc_key_bindings";
    case 23: return "pc_armory_title";
    case 24: return "pc_survival";
    // Page 0 and every id without a case of its own end here, so a title key always comes back.
    default: return "pc_title";
  }
}

// Appends without looking for duplicates, so a note shared by several rows or pages appears once
// for each row that carries it. Empty notes are left out.
void AddNotes(const std::vector<PcSettings::Page>& pages, std::vector<std::string>& keys) {
  for (const PcSettings::Page& page : pages)
    for (const PcSettings::Item& item : page.items) {
      if (!item.note.empty()) keys.push_back(item.note);
      for (const std::string& blocked : item.blockedNotes)
        if (!blocked.empty()) keys.push_back(blocked);
    }
}

// The notes the pages set at run time rather than when they build (the
// audit shows each of them once).
constexpr std::string_view kRunTimeNotes[] = {
    "pc_note_display_mode", "pc_note_resolution", "pc_note_resolution_fullscreen", "pc_note_refresh_rate",
    "pc_note_refresh_rate_desktop", "pc_note_vsync_dlssg", "pc_note_vsync_refresh", "pc_note_vsync_off",
    "pc_note_fps_limit", "pc_note_hdr_restart", "pc_note_hdr_windows_off", "pc_note_hdr_windows_switch",
    "pc_note_hdr_settings", "pc_note_rendering_api", "pc_note_d3d12_crashed_retry", "pc_note_hdr_calibrate",
    "pc_note_hdr_peak", "pc_note_hdr_paper_white", "pc_note_hdr_gamma", "pc_note_hdr_ui_white",
    "pc_note_hdr_preview", "pc_note_hdr_reach", "pc_note_hdr_hue", "pc_note_hdr_colour_range_wide",
    "pc_note_hdr_colour_range", "pc_note_hdr_colour_range_game", "pc_note_hdr_see_through",
    "pc_note_hdr_grade", "pc_note_hdr_exposure", "pc_note_hdr_highlights", "pc_note_hdr_shadows",
    "pc_note_hdr_contrast", "pc_note_hdr_saturation", "pc_note_hdr_highlight_saturation",
    "pc_note_hdr_blowout", "pc_note_hdr_grade_reset", "pc_note_fsr4_vulkan", "pc_note_fsr4_amd",
    "pc_note_fsr4_driver", "pc_note_upscaler_off", "pc_note_needs_upscaler", "pc_note_sharpness_fsr",
    "pc_note_dlss_model", "pc_note_frame_generation_missing", "pc_note_fsr_fg_gpu", "pc_note_dlssg_gpu",
    "pc_note_dlssg_driver", "pc_note_dlssg_hags", "pc_note_dlssg_missing", "pc_note_dlssg_failed",
    "pc_note_dlssg_crashed_retry", "pc_note_fsr_fg_restart", "pc_note_frame_generation_dlss",
    "pc_note_dlssg_restart", "pc_note_frame_generation_metalfx", "pc_note_frame_generation_xess",
    "pc_note_frame_generation", "pc_note_dlssg_multiplier_limit", "pc_note_dlssg_multiplier",
    "pc_note_xefg_restart", "pc_note_nr_gpu", "pc_note_nr_runtime", "pc_note_nr_driver", "pc_note_nr_create",
    "pc_note_nr_d3d12", "pc_note_nr_build", "pc_note_nr_needs_dlss", "pc_note_neural_rendering",
    "pc_note_neural_style", "pc_note_neural_model", "pc_note_neural_quality", "pc_note_neural_intensity",
    "pc_note_surround", "pc_note_surround_spatial", "pc_note_controller_speaker",
    "pc_note_controller_speaker_volume", "pc_note_microphone_enabled", "pc_note_voice",
    "pc_note_microphone_trigger", "pc_note_microphone_test", "pc_note_gamepad_sensitivity",
    "pc_note_camera_tilt", "pc_note_prompt_style", "pc_note_rumble_profile", "pc_note_dead_zone",
    "pc_note_crosshair", "pc_note_key_bindings", "pc_note_key_bind_row", "pc_note_key_reset",
    "pc_note_graphics", "pc_note_preset_low", "pc_note_preset_original", "pc_note_preset_high",
    "pc_note_preset_ultra", "pc_note_preset_custom", "pc_note_ray_quality", "pc_note_in_path_tracing",
    "pc_note_restart", "pc_note_shadows", "pc_note_rt_unsupported", "pc_note_rt_contact", "pc_note_ao",
    "pc_note_reflections", "pc_note_hv_floor", "pc_note_hv_glass", "pc_note_hv_softness", "pc_note_fsr_rr",
    "pc_note_ray_reconstruction", "pc_note_rr_unavailable", "pc_note_anisotropy", "pc_note_texture_detail",
    "pc_note_dof", "pc_note_motion_blur_modes", "pc_note_motion_blur_strength", "pc_note_bloom_strength",
    "pc_note_lens_flare", "pc_note_ghost_strength", "pc_note_film_grain", "pc_note_film_grain_type",
    "pc_note_lens_distortion", "pc_note_clarity", "pc_note_letterbox", "pc_note_street_leave",
    "pc_note_survival", "pc_note_loop_browser_locked", "pc_note_loop_browser_entry", "pc_note_archive",
    "pc_note_loop_survival", "pc_note_freecam", "pc_note_photo_mode", "pc_note_third_person",
    "pc_note_fast_walk", "pc_note_game_plus", "pc_note_ng_plus_state", "pc_note_speedrun",
    "pc_note_livesplit", "pc_note_vr", "pc_note_loop_lock", "pc_note_speedrun_menu",
    "pc_note_speedrun_outside", "pc_note_speedrun_real", "pc_note_speedrun_game", "pc_note_speedrun_best",
    "pc_note_street_survival", "pc_note_street_walk", "pc_note_street_restart", "pc_note_loop_opening",
    "pc_note_loop_hallway", "pc_note_loop_ending", "pc_note_loop_street", "pc_note_loop_locked",
    "pc_note_loop_generating", "pc_note_archive_images", "pc_note_archive_crash_section",
    "pc_note_archive_radio_section", "pc_note_archive_voices_section", "pc_note_archive_photos",
    "pc_note_archive_cutscenes", "pc_note_archive_models", "pc_note_archive_music_section",
    "pc_note_archive_unused_section", "pc_note_archive_gameplus_section", "pc_note_vr_mode",
    "pc_note_vr_flashlight", "pc_note_vr_turn", "pc_note_vr_height", "pc_note_vr_world_scale",
    "pc_note_accessibility", "pc_note_sound_captions", "pc_note_subtitle_size", "pc_note_subtitle_bg",
    "pc_note_reduced_flashing", "pc_note_house_sprint", "pc_note_sprint_mode", "pc_note_zoom_mode",
    "pc_note_fps_counter", "pc_note_support_prompts", "pc_note_gyro_sensitivity", "pc_note_fov",
    "pc_note_gyro_camera", "pc_note_gyro_flashlight", "pc_note_gyro", "pc_note_gyro_calibrate_failed",
    "pc_note_gyro_calibrating", "pc_note_gyro_calibrated", "pc_note_gyro_calibrate",
    "pc_note_crosshair_preset", "pc_note_crosshair_shape", "pc_note_crosshair_color",
    "pc_note_crosshair_length", "pc_note_crosshair_thickness", "pc_note_crosshair_gap",
    "pc_note_crosshair_opacity", "pc_note_crosshair_dynamic", "pc_note_crosshair_dot",
    "pc_note_crosshair_outline", "pc_note_crosshair_hit_marker", "pc_note_crosshair_sights",
    "pc_note_crosshair_reset", "pc_note_update_readonly", "pc_note_update_now", "pc_note_update_later",
    "pc_note_mods", "pc_note_survival_pick_normal", "pc_note_survival_pick_hard",
    "pc_note_survival_pick_nightmare", "pc_note_survival_pick_insanity", "pc_note_survival_continue_night",
    "pc_note_survival_continue", "pc_note_survival_daily_mut", "pc_note_armory_open",
    "pc_note_survival_pick_crosshair", "pc_note_reset", "pc_note_reset_done", "pc_note_send_log",
};

}  // namespace

// ---------------------------------------------------------------- record helpers

void OffOnChoices(std::vector<std::string>& out) {
  // Clearing first lets a caller pass a list that is already filled. The index of a choice is its
  // value: 0 is off and 1 is on.
  out.clear();
  out.emplace_back("pc_off");
  out.emplace_back("pc_on");
}

void ZeroToTenChoices(std::vector<std::string>& out) {
  out.clear();
  // Both ends are included, which makes eleven choices, and each index equals the number it shows.
  for (int i = 0; i <= 10; ++i) out.push_back(std::to_string(i));
}

std::string SentenceForm(std::string_view text) {
  if (text.empty()) return {};
  std::string s(text);
  // Only a first byte from a to z is raised, so a text that starts with a digit, a capital or a
  // multi-byte UTF-8 character keeps its start and just gains the full stop. For example "saved"
  // becomes "Saved.", while an empty text stays empty and gets no full stop.
  if (s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  s += '.';
  return s;
}

// ---------------------------------------------------------------- construction

PcSettings::PcSettings(PcAppServices& app, PcGameServices& game, PcPadServices& pads)
    : app_(app), game_(game), pads_(pads) {}

PcSettings::~PcSettings() = default;

void PcSettings::SaveSettingsFile() {
  // Without a settings path nothing is written; a change made before the call then lives just in
  // the settings record in memory.
  if (app_.SettingsPath().empty()) return;
  app_.SaveSettings();
}

// ---------------------------------------------------------------- building

void PcSettings::BuildSettingsUi(std::vector<Page>& out) {
  // AllDescriptionKeys and SearchRow hand in the same vector for page after page, so sections of
  // the previous page must go before the new ones are added.
  out.clear();
  switch (currentPage) {
    case 1: BuildGraphicsPage(out); break;
    case 2: BuildMicrophoneTestPage(out); break;
    case 3: BuildLightingSection(out); break;
    case 4: BuildTexturesSection(out); break;
    case 5: BuildEffectsSections(out); break;
    case 6: BuildLoopBrowserPage(out); break;
    case 7: BuildModsPage(out); break;
    case 8: BuildExtrasPage(out); break;
    case 9: BuildStreetPage(out); break;
    case 10:
    case 11: BuildArchivePage(out); break;
    case 12: BuildVrPage(out); break;
    case 14: BuildAccessibilityPage(out); break;
    case 18: BuildUpdatePage(out); break;
    case 19: BuildHdrPage(out); break;
    case 20:
    case 24: BuildSurvivalPage(out); break;
    case 21: BuildCrosshairPage(out); break;
    case 22: BuildKeyBindingsPage(out); break;
    case 23: break;  // the armory page draws itself from ArmoryState
    // The tab pages 13, 15, 16 and 17 come here, as does any id without a case. BuildTabSections
    // tests for 15, 16 and 13 and gives the controls section for everything else, so page 0 shows
    // the controls.
    default: BuildTabSections(out); break;
  }
}

// The display, upscaling, sound and controls sections are built in that
// order; the build stops at the first that belongs to the current page.
void PcSettings::BuildTabSections(std::vector<Page>& out) {
  Page display;
  display.title = "pc_section_display";
  // The earlier sections are built even when their rows are then dropped: on page 17 the display,
  // upscaling, frame generation, DLSS 5 and sound builders all run before the controls builder.
  // Anything such a builder does besides filling its Page therefore happens on the later tabs too.
  BuildDisplaySection(display);
  if (currentPage == 15) {
    out.push_back(std::move(display));
    return;
  }
  Page upscaling, frameGeneration, dlss5;
  upscaling.title = "pc_section_upscaling";
  frameGeneration.title = "pc_frame_generation";
  dlss5.title = "pc_section_dlss5";
  BuildUpscalingSection(upscaling);
  BuildFrameGenerationSection(frameGeneration);
  BuildDlss5Section(dlss5);
  if (currentPage == 16) {
    out.push_back(std::move(upscaling));
    // The frame generation section is left out when it has no rows, so its title does not stand
    // alone. The section after it is added whether or not it has rows.
    if (!frameGeneration.items.empty()) out.push_back(std::move(frameGeneration));
    out.push_back(std::move(dlss5));
    return;
  }
  Page sound;
  sound.title = "pc_section_sound";
  sound.column = 1;
  BuildSoundSection(sound);
  if (currentPage == 13) {
    // The first five rows stay; the microphone rows after them make a
    // section of their own, both in the left column.
    Page microphone;
    microphone.title = "pc_microphone";
    // The test keeps begin() + 5 inside the list. With 8 rows, rows 0 to 4 stay and rows 5 to 7
    // move; with 5 or fewer nothing moves and the microphone section goes out empty. The split
    // goes by position, so a row inserted among the first five in BuildSoundSection pushes the
    // fifth one into the microphone section.
    if (sound.items.size() > 5) {
      std::move(sound.items.begin() + 5, sound.items.end(), std::back_inserter(microphone.items));
      // Moving the items out leaves hollow ones behind in the sound section, so the same range has
      // to be erased.
      sound.items.erase(sound.items.begin() + 5, sound.items.end());
    }
    sound.column = 0;
    out.push_back(std::move(sound));
    out.push_back(std::move(microphone));
    return;
  }
  Page controls;
  controls.title = "pc_section_controls";
  BuildControlsSection(controls);
  out.push_back(std::move(controls));
}

// Gathers the keys by making each page current in turn and building it as the real UI would, then
// adds keys that those builds may not show. The builders read currentPage and archiveEntry, so
// both are saved and put back. The result can hold the same key more than once, because neither
// the page notes nor the fixed lists are checked against each other.
std::vector<std::string> PcSettings::AllDescriptionKeys() {
  const std::int32_t savedPage = currentPage;
  const std::int32_t savedEntry = archiveEntry;
  buildingForAudit_ = true;
  std::vector<std::string> keys;
  std::vector<Page> pages;
  auto collect = [&](int page) {
    currentPage = page;
    BuildSettingsUi(pages);
    AddNotes(pages, keys);
  };
  for (int page = 0; page <= 10; ++page) collect(page);
  // Page 11 is built once for each archiveEntry from 0 to 9, since one build covers just the entry
  // that is set at that moment.
  for (int hall = 0; hall <= 9; ++hall) {
    archiveEntry = hall;
    collect(11);
  }
  archiveEntry = savedEntry;
  for (int page : {12, 13, 14, 15, 19, 16, 17}) collect(page);
  currentPage = savedPage;
  buildingForAudit_ = false;

  for (std::string_view key :
       {"pc_hdr_calibrate_peak", "pc_hdr_calibrate_paper", "pc_hdr_calibrate_shadows", "pc_hdr_calibrate_menus"})
    keys.emplace_back(key);
  // Page 18 is not among the pages built above, and the update row may be absent, so its note is
  // asked for separately and added when there is one.
  if (std::optional<Item> update = UpdateRow(); update && !update->note.empty()) keys.push_back(update->note);
  for (std::string_view key : {"pc_mic_disabled", "pc_mic_permission_pending", "pc_mic_permission_denied",
                               "pc_note_archive_playing", "pc_note_archive_locked", "pc_note_archive_locked_chance",
                               "pc_note_archive_locked_radio", "pc_note_archive_gate", "pc_note_archive_lock"})
    keys.emplace_back(key);
  for (std::string_view key : kRunTimeNotes) keys.emplace_back(key);
  return keys;
}

// ---------------------------------------------------------------- page questions

std::string_view PcSettings::PageTitle() {
  if (currentPage == 9 && ShowsSpeedrunResults()) return "pc_speedrun_results";
  return TitleOf(currentPage);
}

bool PcSettings::UsesSmallRows() {
  if (currentPage == 6) return true;
  return currentPage == 9 && ShowsSpeedrunResults();
}

std::int32_t PcSettings::ArchiveMode() {
  if (currentPage == 10) return 1;
  if (currentPage == 11) return 2;
  return 0;
}

// The tests run from the shortest interval to the longest, so the most urgent state wins: while a
// key is being captured the answer is 1 even if a preview sound is playing as well. A page with
// nothing going on gets 15.
std::int32_t PcSettings::RefreshInterval() {
  if (keyCapture >= 0) return 1;
  if (currentPage == 2 || pads_.GyroCalibrationState() == 1) return 3;
  // A voice preview, until the page notices that its sound ended.
  if (previewPlayingId != 0 || game_.MuseumMusicPlaying()) return 3;
  return 15;
}

// Reading the request also clears it, so one FocusRow moves the focus once. The value is a row
// index as FocusRow counts it, and -1 means no request.
std::int32_t PcSettings::TakeFocusRequest() { return std::exchange(focusRequest, -1); }

bool PcSettings::SupportPromptsEnabled() { return app_.AppSettings().ui.support_prompts; }

void PcSettings::ResetReturnPage() {
  returnPage = 15;
  hdrCalibrationMode = 0;
}

// ---------------------------------------------------------------- tabs

std::vector<int> PcSettings::Tabs() {
  // The list is made afresh at each call, so the mods tab comes and goes with the number of
  // installed mods. It is added at the end, which keeps the indices 0 to 6 of the other tabs
  // unchanged.
  std::vector<int> tabs(std::begin(kTabs), std::end(kTabs));
  if (app_.InstalledModCount() > 0) tabs.push_back(kModsTab);
  return tabs;
}

std::int32_t PcSettings::TabCount() {
  const std::vector<int> tabs = Tabs();
  // A count of 0 means that the current page is not a tab; GoBack and OpenPageOfRow use it as that
  // test. Page 1 gives 7, or 8 with mods installed, while page 19 gives 0.
  return std::find(tabs.begin(), tabs.end(), currentPage) != tabs.end() ? static_cast<std::int32_t>(tabs.size()) : 0;
}

std::int32_t PcSettings::TabIndex() {
  const std::vector<int> tabs = Tabs();
  // For a page that is not a tab, find stops at the end and the result is one past the last index,
  // for example 7 for page 21 without mods. TabLabel and TabDescription answer such an index with
  // empty text.
  return static_cast<std::int32_t>(std::find(tabs.begin(), tabs.end(), currentPage) - tabs.begin());
}

std::string_view PcSettings::TabLabel(std::int32_t tab) {
  const std::vector<int> tabs = Tabs();
  if (tab < 0 || tab >= static_cast<std::int32_t>(tabs.size())) return {};
  const TabTexts* texts = TextsOf(tabs[static_cast<std::size_t>(tab)]);
  return texts != nullptr ? texts->label : std::string_view{};
}

std::string_view PcSettings::TabDescription(std::int32_t tab) {
  const std::vector<int> tabs = Tabs();
  if (tab < 0 || tab >= static_cast<std::int32_t>(tabs.size())) return {};
  const TabTexts* texts = TextsOf(tabs[static_cast<std::size_t>(tab)]);
  return texts != nullptr ? texts->description : std::string_view{};
}

void PcSettings::SelectTab(std::int32_t tab) {
  const std::vector<int> tabs = Tabs();
  if (tab < 0 || tab >= static_cast<std::int32_t>(tabs.size())) return;
  // Setting returnPage along with the current page makes this tab the place that pages such as 19
  // go back to and that the menu opens on next time. An index out of range changes nothing, not
  // even a running microphone test.
  currentPage = returnPage = tabs[static_cast<std::size_t>(tab)];
  app_.StopMicrophoneTest();
}

// ---------------------------------------------------------------- row search

// The pages are built as the description audit builds them: a search only
// reads, so it neither commits a key capture nor starts a page's capture.
std::optional<int> PcSettings::SearchRow(std::string_view label, Item* out) {
  // The earlier value is kept instead of assuming false, so a search made during an audit build
  // does not switch the audit mode off for the rest of it.
  const bool wasAudit = buildingForAudit_;
  buildingForAudit_ = true;
  std::vector<Page> pages;
  std::optional<int> found;
  for (int page : kRowSearch) {
    // The builders read currentPage, so the search has to change it and leaves it on the last page
    // built: the page of the row, or 22 when no page has the label. Both callers save the value
    // beforehand and decide whether to put it back.
    currentPage = page;
    BuildSettingsUi(pages);
    for (Page& section : pages) {
      for (Item& item : section.items) {
        if (item.label != label) continue;
        // The item belongs to the local page list, which is dropped on return, so it can be moved
        // out. The first match in kRowSearch order wins, and out stays untouched when there is
        // none.
        if (out != nullptr) *out = std::move(item);
        found = page;
        break;
      }
      if (found) break;
    }
    if (found) break;
  }
  buildingForAudit_ = wasAudit;
  return found;
}

// Only looks: the current page is put back whether or not the row was found. OpenPageOfRow runs
// the same search but stays on the page it found.
bool PcSettings::FindRowByLabel(std::string_view label, Item& out) {
  const std::int32_t saved = currentPage;
  const bool found = SearchRow(label, &out).has_value();
  currentPage = saved;
  return found;
}

bool PcSettings::OpenPageOfRow(std::string_view label) {
  const std::int32_t saved = currentPage;
  const std::optional<int> page = SearchRow(label, nullptr);
  if (!page) {
    currentPage = saved;
    return false;
  }
  LogInfo("input script: PC settings page {} opened for row {}", *page, label);
  // After a hit on a page behind a tab, such as 3 or 19, returnPage keeps the earlier tab, so that
  // it goes on naming a page that going back can end on.
  if (TabCount() > 0) returnPage = *page;
  return true;
}

// ---------------------------------------------------------------- requests

bool PcSettings::RequestCrosshairPage() {
  // This just leaves a mark; the page changes when OnMenuOpened takes it, and a street offer or a
  // pending update question at that moment uses the mark up without effect.
  crosshairOnOpen = true;
  return true;
}

bool PcSettings::RequestSurvivalPage() {
  if (!SurvivalAvailable()) return false;
  survivalOnOpen = true;
  // The flag tells OnMenuOpened which way Back should leave page 20. It is written in both
  // survival requests, so if both are made before the menu opens, the later one decides.
  survivalFromGame = false;
  return true;
}

bool PcSettings::RequestSurvivalPageFromGame() {
  if (!SurvivalAvailable()) return false;
  survivalOnOpen = true;
  survivalFromGame = true;
  return true;
}

bool PcSettings::SurvivalPromoDue() {
  // The promotion is due until its dismissal has been recorded, and not while a survival night is
  // running.
  return SurvivalAvailable() && !app_.AppSettings().progress.survival_announced && !game_.SurvivalNightRunning();
}

bool PcSettings::RequestSurvivalPromo() {
  if (!SurvivalPromoDue()) return false;
  promoOnOpen = true;
  return true;
}

bool PcSettings::TakeLeaveRequest() { return std::exchange(leaveRequest, false); }
bool PcSettings::TakeCloseRequest() { return std::exchange(closeMenuRequest, false); }
bool PcSettings::SurvivalAvailable() { return game_.SurvivalAvailable(); }

void PcSettings::DismissSurvivalPromo() {
  Settings& settings = app_.AppSettings();
  // Several paths lead here (the two promotion rows, Back and closing the menu), so the early
  // return keeps the settings file from being written again after the first dismissal.
  if (settings.progress.survival_announced) return;
  settings.progress.survival_announced = true;
  SaveSettingsFile();
  LogInfo("survival: 1.1 menu promo dismissed and persisted");
}

// ---------------------------------------------------------------- open, close, back

void PcSettings::StopPreviewSound() {
  // An id of 0 means that no preview plays, which makes repeated calls harmless. The entry is
  // reset together with the id so the two do not disagree.
  if (previewPlayingId != 0) game_.StopPlaying(previewPlayingId, 0.2f);
  previewPlayingId = 0;
  previewEntry = -1;
}

void PcSettings::OnMenuOpened() {
  leaveRequest = false;
  closeMenuRequest = false;

  std::int32_t page = returnPage;
  // A pending street offer comes before a pending update question, and either one comes before the
  // page the player left from.
  if (game_.StreetOfferState() == 1) {
    page = 9;
  } else if (app_.UpdateQuestionPending()) {
    page = 18;
  }
  // The one-shot requests: at most one applies, crosshair first; each is
  // taken whether or not it applies.
  const bool crosshair = std::exchange(crosshairOnOpen, false);
  const bool promo = std::exchange(promoOnOpen, false);
  const bool survival = std::exchange(survivalOnOpen, false);
  const bool fromGame = std::exchange(survivalFromGame, false);
  // Comparing with returnPage asks whether anything has claimed the menu yet. Once page has become
  // 21 here, the promotion and survival tests below fail, so the order of these blocks is their
  // priority.
  if (crosshair && page == returnPage) {
    page = 21;
    // A negative value marks the crosshair page as opened directly, so GoBack leaves the menu
    // instead of returning to the controls or survival page.
    crosshairReturn = -1;
  }
  if (promo && page == returnPage) page = 24;
  bool survivalApplied = false;
  if (survival && page == returnPage) {
    survivalReturnsToGame = fromGame;
    survivalClosesMenu = !fromGame;
    page = 20;
    survivalApplied = true;
  }
  // Without this, flags from an earlier visit could make Back on page 20 leave the menu although
  // the player reached it from the extras page this time.
  if (!survivalApplied && page != 20) {
    survivalClosesMenu = false;
    survivalReturnsToGame = false;
  }
  currentPage = page;

  // State 1 is a calibration still under way, the same state RefreshInterval polls faster for, and
  // it survives the menu being opened; the other states are set back to idle.
  if (pads_.GyroCalibrationState() != 1) pads_.SetGyroCalibrationIdle();
  // A capture has two halves, the row kept here and the one in the pad services. Both are ended
  // together, here as in OnMenuClosed and GoBack.
  keyCapture = -1;
  pads_.CancelKeyCapture();
  gyroCalibrationFailed = false;
  app_.StopMicrophoneTest();
  archiveViewing = false;

  StopPreviewSound();
  game_.StopMuseumMusic();
}

void PcSettings::EndArmoryPreview() {
  armory.previewSkin = -1;
  armory.previewReload = -1;
  if (!armory.previewShown) return;
  // Cleared before the work below, so a second call finds nothing to undo, as when Back leaves the
  // armory and the menu closes afterwards.
  armory.previewShown = false;
  if (!game_.EnsureSurvivalNight()) return;
  if (game_.NightModelsPresent()) {
    // The preview may have put an unworn skin on a weapon, so each weapon from 1 to 5 that the
    // night has gets its worn skin back, and the torch its equipped colour.
    for (int weapon = 1; weapon <= 5; ++weapon)
      if (game_.NightHasWeapon(weapon)) game_.ApplySkin(weapon, game_.WornSkin(weapon));
    game_.ApplyTorchColour(game_.EquippedTorchColour());
  }
  if (game_.NightShowsLooks()) game_.ApplyNightLooks();
}

void PcSettings::OnMenuClosed() {
  EndArmoryPreview();
  keyCapture = -1;
  pads_.CancelKeyCapture();
  app_.StopMicrophoneTest();
  archiveViewing = false;
  StopPreviewSound();
  game_.StopMuseumMusic();

  // Closing the menu without an answer declines the street offer; left open, it would bring page 9
  // up again at the next opening.
  if (game_.StreetOfferState() == 1) game_.AnswerStreetOffer(false);
  if (app_.UpdateQuestionPending()) {
    app_.ClearUpdateQuestion();
    // With the question gone, page 18 must not stay current, so the page falls back to returnPage.
    // The promotion page is treated the same way below, and closing it counts as dismissing it.
    if (currentPage == 18) currentPage = returnPage;
    LogInfo("update: the start's question closed without updating");
  }
  if (currentPage == 24) {
    DismissSurvivalPromo();
    currentPage = returnPage;
  }
}

// Turns a row id into an index counted through all sections of the current page: with sections of
// 3 and 4 rows, the second row of the second section is 4. currentPage must already be the target
// page, because that page is built here. If no row has the id, an earlier request stays as it was.
void PcSettings::FocusRow(std::int32_t rowId) {
  std::vector<Page> pages;
  BuildSettingsUi(pages);
  std::int32_t index = 0;
  for (const Page& page : pages)
    for (const Item& item : page.items) {
      if (item.id == rowId) focusRequest = index;
      ++index;
    }
}

// True means the step back was handled inside these pages; false leaves it to the caller to leave
// them, as on a tab page. Cases that return false set currentPage to returnPage first, so page 20,
// 21 or 24 does not stay current.
bool PcSettings::GoBack() {
  if (TabCount() > 0) return false;
  StopPreviewSound();

  switch (currentPage) {
    case 11:
      // Going back has two steps here: the first ends the viewing and stays on page 11, the next
      // returns to page 10. Key capture on page 22 works in the same way.
      if (archiveViewing) {
        archiveViewing = false;
        return true;
      }
      game_.StopMuseumMusic();
      currentPage = 10;
      FocusRow(kArchiveHallRows + archiveEntry);  // halls without exhibits have no row
      break;
    case 22:
      if (keyCapture >= 0) {
        keyCapture = -1;
        pads_.CancelKeyCapture();
        return true;
      }
      currentPage = 17;
      FocusRow(184);
      break;
    case 2:
      currentPage = returnPage = 13;
      FocusRow(26);
      break;
    case 3:
    case 4:
    case 5:
      currentPage = returnPage = 1;
      break;
    case 6:
      currentPage = returnPage = 8;
      FocusRow(70);
      break;
    case 10:
      // The Archive's row by its id: its place on the extras page moves with
      // the street's rows (the leave row, and the survival row during a night).
      currentPage = 8;
      FocusRow(113);
      break;
    case 12:
      currentPage = returnPage = 8;
      FocusRow(115);
      break;
    case 19:
      currentPage = returnPage;
      FocusRow(149);
      break;
    case 20:
      // Opened from the game, the page asks for the whole menu to close through closeMenuRequest,
      // which TakeCloseRequest hands over once. The flag is cleared first so it does not affect a
      // later visit.
      if (survivalReturnsToGame) {
        survivalReturnsToGame = false;
        closeMenuRequest = true;
        currentPage = returnPage;
        return false;
      }
      if (survivalClosesMenu) {
        survivalClosesMenu = false;
        currentPage = returnPage;
        return false;
      }
      currentPage = returnPage = 8;
      FocusRow(79);
      break;
    case 21:
      if (crosshairReturn < 0) {
        currentPage = returnPage;
        // The marker is used up, so the value goes back to 17, the controls page, for the next
        // visit.
        crosshairReturn = 17;
        return false;
      }
      currentPage = crosshairReturn;
      // The crosshair row has a different id on each page that leads here: 170 on the survival
      // page and 169 otherwise.
      FocusRow(crosshairReturn == 20 ? 170 : 169);
      break;
    case 23:
      // The preview ends before the page changes, so the weapon does not keep a skin that was just
      // being looked at.
      EndArmoryPreview();
      currentPage = 20;
      FocusRow(91);
      break;
    case 24:
      DismissSurvivalPromo();
      currentPage = returnPage;
      return false;
    default:
      currentPage = returnPage;
      break;
  }
  app_.StopMicrophoneTest();
  return true;
}

}  // namespace hv
