/*
 * Copies the look between the renderer's options and PhotoLook, with PhotoLookKeeper choosing the
 * direction by whether photo mode runs.
 */
#include "app/loop/photo_look.h"

namespace hv {

PhotoLook LookOfOptions(const SceneRenderer::Options& options) {
  PhotoLook look;
  look.depthOfField = options.depthOfField;
  look.bloom = options.bloom;
  look.lensEffect = options.lensDistortion;
  look.filmGrain = options.filmGrain;
  look.grading = options.colourGrading;
  look.grainStrength = options.graphics.film_grain;
  look.filter = 0;
  return look;
}

void ApplyLook(const PhotoLook& look, SceneRenderer::Options& options) {
  options.depthOfField = look.depthOfField;
  options.bloom = look.bloom;
  options.lensDistortion = look.lensEffect;
  options.filmGrain = look.filmGrain;
  options.colourGrading = look.grading;
  options.graphics.film_grain = look.grainStrength;
}

void PhotoLookKeeper::Frame(bool photoMode, PhotoLook& look, SceneRenderer::Options& options,
                            std::int32_t& colourFilter) {
  if (photoMode) {
    ApplyLook(look, options);
    colourFilter = look.filter;
    applied_ = true;
    return;
  }
  // The restore must come before the read below; otherwise the photo look still in the options
  // would be taken for the graphics settings and stay.
  if (applied_) {
    ApplyLook(look, options);
    applied_ = false;
  }
  look = LookOfOptions(options);
  colourFilter = 0;
}

}  // namespace hv
