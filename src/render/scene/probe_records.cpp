#include "render/scene/probe_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "render/scene/frame_constants.h"

namespace hv {
namespace {

constexpr std::size_t kAtmosphereAt = 230400;

template <class T>
void Put(std::span<std::uint8_t> block, std::size_t at, const T& value) {
  std::memcpy(block.data() + at, &value, sizeof(T));
}

}  // namespace

void BuildProbeRecords(const SceneLighting& lighting, std::span<std::uint8_t> block, std::vector<std::uint32_t>& list) {
  list.clear();
  const std::size_t count = std::min<std::size_t>(lighting.probes.size(), kMaxProbes);
  for (std::size_t i = 0; i < count; ++i) list.push_back(static_cast<std::uint32_t>(i));
  // Equal priorities keep the list order: the index breaks ties (a stable
  // sort would take a buffer from the heap every frame).
  std::sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::int32_t pa = lighting.probes[a].priority;
    const std::int32_t pb = lighting.probes[b].priority;
    return pa != pb ? pa > pb : a < b;
  });
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::size_t base = kProbeRecordsOffset + k * kProbeRecordBytes;
    if (base + kProbeRecordBytes > block.size()) break;
    const SceneProbe& p = lighting.probes[list[k]];
    Put(block, base, p.worldToBox);
    Put(block, base + 64, glm::vec4(p.fades[0], p.fades[1], p.fades[2], p.weight));
    Put(block, base + 80, glm::vec4(p.fades[3], p.fades[4], p.fades[5], 0.0f));
    for (std::size_t c = 0; c < 9; ++c) Put(block, base + 96 + 16 * c, glm::vec4(p.sh[c], 0.0f));
  }
  const std::size_t end = kProbeRecordsOffset + list.size() * kProbeRecordBytes;
  if (list.size() < kMaxProbes && end + kProbeRecordBytes <= block.size()) {
    std::memset(block.data() + end, 0, kProbeRecordBytes);
    Put(block, end + 92, 1.0f);
  }
}

glm::vec3 ProbeIrradiance(const SceneProbe& p, const glm::vec3& n) {
  const std::array<float, 9> basis{1.0f,          -n.z,           n.y,
                                   -n.x,          n.x * n.z,      -n.y * n.z,
                                   3.0f * n.y * n.y - 1.0f, -n.x * n.y, n.x * n.x - n.z * n.z};
  glm::vec3 e(0.0f);
  for (std::size_t k = 0; k < 9; ++k) e += p.sh[k] * basis[k];
  return e;
}

ProbeAtPoint ParseProbeAt(const char* text) {
  ProbeAtPoint at;
  if (text == nullptr) return at;
  at.set = true;
  (void)std::sscanf(text, "%f %f %f %f %f %f", &at.position.x, &at.position.y, &at.position.z, &at.normal.x,
                    &at.normal.y, &at.normal.z);
  return at;
}

const ProbeAtPoint& GetProbeAt() {
  static const ProbeAtPoint at = ParseProbeAt(std::getenv("HV_PROBE_AT"));
  return at;
}

glm::vec3 TraceProbeAt(const SceneLighting& lighting, const std::vector<std::uint32_t>& list, const ProbeAtPoint& at) {
  const float length = glm::length(at.normal);
  const glm::vec3 n = length > 0.0f ? at.normal / length : glm::vec3(0.0f, 1.0f, 0.0f);
  glm::vec3 blend(0.0f);
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k] >= lighting.probes.size()) continue;
    const SceneProbe& p = lighting.probes[list[k]];
    const glm::vec3 q(p.worldToBox * glm::vec4(at.position, 1.0f));
    std::array<float, 3> f{};
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      f[i] = std::min(std::clamp(p.fades[i + 3] * (q[a] + 1.0f), 0.0f, 1.0f),
                      std::clamp(p.fades[i] * (1.0f - q[a]), 0.0f, 1.0f));
    }
    const float w = f[0] * p.weight * f[1] * f[2];
    if (!(w > 0.0f)) continue;
    const glm::vec3 e = ProbeIrradiance(p, n);
    blend = glm::max(w * e, glm::vec3(0.0f)) + std::max(0.0f, 1.0f - w) * blend;
    const glm::vec3 centre(p.box[3]);
    LogInfo("probe at: #{} {} priority {} box centre ({:.2f} {:.2f} {:.2f}) q ({:.2f} {:.2f} {:.2f}) weight {:.3f} "
            "irradiance ({:.4f} {:.4f} {:.4f})",
            k, p.name, p.priority, centre.x, centre.y, centre.z, q.x, q.y, q.z, w, e.x, e.y, e.z);
  }
  LogInfo("probe at: blend ({:.4f} {:.4f} {:.4f})", blend.x, blend.y, blend.z);
  return blend;
}

void LightChangeTrace::Trace(const std::vector<std::pair<std::string, State>>& current, std::uint64_t frame,
                             const glm::vec3& eye, const std::map<std::string, std::string>& shadowReasons,
                             std::map<std::string, std::string>& cullReasons) {
  std::map<std::string, State> next(current.begin(), current.end());
  for (const auto& [name, now] : next) {
    const auto before = previous_.find(name);
    if (before == previous_.end()) {
      LogInfo("light change: frame {} eye ({:.2f} {:.2f} {:.2f}) {} ENTERS shadow {} diffuse {:.3f}", frame, eye.x,
              eye.y, eye.z, name, now.shadow, now.diffuse);
    } else if (before->second.shadow != now.shadow) {
      const auto reason = shadowReasons.find(name);
      LogInfo("light change: frame {} eye ({:.2f} {:.2f} {:.2f}) {} shadow {} -> {} diffuse {:.3f}{}", frame, eye.x,
              eye.y, eye.z, name, before->second.shadow, now.shadow, now.diffuse,
              reason == shadowReasons.end() ? std::string() : ": " + reason->second);
    } else if (std::fabs(before->second.diffuse - now.diffuse) > 0.25f) {
      LogInfo("light change: frame {} eye ({:.2f} {:.2f} {:.2f}) {} diffuse {:.3f} -> {:.3f}", frame, eye.x, eye.y,
              eye.z, name, before->second.diffuse, now.diffuse);
    }
  }
  for (const auto& [name, old] : previous_) {
    if (next.count(name) != 0) continue;
    const auto reason = cullReasons.find(name);
    LogInfo("light change: frame {} eye ({:.2f} {:.2f} {:.2f}) {} LEAVES (shadow {} diffuse {:.3f}): {}", frame, eye.x,
            eye.y, eye.z, name, old.shadow, old.diffuse,
            reason == cullReasons.end() ? std::string("not in the scene's lights") : reason->second);
  }
  previous_ = std::move(next);
  cullReasons.clear();
}

void WriteAtmosphereConstants(std::span<std::uint8_t> block, const SceneLighting& l, float exposure) {
  if (block.size() < kFrameConstantsBytes) return;
  const float ev = std::log2(std::max(1e-12f, exposure));
  const glm::vec3& a = l.exposureOffsetValues;
  const glm::vec3& t = l.exposureOffsetTargets;
  float v = 0.0f;
  if (ev > t[0]) {
    v = a[0];
  } else {
    v = ev > t[1] ? a[0] + (a[1] - a[0]) * (ev - t[0]) / (t[1] - t[0]) : a[2];
    if (ev <= t[1] && ev > t[2]) v = a[1] + (a[2] - a[1]) * (ev - t[1]) / (t[2] - t[1]);
  }
  const float gain = std::exp2(v) * exposure;
  std::memset(block.data() + kAtmosphereAt, 0, 128);
  Put(block, kAtmosphereAt, glm::vec4(l.fogDensity, l.fogFalloff, l.fogNear, std::max(10.0f, l.fogFar)));
  Put(block, kAtmosphereAt + 16, glm::vec4(l.fogSelfIllumination * gain, 1.0f));
  Put(block, kAtmosphereAt + 32, glm::vec4(l.mieScattering, l.mieAnisotropy));
  Put(block, kAtmosphereAt + 48,
      glm::vec4(l.rayleighScattering, glm::length(l.moonRadiance) * gain * l.directionalLightGain));
  Put(block, kAtmosphereAt + 112, glm::vec4(l.moonDirection, 0.0f));
}

}  // namespace hv
