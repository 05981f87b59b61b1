// The Upscaling tab (page 16) on an upscale-host fake: which rows show and
// how, the notes that block a choice or explain a row, what choosing each
// row does, and the running DLSS 5 state that the choices leave behind.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"
#include "upscale/backend/fsr_provider.h"

namespace hv {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

using test::ScopedEnv;

// The rig for page 16. sel and u are references into app, so a write through them is what the page
// reads next. A copied rig would still refer to the source's app, so the tests make a new rig for
// each case.
struct UpscalingRig : test::PageRig {
  UpscaleSelection& sel = app.selection;
  Settings::Upscaling& u = app.settings.upscaling;

  // Returns a copy: an Item fetched before a change keeps its old values, so tests call Row again
  // after each change.
  Item Row(int id) { return RowOf(16, id); }
  // A selection and its [upscaling] texts that agree, as after a start.
  void Use(UpscalerKind kind) {
    sel.upscaler = kind;
    sel.SaveTo(app.settings);
  }
};

// ---------------------------------------------------------------- the page

TEST(UpscalingPage, ThreeSectionsInOrder) {
  UpscalingRig r;
  r.Use(UpscalerKind::Fsr3);
  const std::vector<Page> pages = r.Build(16);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].title, "pc_section_upscaling");
  EXPECT_EQ(pages[1].title, "pc_frame_generation");
  EXPECT_EQ(pages[2].title, "pc_section_dlss5");
  for (const Page& p : pages) EXPECT_EQ(p.column, 0);
  // Row 137 stands alone in the third section because DLSS 5 is not on; rows 138 to 141 join it
  // only then.
  EXPECT_THAT(r.RowIds(16), ElementsAre(15, 16, 17, 20, 137));
  EXPECT_EQ(r.pc.PageTitle(), "pc_section_upscaling");
  // DLSS shows its model in place of the sharpness; DLSS Frame Generation
  // brings the multiplier.
  r.Use(UpscalerKind::Dlss);
  r.sel.frameGeneration = FrameGenerationKind::Dlss;
  EXPECT_THAT(r.RowIds(16), ElementsAre(15, 16, 18, 20, 21, 137));
}

// The input script's row search finds the tab's rows by label and opens the tab.
TEST(UpscalingPage, TheRowSearchFindsTheTabsRows) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  // Both this and the stored "dlss5" are needed: without them the page has no row labelled
  // pc_neural_intensity to find.
  r.app.neuralBackend = true;
  r.u.neural_rendering = "dlss5";
  for (const char* label : {"pc_upscaler", "pc_quality", "pc_dlss_model", "pc_frame_generation",
                            "pc_neural_rendering", "pc_neural_intensity"}) {
    Item found;
    EXPECT_TRUE(r.pc.FindRowByLabel(label, found)) << label;
    EXPECT_EQ(found.label, label);
  }
  // Starts on another tab, so reaching page 16 is the work of OpenPageOfRow. The return page moves
  // along with it.
  r.pc.currentPage = 15;
  EXPECT_TRUE(r.pc.OpenPageOfRow("pc_neural_style"));
  EXPECT_EQ(r.pc.currentPage, 16);
  EXPECT_EQ(r.pc.returnPage, 16);
}

// ---------------------------------------------------------------- row 15

TEST(UpscalingPage, UpscalerRowBlocksWithTheHostsReasons) {
  struct Case {
    // The number of the upscaler kind, which is not its position in the row: FSR 4 is kind 5 but
    // stands at position 2.
    int kind;
    std::string reason;
    std::string note;
  };
  const std::string unknownFsr4 = "AMD's FidelityFX runtime is too old";
  // A reason that already starts with the upscaler's name is kept and gets a full stop. Another
  // reason gets the name in front and a capital first letter: "no Vulkan device" for kind 2
  // becomes "DLSS: No Vulkan device.". The three known FSR 4 reasons turn into text keys instead.
  for (const Case& c : {
           Case{2, "no Vulkan device", "DLSS: No Vulkan device."},
           Case{3, "XeSS needs libxess.dll next to hv.exe", "XeSS needs libxess.dll next to hv.exe."},
           Case{3, "libxess.dll is missing next to hv.exe", "XeSS: Libxess.dll is missing next to hv.exe."},
           Case{5, std::string(kFsr4NeedsAmd), "pc_note_fsr4_amd"},
           Case{5, std::string(kFsr4NotOnVulkan), "pc_note_fsr4_vulkan"},
           Case{5, std::string(kFsr4NoDriverOffer), "pc_note_fsr4_driver"},
           Case{5, unknownFsr4, "FSR 4: AMD's FidelityFX runtime is too old."},
           // Only FSR 4 has notes of its own: FSR 3 shows the same text as a reason.
           Case{1, std::string(kFsr4NeedsAmd), "FSR 3: FSR 4 needs an AMD Radeon GPU."},
           Case{1, "FSR 3 needs amd_fidelityfx_vk.dll", "FSR 3 needs amd_fidelityfx_vk.dll."},
       }) {
    UpscalingRig r;
    r.app.upscalerReasons[c.kind] = c.reason;
    const Item row = r.Row(15);
    EXPECT_THAT(row.choices, ElementsAre("pc_off", "FSR 3", "FSR 4", "DLSS", "XeSS"));
    std::vector<std::string> blocked(5);
    // Maps the kind to its place among Off, FSR 3, FSR 4, DLSS, XeSS. The whole vector is compared
    // later, so a note on a neighbouring choice fails as well.
    const int position = c.kind == 1 ? 1 : c.kind == 5 ? 2 : c.kind == 2 ? 3 : 4;
    blocked[position] = c.note;
    EXPECT_EQ(row.blockedNotes, blocked) << c.reason;
  }
}

TEST(UpscalingPage, UpscalerRowValueAndNote) {
  struct Case {
    UpscalerKind kind;
    int value;
    const char* note;
  };
  for (const Case c : {Case{UpscalerKind::Off, 0, "pc_note_upscaler_off"}, Case{UpscalerKind::Fsr3, 1, "AMD FSR 3."},
                       Case{UpscalerKind::Fsr4, 2, "AMD FSR 4."}, Case{UpscalerKind::Dlss, 3, "NVIDIA DLSS."},
                       Case{UpscalerKind::Xess, 4, "Intel XeSS."},
                       // Kinds the row does not offer show Off with their own name.
                       Case{UpscalerKind::Spatial, 0, "Spatial (test)."},
                       Case{UpscalerKind::MetalFx, 0, "Apple MetalFX."}}) {
    UpscalingRig r;
    // Set on the selection alone, without Use: the row takes its value from the running selection,
    // not from the stored text.
    r.sel.upscaler = c.kind;
    const Item row = r.Row(15);
    EXPECT_EQ(row.value, c.value) << c.note;
    EXPECT_EQ(row.note, c.note);
    EXPECT_TRUE(row.enabled);
    EXPECT_TRUE(row.wraps);
    // For these kinds the sharpness row still shows, but disabled and with the note that it
    // belongs to FSR.
    if (c.kind == UpscalerKind::Spatial || c.kind == UpscalerKind::MetalFx) {
      const Item sharpness = r.Row(17);
      EXPECT_FALSE(sharpness.enabled);
      EXPECT_EQ(sharpness.note, "pc_note_sharpness_fsr");
    }
  }
}

TEST(UpscalingPage, UpscalerOffDisablesWhatNeedsOne) {
  UpscalingRig r;
  r.sel.frameGeneration = FrameGenerationKind::Dlss;
  // With Streamline loaded, row 21 cannot owe its disabled state to a pending restart; the note
  // must come from the missing upscaler.
  r.app.streamlineLoaded = true;
  for (int id : {16, 17, 20, 21}) {
    const Item row = r.Row(id);
    EXPECT_FALSE(row.enabled) << "row " << id;
    EXPECT_EQ(row.note, "pc_note_needs_upscaler") << "row " << id;
  }
  // The selection holds DLSS Frame Generation, which would be position 2.
  EXPECT_EQ(r.Row(20).value, 0) << "Off, whatever the selection holds";
}

// ---------------------------------------------------------------- rows 16 to 18

TEST(UpscalingPage, QualityOffersCustomOnlyWhileInForce) {
  UpscalingRig r;
  r.Use(UpscalerKind::Fsr3);
  r.sel.quality = UpscaleQuality::Custom;
  Item row = r.Row(16);
  // The five fixed modes and Custom at index 5. Custom is listed only while it is the mode in
  // force, so a choice of another mode makes it disappear from the next build.
  ASSERT_EQ(row.choices.size(), 6u);
  EXPECT_EQ(row.value, 5);
  EXPECT_EQ(test::PageRig::Shown(row), "pc_quality_custom");
  // A choice writes both sides: the running selection and the stored text.
  r.pc.ApplyChoice(16, 3);
  EXPECT_EQ(r.sel.quality, UpscaleQuality::Performance);
  EXPECT_EQ(r.u.quality, "performance");
  row = r.Row(16);
  EXPECT_THAT(row.choices, ElementsAre("pc_native", "pc_quality_quality", "pc_quality_balanced",
                                       "pc_quality_performance", "pc_quality_ultra"));
  EXPECT_EQ(row.value, 3);
  // A stored mode past the list shows the last of the five.
  r.sel.quality = static_cast<UpscaleQuality>(9);
  EXPECT_EQ(r.Row(16).value, 4);
}

TEST(UpscalingPage, QualityNoteIsTheRenderSize) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  // The active flag, the render size, the output size and a reason. While active the note gives
  // the two sizes.
  r.app.upscalerStatus = {true, 1280, 720, 2560, 1440, {}};
  // The literals are split so that the digits of 1280 and 2560 are not read as part of the hex
  // escape; adjacent literals are joined only after their escapes are read.
  EXPECT_EQ(r.Row(16).note, "pc_note_render_size\x1f" "1280 x 720\x1f" "2560 x 1440");
  EXPECT_TRUE(r.Row(16).enabled);
  // Inactive with a reason: the reason is shown as it is, without the capital or the full stop
  // that row 15 adds.
  r.app.upscalerStatus = {false, 0, 0, 0, 0, "backend unavailable"};
  EXPECT_EQ(r.Row(16).note, "backend unavailable");
  r.app.upscalerStatus = {};
  EXPECT_EQ(r.Row(16).note, "");
}

TEST(UpscalingPage, SharpnessShowsTenthsRoundedAway) {
  struct Case {
    float sharpness;
    const char* shown;
  };
  // The value is ten times the sharpness, rounded and held in 0 to 10: 0.25 gives 2.5 and shows 3,
  // where rounding half to even would give 2. 0.64 gives 6.4 and shows 6, 1.5 gives 15 and shows
  // 10, and -0.2 shows 0.
  for (const Case c : {Case{0.25f, "3"}, Case{1.5f, "10"}, Case{0.0f, "0"}, Case{-0.2f, "0"}, Case{0.64f, "6"}}) {
    UpscalingRig r;
    r.Use(UpscalerKind::Fsr4);
    r.sel.sharpness = c.sharpness;
    const Item row = r.Row(17);
    EXPECT_EQ(test::PageRig::Shown(row), c.shown) << c.sharpness;
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.wraps);
    EXPECT_EQ(row.note, "");
  }
  UpscalingRig r;
  r.Use(UpscalerKind::Fsr3);
  r.pc.ApplyChoice(17, 3);
  EXPECT_FLOAT_EQ(r.sel.sharpness, 0.3f);
  EXPECT_FLOAT_EQ(r.u.sharpness, 0.3f);
  // Index 14 would be 1.4 and is held at 1.0; this row limits an index past its end instead of
  // ignoring it.
  r.pc.ApplyChoice(17, 14);
  EXPECT_FLOAT_EQ(r.sel.sharpness, 1.0f);
  // XeSS keeps the row in place but disabled, unlike DLSS, where row 18 replaces it.
  r.Use(UpscalerKind::Xess);
  EXPECT_FALSE(r.Row(17).enabled);
  EXPECT_EQ(r.Row(17).note, "pc_note_sharpness_fsr");
}

TEST(UpscalingPage, DlssModelReplacesSharpness) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.sel.dlssModel = DlssModel::L;
  const Item row = r.Row(18);
  EXPECT_THAT(row.choices, ElementsAre("pc_dlss_model_auto", "K", "L", "M"));
  EXPECT_EQ(row.value, 2);
  EXPECT_EQ(row.note, "pc_note_dlss_model");
  // Past the four choices, so it is held at the last one, M, and stored as the lower-case word.
  r.pc.ApplyChoice(18, 7);
  EXPECT_EQ(r.sel.dlssModel, DlssModel::M);
  EXPECT_EQ(r.u.dlss_model, "m");
}

// ---------------------------------------------------------------- frame generation

struct FgCase {
  const char* name;
  // A plain function pointer: the lambdas in the table cannot capture, so each one changes only
  // the app it is given.
  void (*set)(test::FakePcApp&);
  std::vector<std::string> blocked;
  std::vector<std::string> choiceNotes;
};

TEST(UpscalingPage, FrameGenerationNotes) {
  const std::string none;
  // Each case starts from a rig where everything is usable and breaks one thing. A probe that has
  // not run is no failure and blocks nothing, whereas an FSR or XeSS object that is absent gives
  // the missing note.
  const std::vector<FgCase> cases = {
      {"everything usable", [](test::FakePcApp&) {}, {none, none, none, none}, {none, none, none, none}},
      {"no FSR object", [](test::FakePcApp& a) { a.fsrFrameGeneration = {}; },
       {none, "pc_note_frame_generation_missing", none, none}, {none, none, none, none}},
      {"FSR on a GCN GPU",
       [](test::FakePcApp& a) {
         // Present but not usable, so the reason decides the note. This known text turns into a
         // text key; an unknown one, such as "needs a window", is shown itself with a capital and
         // a full stop.
         a.fsrFrameGeneration = {true, false,
                                 "needs an AMD Radeon RX 5000 series or newer GPU (RX 580 is GCN: subgroup size 64 to "
                                 "64, PCI device 0x67df)"};
       },
       {none, "pc_note_fsr_fg_gpu", none, none}, {none, none, none, none}},
      {"FSR with another reason", [](test::FakePcApp& a) { a.fsrFrameGeneration = {true, false, "needs a window"}; },
       {none, "Needs a window.", none, none}, {none, none, none, none}},
      {"Streamline loaded with FSR usable", [](test::FakePcApp& a) { a.streamlineLoaded = true; },
       {none, "pc_note_fsr_fg_restart", none, none}, {none, none, none, none}},
      {"DLSS probe failed",
       [](test::FakePcApp& a) {
         // The DLSS probe brings its own text key, which is shown as given; its longer reason does
         // not reach the row.
         a.dlssgProbe = {false, false, "needs a newer NVIDIA driver (x)", "pc_note_dlssg_driver"};
       },
       {none, none, "pc_note_dlssg_driver", none}, {none, none, none, none}},
      {"DLSS stopped by the start guard",
       [](test::FakePcApp& a) {
         // The same failed probe as in the next case, but stopped by the start guard. The choice
         // must stay open, or the player could never ask for another try, so the note moves from
         // the blocked notes to the choice notes.
         a.dlssgProbe = {false, false, "could not start and was turned off", "pc_note_dlssg_failed"};
         a.dlssgStoppedAtStart = true;
       },
       {none, none, none, none}, {none, none, "pc_note_dlssg_crashed_retry", none}},
      {"DLSS failed without the start guard",
       [](test::FakePcApp& a) {
         a.dlssgProbe = {false, false, "could not start and was turned off", "pc_note_dlssg_failed"};
       },
       {none, none, "pc_note_dlssg_failed", none}, {none, none, none, none}},
      {"DLSS probe not run", [](test::FakePcApp& a) { a.dlssgProbe = {}; }, {none, none, none, none},
       {none, none, none, none}},
      {"no XeSS object", [](test::FakePcApp& a) { a.xessFrameGeneration = {}; },
       {none, none, none, "pc_note_frame_generation_missing"}, {none, none, none, none}},
      {"XeSS while DLSS Frame Generation is loaded",
       [](test::FakePcApp& a) {
         // This exact situation has a key of its own, because a restart resolves it.
         a.xessFrameGeneration = {true, false,
                                  "DLSS Frame Generation is loaded for this start; restart to switch to XeSS"};
       },
       {none, none, none, "pc_note_xefg_restart"}, {none, none, none, none}},
      {"XeSS with an unknown reason",
       [](test::FakePcApp& a) { a.xessFrameGeneration = {true, false, "needs a window"}; },
       {none, none, none, "Needs a window."}, {none, none, none, none}},
      {"DirectX 12: empty reasons give no note, Streamline or not",
       [](test::FakePcApp& a) {
         // On DirectX 12 the row reads d3d12FrameGenerationReasons instead. The empty FSR and XeSS
         // objects, which would give the missing note otherwise, and the loaded Streamline
         // therefore have no effect.
         a.d3d12 = true;
         a.streamlineLoaded = true;
         a.fsrFrameGeneration = {};
         a.xessFrameGeneration = {};
       },
       {none, none, none, none}, {none, none, none, none}},
      {"DirectX 12 reasons",
       [](test::FakePcApp& a) {
         a.d3d12 = true;
         // The slots do not follow the row: slot 2 feeds FSR 3 at position 1 and slot 1 feeds XeSS
         // at position 3. The text is shorter than the GCN reason above and still finds the same
         // note, so the match cannot need the details in brackets.
         a.d3d12FrameGenerationReasons[2] = "needs an AMD Radeon RX 5000 series or newer GPU";
         a.d3d12FrameGenerationReasons[1] = "could not start this session; restart to try again";
       },
       {none, "pc_note_fsr_fg_gpu", none, "pc_note_xefg_failed"}, {none, none, none, none}},
  };
  for (const FgCase& c : cases) {
    UpscalingRig r;
    // An upscaler has to be on before the case is applied; with it off the row would be disabled
    // whatever the runtimes report.
    r.Use(UpscalerKind::Dlss);
    c.set(r.app);
    const Item row = r.Row(20);
    EXPECT_THAT(row.choices, ElementsAre("pc_off", "FSR 3", "DLSS", "XeSS")) << c.name;
    EXPECT_EQ(row.blockedNotes, c.blocked) << c.name;
    EXPECT_EQ(row.choiceNotes, c.choiceNotes) << c.name;
    EXPECT_TRUE(row.enabled) << c.name;
  }
}

TEST(UpscalingPage, FrameGenerationRowNoteFollowsTheKind) {
  struct Case {
    FrameGenerationKind kind;
    bool streamline;
    int value;
    const char* note;
  };
  // DLSS stays the shown value without Streamline and only its note changes to the restart one.
  // MetalFX is not among the choices, so the row shows Off but keeps the MetalFX note.
  for (const Case c : {Case{FrameGenerationKind::Off, false, 0, "pc_note_frame_generation"},
                       Case{FrameGenerationKind::Fsr3, false, 1, "pc_note_frame_generation"},
                       Case{FrameGenerationKind::Dlss, true, 2, "pc_note_frame_generation_dlss"},
                       Case{FrameGenerationKind::Dlss, false, 2, "pc_note_dlssg_restart"},
                       Case{FrameGenerationKind::Xess, false, 3, "pc_note_frame_generation_xess"},
                       Case{FrameGenerationKind::MetalFx, false, 0, "pc_note_frame_generation_metalfx"}}) {
    UpscalingRig r;
    // The upscaler stays FSR 3 for every kind: frame generation does not have to come from the
    // same maker as the upscaler.
    r.Use(UpscalerKind::Fsr3);
    r.sel.frameGeneration = c.kind;
    r.app.streamlineLoaded = c.streamline;
    const Item row = r.Row(20);
    EXPECT_EQ(row.value, c.value) << c.note;
    EXPECT_EQ(row.note, c.note);
  }
}

TEST(UpscalingPage, MultiplierLimitedToTheRuntimesMaximum) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.sel.frameGeneration = FrameGenerationKind::Dlss;
  r.sel.frameMultiplier = 4;
  r.app.streamlineLoaded = true;
  // Below the selected 4x: the row must show 2x and block the two higher choices, while the
  // selection itself keeps 4 until the player chooses.
  r.app.dlssgMenuMaximum = 2;
  const Item row = r.Row(21);
  EXPECT_THAT(row.choices, ElementsAre("2x", "3x", "4x"));
  EXPECT_EQ(test::PageRig::Shown(row), "2x");
  EXPECT_THAT(row.blockedNotes,
              ElementsAre("", "pc_note_dlssg_multiplier_limit", "pc_note_dlssg_multiplier_limit"));
  EXPECT_TRUE(row.enabled);
  EXPECT_EQ(row.note, "pc_note_dlssg_multiplier");

  test::LogCapture log;
  // Position 2 asks for 4x, as the multiplier is the position plus 2. The maximum of 2 limits what
  // is selected, stored and logged.
  r.pc.ApplyChoice(21, 2);
  EXPECT_EQ(r.sel.frameMultiplier, 2);
  EXPECT_EQ(r.u.dlssg_multiplier, 2);
  EXPECT_THAT(log.Lines("info"), ElementsAre("frame generation: DLSS multiplier selected 2x"));

  r.app.dlssgMenuMaximum = 4;
  // With the higher maximum, position 1 gives its full 3x.
  r.pc.ApplyChoice(21, 1);
  EXPECT_EQ(r.sel.frameMultiplier, 3);
  EXPECT_THAT(r.Row(21).blockedNotes, ElementsAre("", "", ""));
  EXPECT_EQ(r.Row(21).value, 1);
}

TEST(UpscalingPage, MultiplierNoteWhileDisabled) {
  struct Case {
    const char* name;
    bool upscaler;
    bool streamline;
    PcDlssgProbe probe;
    bool stopped;
    const char* note;
  };
  const PcDlssgProbe passed{true, true, {}, {}};
  // Has a note key of its own, which the "stopped at start" case must not show.
  const PcDlssgProbe failed{false, false, "could not start and was turned off", "pc_note_dlssg_failed"};
  const PcDlssgProbe gpu{false, false, "needs an NVIDIA GeForce RTX 40 series or newer GPU", "pc_note_dlssg_gpu"};
  // The reasons have an order. A stop by the start guard wins over the failed probe's own note, so
  // that case shows the retry text. The restart note comes up once the upscaler, the guard and the
  // probe raise nothing.
  for (const Case& c : {Case{"no upscaler", false, true, passed, false, "pc_note_needs_upscaler"},
                        Case{"stopped at start", true, true, failed, true, "pc_note_dlssg_crashed_retry"},
                        Case{"probe note", true, true, gpu, false, "pc_note_dlssg_gpu"},
                        Case{"Streamline not loaded", true, false, passed, false, "pc_note_dlssg_restart"}}) {
    UpscalingRig r;
    r.Use(c.upscaler ? UpscalerKind::Dlss : UpscalerKind::Off);
    r.sel.frameGeneration = FrameGenerationKind::Dlss;
    r.app.streamlineLoaded = c.streamline;
    r.app.dlssgProbe = c.probe;
    r.app.dlssgStoppedAtStart = c.stopped;
    const Item row = r.Row(21);
    EXPECT_FALSE(row.enabled) << c.name;
    EXPECT_EQ(row.note, c.note) << c.name;
  }
}

// ---------------------------------------------------------------- choosing

TEST(UpscalingPage, IndexesOutsideTheListsChangeNothing) {
  for (int row : {15, 20}) {
    // Row 15 has positions 0 to 4 and row 20 has 0 to 3, so 4 lies outside row 20 only. Both rows
    // ignore such an index, whereas rows 17, 18, 21 and 141 limit it to their range.
    for (int value : {-1, 5, 4, 99}) {
      if (row == 15 && value == 4) continue;  // XeSS, in the list
      UpscalingRig r;
      r.Use(UpscalerKind::Fsr3);
      // Whole copies, so a change to any compared field shows, not just one to the field that the
      // row sets.
      const UpscaleSelection before = r.sel;
      const Settings settings = r.app.settings;
      r.pc.ApplyChoice(row, value);
      EXPECT_EQ(r.sel, before) << row << " " << value;
      EXPECT_EQ(r.app.settings, settings);
      EXPECT_EQ(r.app.saves, 0);
      EXPECT_THAT(r.app.calls, IsEmpty());
    }
  }
}

TEST(UpscalingPage, EveryChoiceSavesTheSelectionThroughTheCommonEnd) {
  struct Case {
    int row;
    int value;
    const char* key;  // the [upscaling] text that shows the change
    const char* text;
  };
  // Positions turn into stored words, which need not match the labels: quality 4 is labelled
  // pc_quality_ultra but stored as "ultra_performance", and upscaler 2 is FSR 4.
  for (const Case c : {Case{15, 2, "upscaler", "fsr4"}, Case{15, 0, "upscaler", "off"},
                       Case{16, 0, "quality", "native"}, Case{16, 4, "quality", "ultra_performance"},
                       Case{20, 3, "frame_generation", "xess"}, Case{20, 2, "frame_generation", "dlss"},
                       Case{20, 1, "frame_generation", "fsr3"}}) {
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.pc.ApplyChoice(c.row, c.value);
    const std::string stored = std::string(c.key) == "upscaler"   ? r.u.upscaler
                               : std::string(c.key) == "quality" ? r.u.quality
                                                                 : r.u.frame_generation;
    EXPECT_EQ(stored, c.text) << c.row << " " << c.value;
    EXPECT_EQ(r.app.saves, 1);
    // One choice means one save and one "graphics" call, whichever row it came from.
    EXPECT_THAT(r.app.calls, ElementsAre("graphics"));
    // Loading the stored texts must give back the running selection, so a restart would start with
    // what runs now.
    EXPECT_EQ(UpscaleSelection::LoadFrom(r.app.settings), r.sel) << "the record and the selection agree";
  }
}

// The running selection may hold values forced for this run only: a VR run
// turns the upscaler and frame generation off, and HV_RR decides ray
// reconstruction. A choice stores its own [upscaling] key and leaves every
// other key as hv.ini had it.
TEST(UpscalingPage, AChoiceStoresOnlyItsOwnKey) {
  struct Case {
    int row;
    int value;
    // Makes the single change the choice may cause on a copy of the stored settings; all other
    // keys must come through untouched.
    void (*expect)(Settings::Upscaling&);
  };
  for (const Case& c : {
           Case{15, 1, [](Settings::Upscaling& u) { u.upscaler = "fsr3"; }},
           Case{15, 0, [](Settings::Upscaling& u) { u.upscaler = "off"; }},
           Case{16, 3, [](Settings::Upscaling& u) { u.quality = "performance"; }},
           Case{17, 4, [](Settings::Upscaling& u) { u.sharpness = 0.4f; }},
           Case{18, 2, [](Settings::Upscaling& u) { u.dlss_model = "l"; }},
           Case{20, 3, [](Settings::Upscaling& u) { u.frame_generation = "xess"; }},
           Case{21, 1, [](Settings::Upscaling& u) { u.dlssg_multiplier = 3; }},
       }) {
    // Must be set before LoadFrom below: it makes the selection hold ray reconstruction off while
    // the settings hold it on.
    ScopedEnv rr("HV_RR", "0");
    UpscalingRig r;
    // Without this room, position 1 of row 21 could be limited to less than the expected 3x.
    r.app.dlssgMenuMaximum = 4;
    r.u.upscaler = "dlss";
    r.u.quality = "balanced";
    r.u.scale = 0.5f;
    r.u.sharpness = 0.2f;
    r.u.dlss_model = "k";
    r.u.frame_generation = "dlss";
    r.u.dlssg_multiplier = 4;
    r.u.ray_reconstruction = true;
    // Written directly and not through the app, so the one save counted later belongs to the
    // choice.
    ASSERT_TRUE(SaveSettings(r.app.path, r.app.settings));
    // As a VR start leaves it.
    r.sel = UpscaleSelection::LoadFrom(r.app.settings);
    ASSERT_FALSE(r.sel.rayReconstruction);
    // Now the selection says off where the file says "dlss". A choice that wrote the whole
    // selection back would lose both stored values.
    r.sel.upscaler = UpscalerKind::Off;
    r.sel.frameGeneration = FrameGenerationKind::Off;
    Settings expected = r.app.settings;
    c.expect(expected.upscaling);

    r.pc.ApplyChoice(c.row, c.value);
    EXPECT_EQ(r.app.saves, 1) << "row " << c.row;
    // Read back from the file, since that is what the next start sees; the settings in memory
    // could be right while the file is not.
    Settings reloaded;
    ASSERT_TRUE(LoadSettings(r.app.path, reloaded));
    EXPECT_EQ(reloaded.upscaling, expected.upscaling) << "row " << c.row << " value " << c.value;
    // Here and in ray_reconstruction the selection differs from the file, so writing more than the
    // chosen key would show as "off" or false.
    EXPECT_EQ(reloaded.upscaling.frame_generation, c.row == 20 ? "xess" : "dlss") << "row " << c.row;
    EXPECT_TRUE(reloaded.upscaling.ray_reconstruction) << "row " << c.row;
  }
}

// A VR run keeps the upscaler and frame generation that its start turned
// off for the eye views: a choice goes into hv.ini for the next start and
// the running selection keeps them off.
TEST(UpscalingPage, AVrRunStoresTheUpscalerAndFrameGenerationForTheNextStart) {
  UpscalingRig r;
  r.app.vrHost = true;
  r.u.upscaler = "off";
  r.u.frame_generation = "off";
  // Position 3 is DLSS. The stored word changes, while the selection checked below stays off.
  r.pc.ApplyChoice(15, 3);
  EXPECT_EQ(r.u.upscaler, "dlss");
  r.pc.ApplyChoice(20, 1);
  EXPECT_EQ(r.u.frame_generation, "fsr3");
  EXPECT_EQ(r.sel.upscaler, UpscalerKind::Off);
  EXPECT_EQ(r.sel.frameGeneration, FrameGenerationKind::Off);
  EXPECT_EQ(r.app.saves, 2);
  Settings reread;
  ASSERT_TRUE(LoadSettings(r.app.path, reread));
  EXPECT_EQ(reread.upscaling.upscaler, "dlss");
  EXPECT_EQ(reread.upscaling.frame_generation, "fsr3");
}

TEST(UpscalingPage, LeavingDlssTurnsNeuralRenderingOff) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.u.neural_rendering = "dlss5";
  r.app.neuralBackend = true;
  // The running state is derived, not stored: changing the text or the backend flag has no effect
  // on app.neural until this call or a choice recomputes it.
  r.pc.RefreshNeuralState();
  ASSERT_EQ(r.app.neural.mode, NeuralMode::Dlss5);

  test::LogCapture log;
  // One choice does three things: it changes the upscaler, stores neural rendering as off, since
  // that needs DLSS, and refreshes the running state. All of it goes into a single save.
  r.pc.ApplyChoice(15, 1);
  EXPECT_EQ(r.sel.upscaler, UpscalerKind::Fsr3);
  EXPECT_EQ(r.u.upscaler, "fsr3");
  EXPECT_EQ(r.u.neural_rendering, "off");
  EXPECT_THAT(log.Lines("info"), ElementsAre("neural rendering: off, the upscaler is no longer DLSS"));
  EXPECT_EQ(r.app.neural.mode, NeuralMode::Off) << "the running state followed";
  EXPECT_EQ(r.app.saves, 1);

  // Back to DLSS: the stored mode stays off and nothing more is logged.
  r.pc.ApplyChoice(15, 3);
  EXPECT_EQ(r.u.neural_rendering, "off");
  EXPECT_THAT(log.Lines("info"), ElementsAre("neural rendering: off, the upscaler is no longer DLSS"));

  // Choosing DLSS with "dlss5" still stored refreshes the running state too.
  r.u.neural_rendering = "dlss5";
  // DLSS is already the upscaler here, so the refresh must not depend on the value having changed.
  r.pc.ApplyChoice(15, 3);
  EXPECT_EQ(r.app.neural.mode, NeuralMode::Dlss5);
}

TEST(UpscalingPage, DlssFrameGenerationAfterTheStartGuardsStop) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  // The flag marks that the start guard turned DLSS Frame Generation off; dlssg_interrupted is the
  // stored count that goes with it.
  r.app.dlssgStoppedAtStart = true;
  r.u.dlssg_interrupted = 2;
  test::LogCapture log;
  r.pc.ApplyChoice(20, 1);
  EXPECT_EQ(r.u.dlssg_interrupted, 2) << "only DLSS clears it";
  EXPECT_THAT(r.game.calls, IsEmpty());
  // Choosing DLSS is the player's wish to try again: the count returns to 0, a log line says so,
  // and a dialog tells that a restart is needed, because this run cannot load it any more.
  r.pc.ApplyChoice(20, 2);
  EXPECT_EQ(r.sel.frameGeneration, FrameGenerationKind::Dlss);
  EXPECT_EQ(r.u.dlssg_interrupted, 0);
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("streamline: the player chose DLSS Frame Generation after it stopped an earlier start; it "
                          "is tried again at the next start"));
  EXPECT_THAT(r.game.calls, ElementsAre("dialog pc_restart_needed"));
  EXPECT_EQ(r.app.saves, 2);

  // Without the guard's stop DLSS is a plain choice.
  UpscalingRig plain;
  // A count without the flag: the flag decides, so the choice leaves the 1 alone and opens no
  // dialog.
  plain.u.dlssg_interrupted = 1;
  plain.pc.ApplyChoice(20, 2);
  EXPECT_EQ(plain.u.dlssg_interrupted, 1);
  EXPECT_THAT(plain.game.calls, IsEmpty());
}

TEST(UpscalingPage, ScriptedFrameGenerationPositions) {
  // The kind numbers behind the positions of row 20. Number 3 is left out, so position 3 stands
  // for kind 4, XeSS; using a position as a kind would go wrong there.
  EXPECT_THAT(FrameGenerationKinds(), ElementsAre(0, 1, 2, 4));
  // The frame loop's switch chooses on row 20 by these positions.
  UpscalingRig r;
  r.pc.ApplyChoice(20, 3);
  EXPECT_EQ(r.sel.frameGeneration, FrameGenerationKind::Xess);
}

// Takes kind numbers, not row positions: 2 is DLSS here, while position 2 of row 15 is FSR 4.
// Numbers outside 0 to 6, negative ones included, give "?" instead of reading past the names.
TEST(UpscalingPage, ShortNames) {
  EXPECT_EQ(UpscalerShortName(0), "Off");
  EXPECT_EQ(UpscalerShortName(1), "FSR 3");
  EXPECT_EQ(UpscalerShortName(2), "DLSS");
  EXPECT_EQ(UpscalerShortName(3), "XeSS");
  EXPECT_EQ(UpscalerShortName(4), "Spatial (test)");
  EXPECT_EQ(UpscalerShortName(5), "FSR 4");
  EXPECT_EQ(UpscalerShortName(6), "MetalFX");
  EXPECT_EQ(UpscalerShortName(7), "?");
  EXPECT_EQ(UpscalerShortName(-1), "?");
}

// ---------------------------------------------------------------- DLSS 5

TEST(UpscalingPage, NeuralRenderingRowFromTheAvailability) {
  struct Case {
    const char* name;
    // Runs after the rig was put on DLSS, so a case may change the upscaler again, as the FSR 3
    // one does.
    void (*set)(UpscalingRig&);
    bool enabled;
    int value;
    const char* note;
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      {"available and on",
       [](UpscalingRig& r) {
         r.app.neuralBackend = true;
         r.u.neural_rendering = "dlss5";
       },
       true, 1, "pc_note_neural_rendering", {137, 138, 139, 140, 141}},
      {"\"DLSS5\" reads as on",
       [](UpscalingRig& r) {
         r.app.neuralBackend = true;
         r.u.neural_rendering = "DLSS5";
       },
       true, 1, "pc_note_neural_rendering", {137, 138, 139, 140, 141}},
      {"available and off", [](UpscalingRig& r) { r.app.neuralBackend = true; }, true, 0, "pc_note_neural_rendering",
       {137}},
      {"DirectX 12",
       [](UpscalingRig& r) {
         // The backend is there and the text says on, yet DirectX 12 alone disables the row.
         r.app.neuralBackend = true;
         r.app.d3d12 = true;
         r.u.neural_rendering = "dlss5";
       },
       false, 0, "pc_note_nr_d3d12", {137}},
      {"no neural backend", [](UpscalingRig& r) { r.u.neural_rendering = "dlss5"; }, false, 0, "pc_note_nr_build",
       {137}},
      {"the backend's own note",
       [](UpscalingRig& r) {
         r.app.neuralBackend = true;
         // As with the DLSS probe, the backend's key is shown and its plain reason is not.
         r.app.neuralStatus = {false, "needs an NVIDIA GeForce RTX GPU", "pc_note_nr_gpu"};
         r.u.neural_rendering = "dlss5";
       },
       false, 0, "pc_note_nr_gpu", {137}},
      {"dlss5 with FSR 3",
       [](UpscalingRig& r) {
         r.app.neuralBackend = true;
         r.Use(UpscalerKind::Fsr3);
         r.u.neural_rendering = "dlss5";
       },
       false, 0, "pc_note_nr_needs_dlss", {137}},
  };
  // Wherever the row is disabled it shows Off, even with "dlss5" stored, and the four detail rows
  // are gone. It shows what can run, not what the settings ask for.
  for (const Case& c : cases) {
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    c.set(r);
    const std::vector<Page> pages = r.Build(16);
    ASSERT_EQ(pages.size(), 3u);
    std::vector<int> ids;
    for (const Item& i : pages[2].items) ids.push_back(i.id);
    EXPECT_EQ(ids, c.ids) << c.name;
    // at() throws on an empty section, where an index would be undefined behaviour.
    const Item& row = pages[2].items.at(0);
    EXPECT_EQ(row.label, "pc_neural_rendering");
    EXPECT_THAT(row.choices, ElementsAre("pc_off", "pc_on"));
    EXPECT_EQ(row.enabled, c.enabled) << c.name;
    EXPECT_EQ(row.value, c.value) << c.name;
    EXPECT_EQ(row.note, c.note) << c.name;
  }
}

// Every note row 137 can show has an English text (a key without one would
// show as itself).
TEST(UpscalingPage, NeuralRenderingNotesHaveTexts) {
  for (const char* key : {"pc_note_nr_d3d12", "pc_note_nr_build", "pc_note_nr_gpu", "pc_note_nr_runtime",
                          "pc_note_nr_driver", "pc_note_nr_create", "pc_note_nr_needs_dlss",
                          "pc_note_neural_rendering"}) {
    // A key without a text comes back unchanged, so a result equal to the key means the text is
    // missing.
    EXPECT_NE(Localize(key, 0), key) << key;
  }
}

TEST(UpscalingPage, NeuralRuntimeRequestReachesTheBackend) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.app.neuralBackend = true;
  r.u.neural_runtime = "C:/nv/nvngx_dlssnr.dll";
  r.Build(16);
  // Building the page is enough to pass the configured path on, and one build asks exactly once.
  EXPECT_THAT(r.app.neuralRequests, ElementsAre("C:/nv/nvngx_dlssnr.dll"));
}

TEST(UpscalingPage, NeuralRowsShowTheirSettings) {
  struct Case {
    int row;
    void (*set)(Settings::Upscaling&);
    int value;
    const char* shown;
  };
  // Intensity runs from 25% to 300% in steps of 25%, so the index is the number of steps less one:
  // 1.125 is 4.5 steps, rounds to 5 and gives index 4, 125%. Values outside are held at the ends.
  // Quality and model words must match in case, so "Ultra" reads as quality and "Small" as large,
  // while the style ignores case and falls back to the default.
  for (const Case c : {
           Case{141, [](Settings::Upscaling& u) { u.neural_intensity = 3.0f; }, 11, "300%"},
           Case{141, [](Settings::Upscaling& u) { u.neural_intensity = 0.1f; }, 0, "25%"},
           Case{141, [](Settings::Upscaling& u) { u.neural_intensity = 1.125f; }, 4, "125%"},
           Case{141, [](Settings::Upscaling& u) { u.neural_intensity = 9.0f; }, 11, "300%"},
           Case{140, [](Settings::Upscaling& u) { u.neural_quality = "ultra"; }, 2, "pc_preset_ultra"},
           Case{140, [](Settings::Upscaling& u) { u.neural_quality = "performance"; }, 0, "pc_quality_performance"},
           Case{140, [](Settings::Upscaling& u) { u.neural_quality = "fast"; }, 1, "pc_quality_quality"},
           Case{140, [](Settings::Upscaling& u) { u.neural_quality = ""; }, 1, "pc_quality_quality"},
           Case{140, [](Settings::Upscaling& u) { u.neural_quality = "Ultra"; }, 1, "pc_quality_quality"},
           Case{139, [](Settings::Upscaling& u) { u.neural_model = "small"; }, 0, "pc_nr_model_small"},
           Case{139, [](Settings::Upscaling& u) { u.neural_model = "Small"; }, 1, "pc_nr_model_large"},
           Case{138, [](Settings::Upscaling& u) { u.neural_style = "CINEMATIC"; }, 2, "pc_nr_style_cinematic"},
           Case{138, [](Settings::Upscaling& u) { u.neural_style = "noir"; }, 0, "pc_nr_style_default"},
       }) {
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.app.neuralBackend = true;
    // Rows 138 to 141 exist only while DLSS 5 is available and on, so this has to be stored before
    // Row can find them.
    r.u.neural_rendering = "dlss5";
    c.set(r.u);
    const Item row = r.Row(c.row);
    EXPECT_EQ(row.value, c.value) << "row " << c.row << " " << c.shown;
    EXPECT_EQ(test::PageRig::Shown(row), c.shown);
    EXPECT_TRUE(row.enabled);
  }
}

TEST(UpscalingPage, TurningNeuralRenderingOnStartsFromTheSmallNetwork) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.app.neuralBackend = true;
  r.u.neural_rendering = "dlss5";
  r.u.neural_model = "large";
  // Only the step from off to on picks the small network. Choosing On again is still a full
  // choice, which is why it counts among the three saves.
  r.pc.ApplyChoice(137, 1);
  EXPECT_EQ(r.u.neural_model, "large") << "already on: the network stays";
  EXPECT_EQ(r.u.neural_rendering, "dlss5");
  r.pc.ApplyChoice(137, 0);
  EXPECT_EQ(r.u.neural_rendering, "off");
  EXPECT_EQ(r.app.neural.mode, NeuralMode::Off);
  r.pc.ApplyChoice(137, 1);
  EXPECT_EQ(r.u.neural_rendering, "dlss5");
  EXPECT_EQ(r.u.neural_model, "small");
  EXPECT_EQ(r.app.neural.mode, NeuralMode::Dlss5);
  EXPECT_EQ(r.app.saves, 3);
  EXPECT_THAT(r.app.calls, ElementsAre("graphics", "graphics", "graphics"));

  // On while DLSS 5 cannot run, or without the DLSS upscaler, stores off.
  UpscalingRig none;
  none.Use(UpscalerKind::Dlss);
  none.u.neural_rendering = "dlss5";
  // Without a backend the choice even replaces a stored "dlss5", so the settings do not go on
  // asking for something that cannot run.
  none.pc.ApplyChoice(137, 1);
  EXPECT_EQ(none.u.neural_rendering, "off");
  UpscalingRig fsr;
  fsr.Use(UpscalerKind::Fsr3);
  fsr.app.neuralBackend = true;
  fsr.pc.ApplyChoice(137, 1);
  EXPECT_EQ(fsr.u.neural_rendering, "off");
}

TEST(UpscalingPage, NeuralRowsStoreTheirWords) {
  UpscalingRig r;
  r.Use(UpscalerKind::Dlss);
  r.app.neuralBackend = true;
  r.u.neural_rendering = "dlss5";
  // The last style is index 2, so 9 is held there.
  r.pc.ApplyChoice(138, 9);
  EXPECT_EQ(r.u.neural_style, "cinematic");
  r.pc.ApplyChoice(139, -1);
  EXPECT_EQ(r.u.neural_model, "large") << "any index but 0 is the large network";
  r.pc.ApplyChoice(139, 0);
  EXPECT_EQ(r.u.neural_model, "small");
  r.pc.ApplyChoice(140, 0);
  EXPECT_EQ(r.u.neural_quality, "performance");
  // Five steps of 0.25, as index 0 is already the first step; index 40 below is held at 11, which
  // is 3.0.
  r.pc.ApplyChoice(141, 4);
  EXPECT_FLOAT_EQ(r.u.neural_intensity, 1.25f);
  r.pc.ApplyChoice(141, 40);
  EXPECT_FLOAT_EQ(r.u.neural_intensity, 3.0f);
  EXPECT_EQ(r.app.saves, 6);
  // Each choice refreshed the running state.
  EXPECT_EQ(r.app.neural.style, NeuralStyle::Cinematic);
  // Set for the small network chosen above; with "large" it is false. The tuning of 0.75 comes
  // from the "performance" quality.
  EXPECT_TRUE(r.app.neural.optionFlag);
  EXPECT_FLOAT_EQ(r.app.neural.tuning, 0.75f);
  EXPECT_FLOAT_EQ(r.app.neural.intensity, 3.0f);
}

TEST(UpscalingPage, RunningNeuralState) {
  struct Case {
    const char* quality;
    float intensity;
    float scale;
    std::uint8_t atRender;
    float clamped;
  };
  // Only "performance" lowers the scale to 0.75, and only "ultra" clears the flag. "balanced" is
  // not a word of row 140 and gets the same values as "quality". The intensity is held in 0.25 to
  // 3.0 here too, so a hand-edited 5.0 runs as 3.0.
  for (const Case c : {Case{"performance", 0.1f, 0.75f, 1, 0.25f}, Case{"ultra", 5.0f, 1.0f, 0, 3.0f},
                       Case{"quality", 1.5f, 1.0f, 1, 1.5f}, Case{"balanced", 2.0f, 1.0f, 1, 2.0f}}) {
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.app.neuralBackend = true;
    r.u.neural_rendering = "dlss5";
    r.u.neural_quality = c.quality;
    r.u.neural_intensity = c.intensity;
    r.u.neural_style = "natural";
    r.u.neural_model = "large";
    r.pc.RefreshNeuralState();
    // A reference into the app, taken after the refresh that fills it.
    const NeuralOptions& n = r.app.neural;
    EXPECT_EQ(n.mode, NeuralMode::Dlss5) << c.quality;
    EXPECT_EQ(n.style, NeuralStyle::Natural);
    EXPECT_FLOAT_EQ(n.intensity, c.clamped) << c.quality;
    EXPECT_FALSE(n.optionFlag);
    EXPECT_FLOAT_EQ(n.tuning, c.scale) << c.quality;
    EXPECT_EQ(n.passes, 1);
    EXPECT_EQ(n.flags, c.atRender) << c.quality;
    EXPECT_FLOAT_EQ(n.inputScale, 1.0f);
  }
}

TEST(UpscalingPage, RunningNeuralStateEnvironment) {
  {
    // HV_NEURAL_RENDERING replaces the stored mode.
    ScopedEnv mode("HV_NEURAL_RENDERING", "dlss5");
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.app.neuralBackend = true;
    r.pc.RefreshNeuralState();
    EXPECT_EQ(r.app.neural.mode, NeuralMode::Dlss5);
    // The variable still asks for DLSS 5, but it replaces only the stored mode and not the need
    // for the DLSS upscaler.
    r.Use(UpscalerKind::Fsr3);
    r.pc.RefreshNeuralState();
    EXPECT_EQ(r.app.neural.mode, NeuralMode::Off) << "only on DLSS";
  }
  {
    ScopedEnv mode("HV_NEURAL_RENDERING", "noise");
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.app.neuralBackend = true;
    // Stored as on, so the Off below proves that the variable replaces the text even when its own
    // value is unknown.
    r.u.neural_rendering = "dlss5";
    r.pc.RefreshNeuralState();
    EXPECT_EQ(r.app.neural.mode, NeuralMode::Off) << "an unknown text reads as off";
  }
  {
    // On DirectX 12 the state stays inactive unless HV_NEURAL_PASSTHROUGH is set.
    UpscalingRig r;
    r.Use(UpscalerKind::Dlss);
    r.app.neuralBackend = true;
    r.app.d3d12 = true;
    r.u.neural_rendering = "dlss5";
    r.pc.RefreshNeuralState();
    EXPECT_EQ(r.app.neural.mode, NeuralMode::Off);
    // The variable is looked up at each refresh and not kept from the first one: the same rig goes
    // from Off to DLSS 5 with no other change.
    ScopedEnv passthrough("HV_NEURAL_PASSTHROUGH", "");
    r.pc.RefreshNeuralState();
    EXPECT_EQ(r.app.neural.mode, NeuralMode::Dlss5);
  }
}

}  // namespace
}  // namespace hv
