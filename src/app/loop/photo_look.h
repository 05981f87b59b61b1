// Photo mode's look on the scene renderer: the Lens and Image rows (depth of
// field, bloom, lens effect, film grain, colour grading) replace the graphics
// settings' values in the scene renderer's options while photo mode runs,
// the panel's filter becomes the compositor's colour filter, and the values
// photo mode found come back when it ends.
//
// Outside photo mode the keeper reads the look from the options (which the
// graphics settings of hv.ini fill, render/graphics), so that photo mode
// starts from them; CameraExtras (photo_mode.h) turns that look into the
// panel's start values and gives it back on leaving. Main thread only.
#pragma once

#include <cstdint>

#include "app/loop/photo_mode.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// The look the options render with (the filter is 0).
PhotoLook LookOfOptions(const SceneRenderer::Options& options);
// Writes the look's switches and grain strength into the options.
void ApplyLook(const PhotoLook& look, SceneRenderer::Options& options);

class PhotoLookKeeper {
 public:
  // Once or more per frame, before rendering: in photo mode `look` (the
  // panel's) goes into the options and `colourFilter`; outside it, the look
  // given back by photo mode goes into the options once, then `look` is read
  // from the options and the filter is 0.
  void Frame(bool photoMode, PhotoLook& look, SceneRenderer::Options& options, std::int32_t& colourFilter);

 private:
  bool applied_ = false;  // the options hold a photo look
};

}  // namespace hv
