/*
 * Turns the command line, the stored setting and a cached device test into one API value for the
 * start. The test result lives in a single process-wide ProbeState: SetD3d12Probe resets it,
 * BlockD3d12 forces it to a refusal, and D3d12CanRun fills it at the first need. Both the
 * first-start question and the final choice go through D3d12CanRun, so they share one result. The
 * question writes its answer into the settings, which DecideRenderingApi reads, so it has to come
 * first to affect the same start.
 */
#include "app/rendering_api_choice.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "settings/settings.h"
#include "app/start_parts.h"
#include "app/start_markers.h"
#include "app/startup_prompts.h"
#include "app/startup_texts.h"
#include "platform/sdl.h"

namespace hv {
namespace {

struct ProbeState {
  D3d12Probe probe = nullptr;
  int state = -1;  // -1 not yet probed, 0 cannot run, 1 can run
  std::string reason;
};

// Built on first use and never deleted, so the reference stays valid even while other statics are
// being destroyed.
ProbeState& Probe() {
  static auto* state = new ProbeState;
  return *state;
}

// Looks at the first character alone: "1" and "10" count, while "0", an empty value and an unset
// variable do not.
bool EnvStartsWithOne(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '1';
}

}  // namespace

void SetD3d12Probe(D3d12Probe probe) {
  Probe() = ProbeState{};
  Probe().probe = probe;
}

// Keeps the registered probe but marks the result as known. A later SetD3d12Probe would wipe the
// block, so register first and block afterwards.
void BlockD3d12(std::string reason) {
  Probe().state = 0;
  Probe().reason = std::move(reason);
}

bool D3d12CanRun(std::string& reason) {
  ProbeState& p = Probe();
  if (p.state < 0) {
    if (p.probe != nullptr) {
      p.state = p.probe(p.reason) ? 1 : 0;
    } else {
      p.state = 0;
      p.reason = "no DirectX 12 probe";
    }
  }
  if (p.state == 1) {
    reason.clear();
    return true;
  }
  reason = p.reason;
  return false;
}

bool ProbeD3d12(std::string& reason) {
  WriteD3d12StartMarker(1);
  if (const char* crash = std::getenv("HV_TEST_CRASH"); crash != nullptr && std::strcmp(crash, "d3d12probe") == 0) {
    LogInfo("crash test: d3d12probe");
    // Raised while the marker stands, so the marker is left behind just as a real crash in device
    // creation would leave it.
    std::raise(SIGSEGV);
  }
  gpu::d3d12::DeviceDesc desc = DefaultD3D12DeviceOptions();
  desc.forceDebugLayer = std::getenv("HV_D3D12_DEBUG") != nullptr ? 1 : 0;
  std::string error;
  const bool created = gpu::d3d12::CreateDevice(desc, error) != nullptr;  // released at once
  RemoveD3d12StartMarker();
  // Checked after the real attempt, so a forced failure still creates the device and passes
  // through the marker steps.
  if (EnvStartsWithOne("HV_D3D12_PROBE_FAIL")) {
    reason = "HV_D3D12_PROBE_FAIL is set";
    return false;
  }
  reason = created ? std::string() : error;
  LogInfo("rendering api: DirectX 12 {}{}", created ? "can run here" : "cannot run here: ", reason);
  return created;
}

// A non-empty backend hides the ini value completely: "foo" with an ini value of "d3d12" gives
// Vulkan and a message, not DirectX 12.
int ChooseRenderingApi(std::string_view backend, std::string_view iniValue, std::string& message) {
  message.clear();
  const bool fromCommandLine = !backend.empty();
  const std::string_view source = fromCommandLine ? "--backend" : "hv.ini [display] rendering_api";
  const std::string_view value = fromCommandLine ? backend : iniValue;
  if (value.empty()) return kRenderingApiVulkan;
  const std::optional<int> api = ParseRenderingApi(value);
  if (!api) {
    message = fmt::format("{} = '{}' is not vulkan or d3d12: using Vulkan", source, value);
    return kRenderingApiVulkan;
  }
  // Returning here keeps a Vulkan start from running the probe.
  if (*api == kRenderingApiVulkan) return kRenderingApiVulkan;
  std::string reason;
  if (D3d12CanRun(reason)) return kRenderingApiD3d12;
  message = fmt::format("{} asks for DirectX 12, which cannot run on this PC ({}): using Vulkan", source, reason);
  return kRenderingApiVulkan;
}

int AskRenderingApi(const std::string& title, const std::string& text, int& answer, const RenderingApiBox& box) {
  std::optional<int> pressed;
  if (box) {
    pressed = box(title, text);
  } else {
    pressed = sdl::ShowMessageBox(sdl::kMessageBoxInformation | sdl::kMessageBoxButtonsLeftToRight, title, text,
                                  {{0, 1, "DirectX 12"}, {sdl::kButtonReturnDefault, 2, "Vulkan"}});
  }
  if (!pressed) return 0;
  // Any other id counts as closed and leaves `answer` untouched.
  if (*pressed != 1 && *pressed != 2) return 1;
  answer = *pressed;
  return 2;
}

bool AskRenderingApiAtFirstStart(const Options& options, Settings& settings, const std::filesystem::path& settingsPath,
                                 const RenderingApiBox& box) {
  if (options.headless || !options.backend.empty() || settings.display.rendering_api_asked ||
      EnvStartsWithOne("HV_NO_RENDERING_API_QUESTION")) {
    return false;
  }
  std::string reason;
  // Comes after the cheap conditions because it may create a device.
  if (!D3d12CanRun(reason)) return false;
  const int language =
      std::clamp(startup_text::DefaultOptionsForLanguage(startup_text::SystemLanguageTag()).language, 0, 13);
  const std::string title(startup_text::Localize("pc_rendering_api", language));
  const std::string text(startup_text::Localize("pc_rendering_api_prompt", language));
  int answer = 0;
  const int result = AskRenderingApi(title, text, answer, box);
  // The asked flag stays unset, so a later start can try the question again.
  if (result == 0) return false;
  // Closing the box keeps the current API setting, yet still counts as asked below.
  if (result == 2) settings.display.rendering_api = answer == 1 ? "d3d12" : "vulkan";
  settings.display.rendering_api_asked = true;
  if (!settingsPath.empty()) SaveSettings(settingsPath, settings);
  LogInfo("rendering api: first start question {} ({})", result == 2 ? "answered" : "closed",
          settings.display.rendering_api);
  return true;
}

int DecideRenderingApi(const Options& options, const Settings& settings) {
  std::string message;
  const int api = ChooseRenderingApi(options.backend, settings.display.rendering_api, message);
  if (!message.empty()) LogWarn("rendering api: {}", message);
  LogInfo("rendering api: {}", RenderingApiName(api));
  return api;
}

}  // namespace hv
