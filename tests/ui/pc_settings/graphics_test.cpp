// The graphics pages on the fakes: the preset row (48) and what choosing on it
// does, the lighting section over the three ray-tracing states, the textures
// section, the effects and image sections, and where page 1 and page 5 put
// the image section.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "ui/pc_settings/page_rig.h"
#include "ui/pc_settings/pc_settings_graphics.h"

namespace hv::test {
namespace {

// Joins the gtest fixture with the rig, whose `app` fake records calls and saves and whose `pc`
// takes the choices. Tests change settings either through `pc` or directly through `s`, then read
// the rows back.
class GraphicsPages : public ::testing::Test, public PageRig {
 protected:
  // Reads what page 1 shows, which is worked out from the settings: 0 to 3 for a preset that
  // matches, 4 for custom.
  int Preset() { return RowOf(1, 48).value; }
  // Support and running are separate states. Support decides which choices are offered; with
  // `running` false, a traced choice is stored but waits for a restart.
  void TraceRays(bool running = true) {
    app.rayTracingSupported = true;
    app.rayTracingRunning = running;
  }

  // A reference, so assigning `s = Settings{}` resets the app's own record and not a copy. The
  // PageRig base is built before this member, so `app` already exists when it is bound.
  Settings& s = app.settings;
};

// ---------------------------------------------------------------- row 48

TEST_F(GraphicsPages, EachPresetReadsBackAfterItIsChosenWithItsNote) {
  constexpr const char* kNotes[] = {"pc_note_preset_low", "pc_note_preset_original", "pc_note_preset_high",
                                    "pc_note_preset_ultra"};
  for (const bool rayTracing : {false, true}) {
    app.rayTracingSupported = rayTracing;
    // The order makes each choice a real change: the fixture starts on original, no preset follows
    // itself, and the second round goes from original to ultra again.
    for (int preset : {3, 0, 2, 1}) {
      pc.ApplyChoice(48, preset);
      const Item row = RowOf(1, 48);
      EXPECT_EQ(row.value, preset) << rayTracing;
      EXPECT_EQ(row.note, kNotes[preset]);
      EXPECT_EQ(row.choices, (std::vector<std::string>{"pc_preset_low", "pc_preset_original", "pc_preset_high",
                                                        "pc_preset_ultra", "pc_preset_custom"}));
      EXPECT_FALSE(row.wraps);
      EXPECT_TRUE(row.enabled);
    }
  }
  // Two ray tracing answers times four presets make 8 choices, each of which saves once and makes
  // one "graphics" call.
  EXPECT_EQ(app.saves, 8);
  EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "graphics"), 8);
}

TEST_F(GraphicsPages, AnyManualChangeShowsCustom) {
  // Each entry moves one row away from the value ultra gives it. Row 58 at choice 30, for example,
  // stores 150 percent bloom where ultra has 100. A new entry must differ from ultra too, or the
  // preset row would stay at 3.
  const std::vector<std::function<void()>> changes = {
      [&] { pc.ApplyChoice(53, 1); },    [&] { pc.ApplyChoice(54, 0); },  [&] { pc.ApplyChoice(55, 0); },
      [&] { pc.ApplyChoice(46, 2); },    [&] { pc.ApplyChoice(57, 0); },  [&] { pc.ApplyChoice(61, 0); },
      [&] { pc.ApplyChoice(62, 1); },    [&] { pc.ApplyChoice(63, 4); },  [&] { pc.ApplyChoice(58, 30); },
      [&] { pc.ApplyChoice(59, 4); },    [&] { pc.ApplyChoice(60, 0); },  [&] { pc.ApplyChoice(64, 1); },
      [&] { pc.ApplyChoice(65, 0); },    [&] { pc.ApplyChoice(67, 0); },  [&] { pc.ApplyChoice(66, 2); },
      [&] { pc.ApplyChoice(56, 0); },    [&] { pc.ApplyChoice(44, 0); },  [&] { pc.ApplyChoice(166, 10); },
      [&] { pc.ApplyChoice(167, 30); },  [&] { pc.ApplyChoice(168, 2); },
  };
  // Ray tracing has to be on for ultra to become the path traced one, with ray quality 4, which is
  // what brings rows 166 to 168.
  TraceRays();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Ultra is chosen again before each change, so that every change is tested alone and not on
    // top of the last one.
    pc.ApplyChoice(48, 3);  // ultra, path traced
    ASSERT_EQ(Preset(), 3);
    changes[i]();
    const Item row = RowOf(1, 48);
    EXPECT_EQ(row.value, 4) << "change " << i;
    EXPECT_EQ(row.note, "pc_note_preset_custom") << "change " << i;
  }
}

TEST_F(GraphicsPages, AnHvIniValueThatNoPresetGivesShowsCustom) {
  // Each edit starts from a default record, which equals original. Low also has deband on, but its
  // other fields differ, so the first edit matches neither preset.
  for (const auto& edit : std::vector<std::function<void(Settings&)>>{
           [](Settings& f) { f.graphics.deband = true; },
           [](Settings& f) { f.raytracing.bounce_light = false; },
           [](Settings& f) { f.raytracing.glossy_reflections = false; },
       }) {
    Settings file;
    edit(file);
    ASSERT_TRUE(hv::SaveSettings(app.path, file));
    // Resetting the record first makes sure that the custom result comes from the values read from
    // the file.
    s = Settings{};
    ASSERT_TRUE(LoadSettings(app.path, s, &BuiltInGraphicsPresets()));
    EXPECT_EQ(Preset(), 4);
  }
  s = Settings{};
  EXPECT_EQ(Preset(), 1);
}

TEST_F(GraphicsPages, CustomChangesNothingAndOutOfRangeChoicesClamp) {
  pc.ApplyChoice(48, 2);
  // Choosing custom writes nothing, and the row is worked out from the settings, so it goes on
  // showing high until some value really differs.
  pc.ApplyChoice(48, 4);
  EXPECT_EQ(Preset(), 2) << "the settings still equal high";
  s.graphics.shadow_quality = 2;
  const Settings mixed = s;
  pc.ApplyChoice(48, 4);
  // The page clamps 9 to 4, custom, and so changes nothing. Likewise -1 below becomes 0 and
  // applies low, whereas Settings::ApplyGraphicsPreset ignores -1.
  pc.ApplyChoice(48, 9);
  EXPECT_EQ(s, mixed);
  EXPECT_EQ(Preset(), 4);
  pc.ApplyChoice(48, -1);
  EXPECT_EQ(Preset(), 0);
}

TEST_F(GraphicsPages, EveryPresetChoiceHandsTheAnisotropyToTheTextureManagerAgain) {
  pc.ApplyChoice(48, 1);
  pc.ApplyChoice(48, 1);
  pc.ApplyChoice(48, 2);
  pc.ApplyChoice(48, 4);
  pc.ApplyChoice(48, 2);
  // One call for each choice, even when original is chosen twice or custom changes nothing. The
  // call carries the level then stored, so custom after high sends 16 again.
  EXPECT_EQ(app.anisotropyCalls, (std::vector<int>{0, 0, 16, 16, 16}));
  EXPECT_EQ(app.saves, 5);
}

// ---------------------------------------------------------------- lighting

TEST_F(GraphicsPages, TheLightingRowsFollowTheRayTracingState) {
  // One state with the rows and choices expected in it; aoChoices serves both row 54 and row 55.
  struct State {
    const char* name;
    bool supported;
    int rayQuality;
    std::vector<int> rows;
    std::size_t shadowChoices, aoChoices, rayChoices;
    bool tracedRowsEnabled, contactEnabled, rayQualityEnabled;
    const char* contactNote;
    const char* shadowNote;
  };
  // Ray tracing adds two shadow choices and one each for rows 54, 55 and 56. Ray quality 4 adds
  // rows 166 to 168 and row 19, and locks 53, 54, 55 and 44, whose notes then point to path
  // tracing.
  const State states[] = {
      {"no ray tracing", false, 1, {53, 44, 54, 55, 56}, 4, 2, 3, true, false, false, "pc_note_rt_unsupported",
       "pc_note_shadows"},
      {"ray tracing", true, 1, {53, 44, 54, 55, 56}, 6, 3, 4, true, true, false, "pc_note_rt_contact",
       "pc_note_shadows"},
      {"path traced", true, 4, {53, 44, 54, 55, 166, 167, 168, 56, 19}, 6, 3, 4, false, false, true,
       "pc_note_in_path_tracing", "pc_note_in_path_tracing"},
  };
  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    app.rayTracingSupported = app.rayTracingRunning = st.supported;
    s.graphics.ray_quality = st.rayQuality;
    EXPECT_EQ(RowIds(3), st.rows);
    EXPECT_EQ(RowOf(3, 53).choices.size(), st.shadowChoices);
    EXPECT_EQ(RowOf(3, 54).choices.size(), st.aoChoices);
    EXPECT_EQ(RowOf(3, 55).choices.size(), st.aoChoices);
    EXPECT_EQ(RowOf(3, 56).choices.size(), st.rayChoices);
    for (const int row : {53, 54, 55}) {
      EXPECT_EQ(RowOf(3, row).enabled, st.tracedRowsEnabled) << row;
      EXPECT_FALSE(RowOf(3, row).wraps) << row;
    }
    EXPECT_EQ(RowOf(3, 44).enabled, st.contactEnabled);
    EXPECT_EQ(RowOf(3, 44).note, st.contactNote);
    EXPECT_EQ(RowOf(3, 53).note, st.shadowNote);
    EXPECT_EQ(RowOf(3, 56).enabled, st.rayQualityEnabled);
    if (st.rayQuality == 4) {
      EXPECT_EQ(RowOf(3, 54).note, "pc_note_in_path_tracing");
      EXPECT_EQ(RowOf(3, 55).note, "pc_note_in_path_tracing");
      // Steps of 5 percent: 0 to 200 gives 41 choices, and 0 to 100 gives 21.
      EXPECT_EQ(RowOf(3, 166).choices.size(), 41u);
      EXPECT_EQ(RowOf(3, 168).choices.size(), 21u);
      EXPECT_EQ(RowOf(3, 168).choices.back(), "100%");
      EXPECT_FALSE(RowOf(3, 167).wraps);
    }
  }
}

TEST_F(GraphicsPages, ATracedFeatureEnablesTheRayQualityAndBringsRowNineteen) {
  TraceRays();
  s.raytracing.shadows = 1;
  EXPECT_TRUE(RowOf(3, 56).enabled);
  // Choices 0 to 3 are the shadow map levels, so the traced levels 1 and 2 show as 4 and 5.
  EXPECT_EQ(RowOf(3, 53).value, 4);
  ASSERT_EQ(RowOf(3, 19).id, 19);

  s.raytracing.shadows = 0;
  // FindRow is used where the row may be absent, and its empty result is the thing tested.
  EXPECT_FALSE(FindRow(3, 19).has_value());
  s.raytracing.contact_shadows = true;
  EXPECT_EQ(RowOf(3, 19).id, 19) << "contact shadows bring it";
  EXPECT_FALSE(RowOf(3, 56).enabled) << "but not the ray quality";
  // Contact shadows are cleared first, so that ray quality 3 is the only thing left that can bring
  // the row.
  s.raytracing.contact_shadows = false;
  s.graphics.ray_quality = 3;
  EXPECT_EQ(RowOf(3, 19).id, 19) << "so does ultra";

  app.rayTracingSupported = false;
  s.raytracing.shadows = 2;
  EXPECT_FALSE(FindRow(3, 19).has_value()) << "never without ray tracing";
}

TEST_F(GraphicsPages, RowNineteenFollowsTheDenoiserAndTheUpscaler) {
  TraceRays();
  s.raytracing.reflections = true;
  // The flag is on, but without a denoiser the row shows 0 and is disabled. The stored choice is
  // not lost: the value returns to 1 as soon as the denoiser is available.
  app.rayReconstruction = true;
  app.upscaler = 2;
  Item row = RowOf(3, 19);
  EXPECT_EQ(row.label, "pc_ray_reconstruction");
  EXPECT_FALSE(row.enabled);
  EXPECT_EQ(row.value, 0);
  EXPECT_EQ(row.note, "pc_note_rr_unavailable");

  app.denoiserAvailable = true;
  row = RowOf(3, 19);
  EXPECT_TRUE(row.enabled);
  EXPECT_EQ(row.value, 1);
  EXPECT_EQ(row.note, "pc_note_ray_reconstruction");

  app.upscaler = 5;
  row = RowOf(3, 19);
  EXPECT_EQ(row.label, "pc_fsr_ray_regeneration");
  EXPECT_EQ(row.note, "pc_note_fsr_rr");
  // With upscaler 5 the note stays the same when the denoiser goes away and only the enabled state
  // changes, unlike upscaler 2, which has a separate note for that.
  app.denoiserAvailable = false;
  EXPECT_EQ(RowOf(3, 19).note, "pc_note_fsr_rr");
  EXPECT_FALSE(RowOf(3, 19).enabled);
}

TEST_F(GraphicsPages, ATracedChoiceWhileTracingIsNotRunningWaitsForTheNextStart) {
  TraceRays(false);
  pc.ApplyChoice(53, 5);
  pc.ApplyChoice(44, 1);
  pc.ApplyChoice(54, 2);
  // Choice 1 of row 55 is the screen-space one, which does not depend on tracing, so it is the
  // only one of the four without the restart note.
  pc.ApplyChoice(55, 1);
  EXPECT_EQ(RowOf(3, 53).note, "pc_note_restart");
  EXPECT_EQ(RowOf(3, 44).note, "pc_note_restart");
  EXPECT_EQ(RowOf(3, 54).note, "pc_note_restart");
  EXPECT_EQ(RowOf(3, 55).note, "pc_note_reflections") << "the screen-space choice applies now";
  // Nothing stored changes here; the notes follow the running state alone.
  app.rayTracingRunning = true;
  EXPECT_EQ(RowOf(3, 53).note, "pc_note_shadows");
  EXPECT_EQ(RowOf(3, 44).note, "pc_note_rt_contact");
  EXPECT_EQ(RowOf(3, 54).note, "pc_note_ao");
}

TEST_F(GraphicsPages, TheLightingChoicesStoreTheirKeys) {
  TraceRays();
  pc.ApplyChoice(53, 5);
  EXPECT_EQ(s.graphics.shadow_quality, 3);
  EXPECT_EQ(s.raytracing.shadows, 2);
  pc.ApplyChoice(53, 4);
  EXPECT_EQ(s.raytracing.shadows, 1);
  for (int v = 0; v <= 3; ++v) {
    // Traced shadows are chosen before each map level, so the check on the next lines shows that a
    // map level really clears them.
    pc.ApplyChoice(53, 5);
    pc.ApplyChoice(53, v);
    EXPECT_EQ(s.raytracing.shadows, 0) << v;
    EXPECT_EQ(s.graphics.shadow_quality, v);
  }
  // 9 is clamped to the last choice, 5, which stores traced level 2.
  pc.ApplyChoice(53, 9);
  EXPECT_EQ(s.raytracing.shadows, 2);

  struct Pair {
    int v;
    bool screen, traced;
  };
  // Choice 2 keeps the screen-space flag on beside the traced one, so choices 1 and 2 differ only
  // in the traced flag.
  for (const Pair p : {Pair{0, false, false}, Pair{1, true, false}, Pair{2, true, true}}) {
    pc.ApplyChoice(54, p.v);
    pc.ApplyChoice(55, p.v);
    EXPECT_EQ(s.graphics.ambient_occlusion, p.screen) << p.v;
    EXPECT_EQ(s.raytracing.ambient_occlusion, p.traced) << p.v;
    EXPECT_EQ(s.graphics.reflections, p.screen) << p.v;
    EXPECT_EQ(s.raytracing.reflections, p.traced) << p.v;
    EXPECT_EQ(RowOf(3, 54).value, p.v);
  }
  pc.ApplyChoice(44, 1);
  EXPECT_TRUE(s.raytracing.contact_shadows);
  // Row 44 does not clamp to its last choice as row 53 does: a value past the end stores off.
  pc.ApplyChoice(44, 2);
  EXPECT_FALSE(s.raytracing.contact_shadows);
}

TEST_F(GraphicsPages, TheRayQualityShowsTheOlderUltraAsUltraAndStoresTheCurrentOne) {
  TraceRays();
  // Stored qualities 2 and 3 both show as choice 2, but choosing it stores 3. Path tracing is
  // therefore choice 3 and stored as 4, so choice and stored number are not interchangeable.
  s.graphics.ray_quality = 2;
  EXPECT_EQ(RowOf(3, 56).value, 2);
  pc.ApplyChoice(56, 2);
  EXPECT_EQ(s.graphics.ray_quality, 3);
  pc.ApplyChoice(56, 3);
  EXPECT_EQ(s.graphics.ray_quality, 4);
  pc.ApplyChoice(56, 7);
  EXPECT_EQ(s.graphics.ray_quality, 4);
  pc.ApplyChoice(56, 0);
  EXPECT_EQ(s.graphics.ray_quality, 0);
  s.graphics.ray_quality = 4;
  app.rayTracingSupported = false;
  EXPECT_EQ(RowOf(3, 56).value, 2) << "no path traced choice without ray tracing";
}

TEST_F(GraphicsPages, StoredTracedShadowsWithoutRayTracingShowTheShadowMaps) {
  s.raytracing.shadows = 2;
  s.graphics.shadow_quality = 1;
  const Item row = RowOf(3, 53);
  EXPECT_EQ(row.value, 1);
  EXPECT_EQ(row.note, "pc_note_shadows");
  // Building the row must not write back what it shows, or the traced choice would be gone when
  // ray tracing is supported again.
  EXPECT_EQ(s.raytracing.shadows, 2) << "kept as stored";
}

TEST_F(GraphicsPages, TheReflectionStrengthsShowTruncatedAndStoreClamped) {
  TraceRays();
  s.graphics.ray_quality = 4;
  // The shown index is the stored percent divided by 5, cut off and held to the row's range: 7
  // gives 1, 250 would give 50 and becomes 40, and -3 gives 0.
  s.graphics.hv_floor_reflection = 7;
  s.graphics.hv_glass_reflection = 250;
  s.graphics.hv_reflection_softness = -3;
  EXPECT_EQ(RowOf(3, 166).value, 1);
  EXPECT_EQ(RowOf(3, 167).value, 40);
  EXPECT_EQ(RowOf(3, 168).value, 0);
  struct Case {
    int row, v, stored;
  };
  // The choice is clamped first and then multiplied by 5: 19 stores 95, and 99 becomes 40 and
  // stores 200. Row 168 ends at 20, so 50 stores 100.
  for (const Case c : {Case{166, 19, 95}, Case{166, 99, 200}, Case{166, -2, 0}, Case{167, 40, 200},
                       Case{168, 20, 100}, Case{168, 50, 100}}) {
    pc.ApplyChoice(c.row, c.v);
    const int stored = c.row == 166   ? s.graphics.hv_floor_reflection
                       : c.row == 167 ? s.graphics.hv_glass_reflection
                                      : s.graphics.hv_reflection_softness;
    EXPECT_EQ(stored, c.stored) << c.row << " " << c.v;
  }
}

TEST_F(GraphicsPages, RowNineteenStoresTheSelectionsFlag) {
  TraceRays();
  // A traced feature is needed for row 19 to appear, and the denoiser for it to show the stored
  // value instead of 0.
  s.raytracing.shadows = 2;
  app.denoiserAvailable = true;
  pc.ApplyChoice(19, 0);
  EXPECT_FALSE(app.rayReconstruction);
  EXPECT_FALSE(s.upscaling.ray_reconstruction);
  EXPECT_EQ(RowOf(3, 19).value, 0);
  pc.ApplyChoice(19, 1);
  EXPECT_TRUE(s.upscaling.ray_reconstruction);
  EXPECT_EQ(app.saves, 2);
  // Reading the file into a new record shows that the flag was written to disk and not only set in
  // memory.
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_TRUE(reread.upscaling.ray_reconstruction);
}

// ---------------------------------------------------------------- textures

TEST_F(GraphicsPages, TheTexturesSection) {
  const std::vector<Page> page = Build(4);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].title, "pc_section_textures");
  ASSERT_EQ(page[0].items.size(), 2u);
  const Item& anisotropy = page[0].items[0];
  EXPECT_EQ(anisotropy.choices, (std::vector<std::string>{"pc_off", "2x", "4x", "8x", "16x"}));
  EXPECT_FALSE(anisotropy.wraps);
  const Item& detail = page[0].items[1];
  EXPECT_EQ(detail.id, 57);
  EXPECT_TRUE(detail.wraps);
  EXPECT_EQ(detail.choices.front(), "pc_detail_reduced");
  EXPECT_EQ(detail.choices.back(), "pc_detail_fine");

  // A stored level between two choices shows the lower one, so 7 shows as 4x, index 2. 1 counts as
  // off, and anything above 16 shows as 16x.
  const std::pair<int, int> levels[] = {{0, 0}, {1, 0}, {2, 1}, {7, 2}, {8, 3}, {16, 4}, {64, 4}};
  for (const auto& [stored, shown] : levels) {
    s.graphics.anisotropy = stored;
    EXPECT_EQ(RowOf(4, 46).value, shown) << stored;
  }
  s.graphics.anisotropy = 16;
  EXPECT_EQ(RowOf(4, 46).choices[static_cast<std::size_t>(RowOf(4, 46).value)], "16x");
}

TEST_F(GraphicsPages, TheTextureChoicesReachTheTextureManagerAndTheSettings) {
  s.graphics.anisotropy = 8;
  pc.ApplyChoice(46, 0);
  EXPECT_EQ(s.graphics.anisotropy, 0);
  pc.ApplyChoice(46, 9);
  EXPECT_EQ(s.graphics.anisotropy, 16);
  // The texture manager receives the level itself and not the row index: choice 9 is clamped to
  // index 4 and sent as 16.
  EXPECT_EQ(app.anisotropyCalls, (std::vector<int>{0, 16}));
  pc.ApplyChoice(57, 2);
  EXPECT_EQ(s.graphics.texture_detail, 2);
  pc.ApplyChoice(57, 0);
  EXPECT_EQ(s.graphics.texture_detail, 0);
  EXPECT_EQ(app.saves, 4);
}

// ---------------------------------------------------------------- effects and image

TEST_F(GraphicsPages, TheStrengthRows) {
  // Row 58 drives two fields. Choice 0 clears the switch and stores 0 percent; any choice above
  // sets the switch and stores 5 percent per step, so 24 gives 120.
  pc.ApplyChoice(58, 0);
  EXPECT_FALSE(s.graphics.bloom);
  EXPECT_EQ(s.graphics.bloomPercent, 0);
  pc.ApplyChoice(58, 24);
  EXPECT_TRUE(s.graphics.bloom);
  EXPECT_EQ(s.graphics.bloomPercent, 120);
  EXPECT_EQ(RowOf(5, 58).value, 24);
  EXPECT_EQ(RowOf(5, 58).choices.size(), 41u);
  EXPECT_EQ(RowOf(5, 58).choices[20], "100%");

  // Bloom is off if either the switch is off or the percent is 0, and both combinations must show
  // as 0.
  s.graphics.bloom = true;
  s.graphics.bloomPercent = 0;
  EXPECT_EQ(RowOf(5, 58).value, 0);
  s.graphics.bloom = false;
  s.graphics.bloomPercent = 100;
  EXPECT_EQ(RowOf(5, 58).value, 0);

  s.graphics.flarePercent = 100;
  EXPECT_EQ(RowOf(5, 59).value, 20);
  pc.ApplyChoice(59, 0);
  EXPECT_EQ(s.graphics.flarePercent, 0);
  pc.ApplyChoice(59, 41);
  EXPECT_EQ(s.graphics.flarePercent, 200);

  pc.ApplyChoice(60, 0);
  EXPECT_FALSE(s.graphics.lens_ghosts);
  EXPECT_EQ(RowOf(5, 60).value, 0);
  pc.ApplyChoice(60, 5);
  EXPECT_TRUE(s.graphics.lens_ghosts);
  EXPECT_EQ(s.graphics.ghostPercent, 25);
}

TEST_F(GraphicsPages, TheMotionBlurRows) {
  struct Mode {
    int v;
    bool blur, camera;
  };
  // The choices run from most to least blur: 0 includes the camera, 1 leaves it out, 2 is off. The
  // strength row 63 is enabled only while there is blur.
  for (const Mode m : {Mode{2, false, false}, Mode{1, true, false}, Mode{0, true, true}}) {
    pc.ApplyChoice(62, m.v);
    EXPECT_EQ(s.graphics.motion_blur, m.blur) << m.v;
    EXPECT_EQ(s.graphics.camera_motion_blur, m.camera) << m.v;
    EXPECT_EQ(RowOf(5, 62).value, m.v);
    EXPECT_EQ(RowOf(5, 63).enabled, m.blur);
  }
  // Index 0 stands for 10 percent and 9 for 100, so 55 gives 55 / 10 - 1 = 4 and choice 3 stores
  // 40. Values outside that range show the nearest end.
  const std::pair<int, int> strengths[] = {{100, 9}, {15, 0}, {0, 0}, {55, 4}, {500, 9}};
  for (const auto& [stored, shown] : strengths) {
    s.graphics.motion_blur_strength = stored;
    EXPECT_EQ(RowOf(5, 63).value, shown) << stored;
  }
  pc.ApplyChoice(63, 3);
  EXPECT_EQ(s.graphics.motion_blur_strength, 40);
}

TEST_F(GraphicsPages, GrainAndClarityShowRoundedAndStoreThePresetsOwnValues) {
  // Grain goes in steps of 0.25: 0.6 is 2.4 steps and shows as 2.
  s.graphics.film_grain = 0.6f;
  EXPECT_EQ(RowOf(5, 64).value, 2);
  pc.ApplyChoice(64, 1);
  EXPECT_EQ(s.graphics.film_grain, 0.25f);

  pc.ApplyChoice(48, 2);  // high: clarity 0.25
  EXPECT_EQ(RowOf(5, 66).value, 3);
  // High's clarity 0.25 falls between the 0.1 steps and shows as 3. Choosing 3 again stores 0.3
  // and not 0.25, so the preset row turns to custom.
  pc.ApplyChoice(66, 4);
  pc.ApplyChoice(66, 3);
  EXPECT_EQ(s.graphics.clarity, 0.3f);
  EXPECT_EQ(Preset(), 4);

  pc.ApplyChoice(48, 3);  // ultra: clarity 0.4
  EXPECT_EQ(RowOf(5, 66).value, 4);
  // Ultra's 0.4 lies on a step, so leaving it and coming back stores the identical float and the
  // preset matches again.
  pc.ApplyChoice(66, 5);
  pc.ApplyChoice(66, 4);
  EXPECT_EQ(Preset(), 3);

  pc.ApplyChoice(65, 0);
  EXPECT_EQ(s.graphics.film_grain_type, 0);
  pc.ApplyChoice(65, 1);
  EXPECT_EQ(s.graphics.film_grain_type, 1);
  // A stored type above 1 shows as the last choice.
  s.graphics.film_grain_type = 3;
  EXPECT_EQ(RowOf(5, 65).value, 1);
  pc.ApplyChoice(68, 5);
  EXPECT_EQ(s.display.letterbox, 2);
  pc.ApplyChoice(67, 0);
  EXPECT_FALSE(s.graphics.lens_distortion);
  pc.ApplyChoice(61, 1);
  EXPECT_TRUE(s.graphics.depth_of_field);
}

TEST_F(GraphicsPages, PageFiveHasTwoColumnsAndPageOneIsOneColumnOfFiveSections) {
  const std::vector<Page> five = Build(5);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].title, "pc_graphics_effects");
  EXPECT_EQ(five[0].column, 0);
  EXPECT_EQ(five[1].title, "pc_graphics_image");
  EXPECT_EQ(five[1].column, 1);
  EXPECT_EQ(RowIds(5), (std::vector<int>{61, 62, 63, 58, 59, 60, 64, 65, 67, 66, 68}));

  const std::vector<Page> one = Build(1);
  std::vector<std::string> titles;
  for (const Page& section : one) {
    titles.push_back(section.title);
    EXPECT_EQ(section.column, 0) << section.title;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"pc_graphics_quality", "pc_graphics_lighting", "pc_section_textures",
                                              "pc_graphics_effects", "pc_graphics_image"}));
  // With default settings and no ray tracing, row 19 and rows 166 to 168 are absent, so the
  // lighting section gives just 53, 44, 54, 55 and 56 after the preset row.
  EXPECT_EQ(RowIds(1), (std::vector<int>{48, 53, 44, 54, 55, 56, 46, 57, 61, 62, 63, 58, 59, 60, 64, 65, 67, 66, 68}));
}

}  // namespace
}  // namespace hv::test
