// The Upscaling tab (page 16): the upscaling section (upscaler, quality,
// sharpness or DLSS model), the frame-generation section (frame generation
// and the DLSS multiplier) and the DLSS 5 section (neural rendering with its
// style, network, quality and strength).
//
// Every row is made afresh from the scene renderer's running selection, the
// settings record and the availability reports of the upscale host and the
// renderer each time the page is built; nothing of a built page is kept. A
// choice that cannot run now is offered but blocked with the note that says
// why: a known reason shows its localised note, any other the backend's own
// English reason in sentence form.
//
// A choice writes the running selection (a VR run keeps its upscaler and
// frame generation off), writes its own key into the settings record and
// takes the common end (the graphics hand-over and one save). Rows 138 to
// 141 are row-table entries; row 137 and these rows refresh the running
// DLSS 5 state before the end, and so does every applied upscaler choice (it
// may turn DLSS 5 off).
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/backend/xefg_note.h"

namespace hv {
namespace {

// Row 15's kinds and row 20's kinds, in choice order.
constexpr std::int32_t kUpscalerList[] = {0, 1, 5, 2, 3};
constexpr std::int32_t kFrameGenerationList[] = {0, 1, 2, 4};

constexpr std::int32_t kDlss = static_cast<std::int32_t>(UpscalerKind::Dlss);
constexpr std::int32_t kFsr3 = static_cast<std::int32_t>(UpscalerKind::Fsr3);
constexpr std::int32_t kFsr4 = static_cast<std::int32_t>(UpscalerKind::Fsr4);
constexpr std::int32_t kDlssFrameGeneration = static_cast<std::int32_t>(FrameGenerationKind::Dlss);

constexpr std::string_view kFsrGpuReason = "needs an AMD Radeon RX 5000";
constexpr std::string_view kD3d12NeuralReason =
    "DLSS 5 neural rendering runs on the Vulkan backend; restart with Vulkan to use it";

template <std::size_t N>
std::int32_t PositionIn(const std::int32_t (&list)[N], std::int32_t kind) {
  for (std::size_t i = 0; i < N; ++i)
    if (list[i] == kind) return static_cast<std::int32_t>(i);
  return 0;
}

// The frame-generation notes of one build of row 20 (and row 21).
struct FrameGenerationNotes {
  std::string fsr;
  std::string dlss;
  std::string retry;  // a plain note on the DLSS choice
  std::string xess;
  PcDlssgProbe probe;
  bool probePassed = false;
};

std::string FsrReasonNote(std::string_view reason) {
  if (reason.starts_with(kFsrGpuReason)) return "pc_note_fsr_fg_gpu";
  return SentenceForm(reason);
}

std::string XessReasonNote(std::string_view reason) {
  const std::string_view key = XefgNoteKey(reason);
  return key.empty() ? SentenceForm(reason) : std::string(key);
}

FrameGenerationNotes WorkOutFrameGenerationNotes(PcAppServices& app) {
  FrameGenerationNotes n;
  const PcFrameGenerationCheck fsr = app.FsrFrameGeneration();
  if (!fsr.present) {
    n.fsr = "pc_note_frame_generation_missing";
  } else if (!fsr.available) {
    n.fsr = FsrReasonNote(fsr.reason);
  }

  n.probe = app.DlssFrameGenerationProbe();
  n.probePassed = n.probe.supported && n.probe.filesPresent;
  if (!n.probePassed) n.dlss = n.probe.noteKey;
  // After the start guard stopped DLSS Frame Generation the choice stays
  // open: it is tried again at the next start.
  if (app.DlssgStoppedAtStart() && n.dlss == "pc_note_dlssg_failed") {
    n.dlss.clear();
    n.retry = "pc_note_dlssg_crashed_retry";
  }
  if (app.StreamlineLoaded() && n.fsr.empty()) n.fsr = "pc_note_fsr_fg_restart";

  const PcFrameGenerationCheck xess = app.XessFrameGeneration();
  if (!xess.present) {
    n.xess = "pc_note_frame_generation_missing";
  } else if (!xess.available) {
    n.xess = XessReasonNote(xess.reason);
  }

  if (app.RendersOnD3d12()) {
    const std::string fsrReason = app.FrameGenerationUnavailableReason(2);
    n.fsr = fsrReason.empty() ? std::string() : FsrReasonNote(fsrReason);
    const std::string xessReason = app.FrameGenerationUnavailableReason(1);
    n.xess = xessReason.empty() ? std::string() : XessReasonNote(xessReason);
  }
  return n;
}

std::int32_t MenuMaximum(PcAppServices& app) { return std::clamp(app.DlssgMenuMaximum(), 2, 4); }

bool NeuralModeOn(std::string_view text) {
  NeuralMode mode = NeuralMode::Off;
  ParseNeuralMode(text, mode);
  return mode == NeuralMode::Dlss5;
}

}  // namespace

// ---------------------------------------------------------------- names and lists

std::string UpscalerShortName(std::int32_t kind) {
  switch (kind) {
    case 1: return "FSR 3";
    case 2: return "DLSS";
    case 3: return "XeSS";
    case 5: return "FSR 4";
    case 6: return "MetalFX";
    default: return UpscalerDisplayName(static_cast<std::uint32_t>(kind));
  }
}

std::vector<std::int32_t> FrameGenerationKinds() {
  return {std::begin(kFrameGenerationList), std::end(kFrameGenerationList)};
}

std::string RenderSizeNote(PcAppServices& app) {
  const PcUpscalerStatus status = app.UpscalerStatus();
  if (!status.active) return status.reason;
  return fmt::format("pc_note_render_size\x1f{} x {}\x1f{} x {}", status.renderWidth, status.renderHeight,
                     status.outputWidth, status.outputHeight);
}

void PcSettings::ListUpscalers(std::vector<std::int32_t>& kinds, std::vector<std::string>* blocked) {
  kinds.assign(std::begin(kUpscalerList), std::end(kUpscalerList));
  if (blocked == nullptr) return;
  blocked->clear();
  for (const std::int32_t kind : kinds) {
    std::string reason;
    if (kind == 0 || app_.UpscalerAvailable(kind, reason)) {
      blocked->emplace_back();
      continue;
    }
    if (kind == kFsr4) {
      if (const std::optional<std::string_view> key = FsrNoteKey(reason)) {
        blocked->emplace_back(*key);
        continue;
      }
    }
    const std::string shortName = UpscalerShortName(kind);
    if (reason.starts_with(shortName + " ")) {
      blocked->push_back(SentenceForm(reason));
    } else {
      blocked->push_back(fmt::format("{}: {}", shortName, SentenceForm(reason)));
    }
  }
}

// ---------------------------------------------------------------- building

void PcSettings::BuildUpscalingSection(Page& section) {
  const UpscaleSelection& sel = app_.RunningUpscaleSelection();
  const std::int32_t kind = static_cast<std::int32_t>(sel.upscaler);
  const bool on = kind != 0;
  std::vector<Item>& rows = section.items;

  // Row 15: the upscaler.
  {
    std::vector<std::int32_t> kinds;
    std::vector<std::string> blocked;
    ListUpscalers(kinds, &blocked);
    Item row(15, "pc_upscaler", {"pc_off", "FSR 3", "FSR 4", "DLSS", "XeSS"}, PositionIn(kUpscalerList, kind),
             on ? fmt::format("{}.", UpscalerDisplayName(static_cast<std::uint32_t>(kind)))
                : std::string("pc_note_upscaler_off"));
    row.blockedNotes = std::move(blocked);
    rows.push_back(std::move(row));
  }

  // Row 16: the quality; Custom only while it is the quality in force.
  {
    const std::int32_t quality = static_cast<std::int32_t>(sel.quality);
    std::vector<std::string> choices{"pc_native", "pc_quality_quality", "pc_quality_balanced",
                                     "pc_quality_performance", "pc_quality_ultra"};
    const bool custom = sel.quality == UpscaleQuality::Custom;
    if (custom) choices.emplace_back("pc_quality_custom");
    Item row(16, "pc_quality", std::move(choices), custom ? 5 : std::clamp(quality, 0, 4),
             on ? RenderSizeNote(app_) : std::string("pc_note_needs_upscaler"));
    row.enabled = on;
    rows.push_back(std::move(row));
  }

  if (kind == kDlss) {
    // Row 18: the DLSS model.
    rows.emplace_back(18, "pc_dlss_model", std::vector<std::string>{"pc_dlss_model_auto", "K", "L", "M"},
                      std::clamp(static_cast<std::int32_t>(sel.dlssModel), 0, 3), "pc_note_dlss_model");
    return;
  }
  // Row 17: FSR's own sharpening.
  std::vector<std::string> steps;
  ZeroToTenChoices(steps);
  const double tenths = static_cast<double>(sel.sharpness) * 10.0;
  const std::int32_t shown =
      std::isfinite(tenths) ? static_cast<std::int32_t>(std::lround(std::clamp(tenths, 0.0, 10.0))) : 0;
  const bool fsr = kind == kFsr3 || kind == kFsr4;
  Item row(17, "pc_sharpness", std::move(steps), shown,
           !on ? "pc_note_needs_upscaler" : (fsr ? "" : "pc_note_sharpness_fsr"));
  row.enabled = fsr;
  row.wraps = false;
  rows.push_back(std::move(row));
}

void PcSettings::BuildFrameGenerationSection(Page& section) {
  const UpscaleSelection& sel = app_.RunningUpscaleSelection();
  const bool on = sel.upscaler != UpscalerKind::Off;
  const std::int32_t kind = static_cast<std::int32_t>(sel.frameGeneration);
  const FrameGenerationNotes notes = WorkOutFrameGenerationNotes(app_);
  const bool streamline = app_.StreamlineLoaded();
  std::vector<Item>& rows = section.items;

  // Row 20: frame generation.
  {
    std::string note = "pc_note_frame_generation";
    switch (sel.frameGeneration) {
      case FrameGenerationKind::Dlss:
        note = streamline ? "pc_note_frame_generation_dlss" : "pc_note_dlssg_restart";
        break;
      case FrameGenerationKind::MetalFx: note = "pc_note_frame_generation_metalfx"; break;
      case FrameGenerationKind::Xess: note = "pc_note_frame_generation_xess"; break;
      default: break;
    }
    Item row(20, "pc_frame_generation", {"pc_off", "FSR 3", "DLSS", "XeSS"}, PositionIn(kFrameGenerationList, kind),
             std::move(note));
    row.blockedNotes = {std::string(), notes.fsr, notes.dlss, notes.xess};
    row.choiceNotes = {std::string(), std::string(), notes.retry, std::string()};
    if (!on) {
      row.note = "pc_note_needs_upscaler";
      row.enabled = false;
      row.value = 0;
    }
    rows.push_back(std::move(row));
  }

  if (kind != kDlssFrameGeneration) return;
  // Row 21: the DLSS multiplier, up to what the runtime offers.
  const std::int32_t most = MenuMaximum(app_);
  const std::int32_t setting = sel.frameMultiplier;
  Item row(21, "pc_dlssg_multiplier", {"2x", "3x", "4x"}, setting < 2 ? 0 : std::min(most, setting) - 2, {});
  row.blockedNotes = {std::string(), most < 3 ? "pc_note_dlssg_multiplier_limit" : "",
                      most < 4 ? "pc_note_dlssg_multiplier_limit" : ""};
  row.enabled = on && notes.probePassed && streamline;
  if (row.enabled) {
    row.note = "pc_note_dlssg_multiplier";
  } else if (!on) {
    row.note = "pc_note_needs_upscaler";
  } else if (!notes.retry.empty()) {
    row.note = notes.retry;
  } else if (!notes.probe.noteKey.empty()) {
    row.note = notes.probe.noteKey;
  } else {
    row.note = "pc_note_dlssg_restart";
  }
  rows.push_back(std::move(row));
}

NeuralStatus PcSettings::NeuralAvailability() {
  if (app_.RendersOnD3d12()) return {false, std::string(kD3d12NeuralReason), "pc_note_nr_d3d12"};
  NeuralStatus status;
  if (!app_.NeuralBackendStatus(app_.AppSettings().upscaling.neural_runtime, status))
    return {false, "not in this build", "pc_note_nr_build"};
  return status;
}

void PcSettings::BuildDlss5Section(Page& section) {
  const Settings& settings = app_.AppSettings();
  const NeuralStatus dlss5 = NeuralAvailability();
  const bool dlss = app_.UpscalerSettingIsDlss();
  const bool shown = dlss5.available && NeuralModeOn(settings.upscaling.neural_rendering) && dlss;

  std::vector<std::string> choices;
  OffOnChoices(choices);
  Item row(137, "pc_neural_rendering", std::move(choices), shown ? 1 : 0, "pc_note_neural_rendering");
  if (!dlss5.available) {
    row.note = dlss5.noteKey;
    row.enabled = false;
  } else if (!dlss) {
    row.note = "pc_note_nr_needs_dlss";
    row.enabled = false;
  }
  section.items.push_back(std::move(row));
  if (!shown) return;
  for (const std::int32_t id : {138, 139, 140, 141})
    if (const RowEntry* entry = FindRowEntry(id)) section.items.push_back(RowItem(*entry, settings));
}

// ---------------------------------------------------------------- the running DLSS 5 state

void PcSettings::RefreshNeuralState() {
  const Settings::Upscaling& u = app_.AppSettings().upscaling;
  NeuralMode mode = NeuralMode::Off;
  ParseNeuralMode(EnvIsSet("HV_NEURAL_RENDERING") ? GetEnv("HV_NEURAL_RENDERING") : u.neural_rendering, mode);
  if (!app_.UpscalerSettingIsDlss()) mode = NeuralMode::Off;

  NeuralOptions& state = app_.RunningNeuralState();
  bool active = EnvIsSet("HV_NEURAL_PASSTHROUGH");
  if (!active && mode == NeuralMode::Dlss5) active = NeuralAvailability().available;
  state.mode = active ? NeuralMode::Dlss5 : NeuralMode::Off;
  ParseNeuralStyle(u.neural_style, state.style);
  state.intensity = std::isfinite(u.neural_intensity) ? std::clamp(u.neural_intensity, 0.25f, 3.0f) : 1.0f;
  state.optionFlag = NeuralSmallNetwork(u.neural_model);
  // Performance runs the network on a smaller picture; ultra at the output
  // resolution.
  state.tuning = u.neural_quality == "performance" ? 0.75f : 1.0f;
  state.passes = 1;
  state.flags = u.neural_quality == "ultra" ? 0 : 1;
  state.inputScale = 1.0f;
}

// ---------------------------------------------------------------- choosing

// Each row changes its field of the running selection and writes only that
// field's [upscaling] key: the running selection also holds what this run
// forces (a VR run turns the upscaler and frame generation off, HV_RR decides
// ray reconstruction), and hv.ini must keep the player's own values. A VR
// run keeps its upscaler and frame generation off: the choice only goes
// into hv.ini, for the next start.
std::optional<PcSettings::ValueChange> PcSettings::ApplyUpscalingValueRow(std::int32_t rowId, std::int32_t value) {
  Settings& settings = app_.AppSettings();
  UpscaleSelection& sel = app_.RunningUpscaleSelection();
  switch (rowId) {
    case 15: {
      std::vector<std::int32_t> kinds;
      ListUpscalers(kinds);
      if (value < 0 || value >= static_cast<std::int32_t>(kinds.size())) return ValueChange::Early;
      const auto upscaler = static_cast<UpscalerKind>(kinds[static_cast<std::size_t>(value)]);
      if (!app_.VrHostRunning()) sel.upscaler = upscaler;
      // The list never offers the spatial test upscaler, which hv.ini never keeps.
      settings.upscaling.upscaler = UpscalerName(upscaler);
      // DLSS 5 runs only on DLSS.
      if (upscaler != UpscalerKind::Dlss && settings.upscaling.neural_rendering != "off") {
        settings.upscaling.neural_rendering = "off";
        LogInfo("neural rendering: off, the upscaler is no longer DLSS");
      }
      RefreshNeuralState();
      return ValueChange::Common;
    }
    case 16:
      sel.quality = static_cast<UpscaleQuality>(std::clamp(value, 0, 5));
      settings.upscaling.quality = UpscaleQualityName(sel.quality);
      break;
    case 17:
      sel.sharpness = static_cast<float>(std::clamp(value, 0, 10)) * 0.1f;
      settings.upscaling.sharpness = sel.sharpness;
      break;
    case 18:
      sel.dlssModel = static_cast<DlssModel>(std::clamp(value, 0, 3));
      settings.upscaling.dlss_model = DlssModelName(sel.dlssModel);
      break;
    case 20: {
      if (value < 0 || value >= static_cast<std::int32_t>(std::size(kFrameGenerationList)))
        return ValueChange::Early;
      const std::int32_t kind = kFrameGenerationList[value];
      const auto frameGeneration = static_cast<FrameGenerationKind>(kind);
      if (!app_.VrHostRunning()) sel.frameGeneration = frameGeneration;
      settings.upscaling.frame_generation = FrameGenerationName(frameGeneration);
      if (kind == kDlssFrameGeneration && app_.DlssgStoppedAtStart()) {
        settings.upscaling.dlssg_interrupted = 0;
        LogInfo(
            "streamline: the player chose DLSS Frame Generation after it stopped an earlier start; it is tried again "
            "at the next start");
        game_.OpenDialog("pc_restart_needed");
      }
      break;
    }
    case 21:
      sel.frameMultiplier = std::min(std::clamp(value, 0, 2) + 2, MenuMaximum(app_));
      settings.upscaling.dlssg_multiplier = std::clamp(sel.frameMultiplier, 2, 4);
      LogInfo("frame generation: DLSS multiplier selected {}x", sel.frameMultiplier);
      break;
    case 137: {
      Settings::Upscaling& u = settings.upscaling;
      const bool on = value > 0 && app_.UpscalerSettingIsDlss() && NeuralAvailability().available;
      // Turning DLSS 5 on starts from the small network; the other choices
      // keep their last values.
      if (on && !NeuralModeOn(u.neural_rendering)) u.neural_model = "small";
      u.neural_rendering = NeuralModeName(on ? NeuralMode::Dlss5 : NeuralMode::Off);
      RefreshNeuralState();
      return ValueChange::Common;
    }
    default: return std::nullopt;
  }
  return ValueChange::Common;
}

}  // namespace hv
