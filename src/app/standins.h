// Least forms of services that belong to subsystems not built yet. Each has
// the interface its callers expect and does the least honest thing: report
// "not available" where a failure path exists. Each is replaced, not wrapped,
// when its subsystem lands. Stand-ins that already sit where their subsystem
// will live (renderer, mod set, upscale host, ray tracing, DirectX
// 12), and the texture manager, model cache and VR host, are included here
// for the start-up files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "mods/modset/mod_set.h"
#include "render/models/model_cache.h"
#include "render/output/renderer.h"
#include "render/rt/d3d12_ray_tracing.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "upscale/host/upscale_host.h"
#include "upscale/selection/upscale_selection.h"
#include "xr/host/xr_host.h"

struct SDL_Window;

namespace hv {

class Vfs;
struct Settings;
template <class Parts>
struct BasicApp;
struct AppParts;
using App = BasicApp<AppParts>;

}  // namespace hv

