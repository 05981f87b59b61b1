#include "app/loop/extras_rules.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/core/log.h"

namespace hv {
namespace {
constexpr float kImageHeightMm = 13.5f;
constexpr float kDegrees = 57.29577951308232f;
}  // namespace

void CaptureReport::Press(bool window, const std::filesystem::path& dataFolder, std::string_view stamp,
                          const std::filesystem::path& settingsPath) {
  if (!window || framesLeft_ > 0) return;
  const std::filesystem::path folder = dataFolder / "reports" / fmt::format("f9-{}", stamp);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!settingsPath.empty()) {
    std::filesystem::copy_file(settingsPath, folder / "hv.ini", std::filesystem::copy_options::overwrite_existing, ec);
  }
  folder_ = folder.string();
  framesLeft_ = 24;
  shot_ = 0;
  LogInfo("capture report: {} (hv.ini and the next 24 frames)", folder_);
}

void CaptureReport::Frame(std::vector<std::string>& queue) {
  if (framesLeft_ <= 0) return;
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
  return (kImageHeightMm / 2.0f) / std::tan(degrees / kDegrees / 2.0f);
}

float FovForFocalLength(float millimetres) {
  if (!(millimetres > 0.0f)) return 0.0f;
  return 2.0f * std::atan(kImageHeightMm / (2.0f * millimetres)) * kDegrees;
}

glm::vec3 LeashCamera(const glm::vec3& camera, const glm::vec3& anchor, float radius) {
  const glm::vec3 away = camera - anchor;
  const float distance = glm::length(away);
  if (!(distance > radius)) return camera;
  return anchor + away * (radius / distance);
}

}  // namespace hv
