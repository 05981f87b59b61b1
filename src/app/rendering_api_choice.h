// The choice between Vulkan and DirectX 12, made once per start: --backend,
// else hv.ini's [display] rendering_api, falling back to Vulkan whenever
// DirectX 12 is asked for but cannot run. Whether it can run is learned by a
// probe that creates a DirectX 12 device and releases it at once; the probe
// runs at most once per process, only when needed, under the DirectX 12 start
// marker because it may crash. At the first start the player is asked.
//
// The probe state is process-wide and used on the main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/options.h"
#include "settings/rendering_api.h"

namespace hv {

struct Settings;

using D3d12Probe = bool (*)(std::string& reason);

// Stores the probe and forgets any earlier result.
void SetD3d12Probe(D3d12Probe probe);
// DirectX 12 cannot run this start, for `reason`; the probe is not run.
void BlockD3d12(std::string reason);
// Runs the probe once when there is no result yet; true when DirectX 12 can
// run (reason empty), else false with the reason.
bool D3d12CanRun(std::string& reason);

// The probe the start-up registers: writes the stage-1 DirectX 12 marker,
// creates a device with the default options (the debug layer when
// HV_D3D12_DEBUG is set) and releases it, removes the marker.
bool ProbeD3d12(std::string& reason);

// The API for the --backend value and hv.ini's value; `message` tells why a
// DirectX 12 request or an unknown name ended in Vulkan (empty otherwise).
int ChooseRenderingApi(std::string_view backend, std::string_view iniValue, std::string& message);

// Shows the first-start question. 0: the box could not be shown; 1: closed
// without a button; 2: a button was pressed, `answer` is its id (1 DirectX
// 12, 2 Vulkan).
using RenderingApiBox = std::function<std::optional<int>(const std::string& title, const std::string& text)>;
int AskRenderingApi(const std::string& title, const std::string& text, int& answer, const RenderingApiBox& box = {});

// The first-start question with its conditions (not headless, no --backend,
// not asked before, HV_NO_RENDERING_API_QUESTION not "1...", DirectX 12 can
// run) and its effect on the settings, saved to `settingsPath` when not empty.
// True when the question was shown.
bool AskRenderingApiAtFirstStart(const Options& options, Settings& settings, const std::filesystem::path& settingsPath,
                                 const RenderingApiBox& box = {});

// This start's API: the choice, logged as "rendering api: {}" (a warn line
// with the choice's message first when there is one).
int DecideRenderingApi(const Options& options, const Settings& settings);

}  // namespace hv
