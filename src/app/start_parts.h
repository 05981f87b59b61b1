// The subsystems the start-up files make and hand to the app: the renderer,
// the mod set, the upscale host, ray tracing on both back ends, the texture
// manager, the model cache and the VR host, in one include for the start-up
// steps, with forward declarations of the app itself.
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

