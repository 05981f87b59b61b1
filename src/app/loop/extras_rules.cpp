/*
 * Holds the capture report's state and the photo camera's arithmetic. A press prepares the folder
 * and arms a countdown, and each later Frame call queues one picture path until the countdown
 * reaches 0. The camera functions keep no state: the relative pose is worked out as two points and
 * handed to LookFrom, which turns them into angles.
 */
#include "app/loop/extras_rules.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"

namespace hv {
namespace {
constexpr float kImageHeightMm = 13.5f;
constexpr float kDegrees = 57.29577951308232f;
// Folders one stamp may name ("f9-<stamp>", then "-2" on): presses within
// one second, far more than a hand can make.
constexpr int kMaxReportsPerStamp = 100;
}  // namespace

void CaptureReport::Press(bool window, const std::filesystem::path& dataFolder, std::string_view stamp,
                          const std::filesystem::path& settingsPath) {
  if (!window || framesLeft_ > 0) return;
  const std::filesystem::path reports = dataFolder / "reports";
  std::error_code ec;
  std::filesystem::create_directories(reports, ec);
  if (ec) {
    LogWarn("capture report: cannot create {}: {}; no report", reports, ec.message());
    return;
  }
  // A folder of its own per report: a second press within the same second
  // takes "-2", "-3", ... rather than writing over the first report.
  std::filesystem::path folder;
  for (int n = 1; n <= kMaxReportsPerStamp && folder.empty(); ++n) {
    const std::filesystem::path candidate =
        reports / (n == 1 ? fmt::format("f9-{}", stamp) : fmt::format("f9-{}-{}", stamp, n));
    // For a folder that already exists this returns false without setting ec, so the loop goes on
    // to the next number; only a real error ends the press.
    if (std::filesystem::create_directory(candidate, ec)) {
      folder = candidate;
    } else if (ec) {
      LogWarn("capture report: cannot create {}: {}; no report", candidate, ec.message());
      return;
    }
  }
  if (folder.empty()) {
    LogWarn("capture report: {} reports already carry the stamp {}; no report", kMaxReportsPerStamp, stamp);
    return;
  }
  if (!settingsPath.empty() &&
      !std::filesystem::copy_file(settingsPath, folder / "hv.ini", std::filesystem::copy_options::overwrite_existing,
                                  ec)) {
    // The pictures still make a report without the settings file.
    LogWarn("capture report: cannot copy {}: {}", settingsPath, ec.message());
  }
  // Reached only once the folder exists, so the early returns above leave no report running and
  // the previous folder name unchanged.
  folder_ = folder.string();
  framesLeft_ = 24;
  shot_ = 0;
  LogInfo("capture report: {} (hv.ini and the next 24 frames)", folder_);
}

void CaptureReport::Frame(std::vector<std::string>& queue) {
  if (framesLeft_ <= 0) return;
  // The 24 names run from f00.png to f23.png.
  queue.push_back((std::filesystem::path(folder_) / fmt::format("f{:02}.png", shot_)).string());
  ++shot_;
  --framesLeft_;
}

std::optional<int> PhotoGridRequest(int value) {
  if (value < 0) return std::nullopt;
  return std::min(value, 3);
}

float FocalLengthForFov(float degrees) {
  if (!(degrees > 0.0f && degrees < 180.0f)) return 0.0f;
  // At 90 degrees the tangent of the half angle is 1, which gives 6.75 mm.
  return (kImageHeightMm / 2.0f) / std::tan(degrees / kDegrees / 2.0f);
}

float FovForFocalLength(float millimetres) {
  if (!(millimetres > 0.0f)) return 0.0f;
  return 2.0f * std::atan(kImageHeightMm / (2.0f * millimetres)) * kDegrees;
}

PhotoPose LookFrom(const glm::vec3& camera, const glm::vec3& target) {
  PhotoPose pose;
  pose.position = camera;
  const glm::vec3 d = target - camera;
  const float length = glm::length(d);
  // Points this close give no usable direction, and dividing by the length could yield NaN angles.
  if (!(length > 0.0001f)) return pose;
  const glm::vec3 dir = d / length;
  pose.yaw = std::atan2(-dir.x, -dir.z);
  // Rounding can push dir.y slightly past 1, where asin would return NaN.
  pose.pitch = std::asin(std::clamp(dir.y, -1.0f, 1.0f));
  return pose;
}

PhotoPose PhotoPoseRelative(const glm::vec3& facing, const glm::vec3& eye, const std::array<float, 6>& o) {
  glm::vec3 f(facing.x, 0.0f, facing.z);
  const float flat = glm::length(f);
  f = flat > 0.0001f ? f / flat : glm::vec3(0.0f, 0.0f, 1.0f);
  // A facing of (0, 0, 1) gives r = (-1, 0, 0).
  const glm::vec3 r = glm::normalize(glm::vec3(-f.z, 0.0f, f.x));
  // With that facing, the eye at the origin and only o[2] = 2 set, the camera stands at (0, 0, 2)
  // and looks back at the eye with yaw and pitch 0.
  const glm::vec3 camera = eye + o[0] * r + glm::vec3(0.0f, o[1], 0.0f) + o[2] * f;
  const glm::vec3 target = eye + o[4] * r + glm::vec3(0.0f, o[3], 0.0f) + o[5] * f;
  return LookFrom(camera, target);
}

glm::vec3 LeashCamera(const glm::vec3& camera, const glm::vec3& anchor, float radius) {
  const glm::vec3 away = camera - anchor;
  const float distance = glm::length(away);
  if (!(distance > radius)) return camera;
  // A camera 20 m from the anchor with a radius of 15 has its offset scaled by 0.75, which keeps
  // the direction.
  return anchor + away * (radius / distance);
}

}  // namespace hv
