// What the date's scene hands the frame loop besides its draws, camera and
// lights: the backdrop record, and the process-wide test override of the
// date's camera.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

namespace hv::game {

// The flat picture behind the date's scene, as the frame loop hands it to the
// post chain. The empty record (the default) draws nothing.
struct NerithDateBackdrop {
  std::uint32_t image = 0;  // UI image id of the picture, 0 for none
  float enabled = 0.0f;     // 0 or 1
  float darkening = 0.0f;   // 0 (none) .. 1 (black)
  float glitch = 0.0f;      // how much the picture tears
  float time = 0.0f;        // the date's total time, for the tear's motion
  glm::vec3 tint{1.0f};
  float aspect = 16.0f / 9.0f;  // the picture's width / height
  // The half-height of the view on the picture (in picture heights) at a
  // 30-degree view: 0.5 shows the whole height, less leaves a margin the
  // offsets can turn into.
  float placement = 0.5f;
  // The view's size against a 30-degree view (tan 15 degrees / tan(fov / 2)):
  // above 1 the view is narrower and sees less of the picture.
  float scale = 1.0f;
  // Where the view's centre meets the picture plane, in tan 15 degrees from
  // its centre (x to the right, y up).
  float offsetX = 0.0f;
  float offsetY = 0.0f;
};

// The record as the post chain's twelve backdrop values (strength, the
// view's span on the picture, its offset, tint and brightness, and the
// tear's drift); all zero for a record that draws nothing.
std::array<float, 12> NerithDateBackdropValues(const NerithDateBackdrop& record);

// The eye and target that HV_NERITH_DATE_CAMERA puts in place of the date's.
struct NerithDateCameraOverride {
  glm::vec3 eye{0.0f};
  glm::vec3 target{0.0f};
};

// Six comma-separated numbers (eye x, y, z, target x, y, z) as the override;
// none unless all six parse.
std::optional<NerithDateCameraOverride> ParseNerithDateCamera(std::string_view text);
// HV_NERITH_DATE_CAMERA, read once per process.
std::optional<NerithDateCameraOverride> NerithDateCameraFromEnvironment();

}  // namespace hv::game
