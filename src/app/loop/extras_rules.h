// Rules of the extras the frame loop serves: the F9 capture report (the
// settings file and the next 24 frames' pictures in a "reports" folder), the
// photo grid request, the photo camera's focal length and field of view,
// and the 15 m leash of the photo camera around where photo mode began.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace hv {

// The F9 capture report: hv.ini and the pictures of 24 frames in one folder.
class CaptureReport {
 public:
  // An F9 press: starts a report when a window exists and none runs. The
  // folder is `<dataFolder>/reports/f9-<stamp>` (stamp "%Y%m%d-%H%M%S"),
  // "f9-<stamp>-2", "-3", ... when an earlier report of the same second
  // holds that name; a settings file in use is copied in as "hv.ini". A
  // folder that cannot be created is logged as a warning and starts no
  // report; a settings file that cannot be copied is logged and the
  // pictures still come.
  void Press(bool window, const std::filesystem::path& dataFolder, std::string_view stamp,
             const std::filesystem::path& settingsPath);
  // Every frame: while frames are left, queues "f<NN>.png" into `queue`.
  void Frame(std::vector<std::string>& queue);
  bool running() const { return framesLeft_ > 0; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int framesLeft_ = 0;
  int shot_ = 0;
};

// A photo grid request: empty for a negative value (no request), else at most 3.
std::optional<int> PhotoGridRequest(int value);
// The focal length (mm, 13.5 mm image height) of a vertical field of view in
// degrees; 0 unless 0 < degrees < 180.
float FocalLengthForFov(float degrees);
// The vertical field of view in degrees of a focal length; 0 when it is not above 0.
float FovForFocalLength(float millimetres);
// A camera pose from a camera and a target position: yaw = atan2(-D.x,
// -D.z), pitch = asin(D.y) of the view direction D (radians); both 0 when
// the points are 0.0001 or less apart.
struct PhotoPose {
  glm::vec3 position{0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
};
PhotoPose LookFrom(const glm::vec3& camera, const glm::vec3& target);
// The input script's photo camera relative to the player: offsets (camera
// right, up, forward; target up; target right, forward) in the frame of the
// player's flat facing F (from `facing`; (0, 0, 1) when too short) and R =
// (-F.z, 0, F.x), from the eye position.
PhotoPose PhotoPoseRelative(const glm::vec3& facing, const glm::vec3& eye, const std::array<float, 6>& offsets);

// The camera pulled back onto the sphere of `radius` around `anchor` when it
// is farther away.
glm::vec3 LeashCamera(const glm::vec3& camera, const glm::vec3& anchor, float radius = 15.0f);

}  // namespace hv
