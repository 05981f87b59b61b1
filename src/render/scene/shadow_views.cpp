/*
 * Decides which lights get a shadow and gives them places in the atlas. SelectShadowCasters
 * filters the culled lights, ranks them and cuts the list to the limits; PlaceShadowViews then
 * takes that same list, assigns tiles, appends the views to draw and writes their view records and
 * the lights' shadow fields into the frame constants. Both read the light records in that block,
 * so these must be filled in beforehand. A candidate's light index refers to both the culled list
 * and the light records, so the two must keep the same order.
 */
#include "render/scene/shadow_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/view_record.h"
#include "render/scene/view_tests.h"

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979f;
// Used for the rows as well: the atlas is a grid of 4 by 4 tiles.
constexpr std::uint32_t kAtlasColumns = 4;
// A point light takes two records, so one that starts at a count of 62 uses 62 and 63.
constexpr std::uint32_t kMaxShadowViewRecords = 62;  // views are made while the count is at most this

std::size_t RecordBase(std::uint32_t index) {
  return kLightRecordsOffset + static_cast<std::size_t>(index) * kLightRecordBytes;
}

bool RecordFits(std::size_t blockSize, std::uint32_t index) {
  return index < kMaxLightRecords && RecordBase(index) + kLightRecordBytes <= blockSize;
}

template <class T>
T Get(std::span<const std::uint8_t> block, std::size_t at) {
  T value{};
  // A read past the end gives zero, so a light without a record has strength 0 and is rejected by
  // SelectShadowCasters.
  if (at + sizeof(T) <= block.size()) std::memcpy(&value, block.data() + at, sizeof(T));
  return value;
}

template <class T>
void Put(std::span<std::uint8_t> block, std::size_t at, const T& value) {
  if (at + sizeof(T) <= block.size()) std::memcpy(block.data() + at, &value, sizeof(T));
}

// A shadow view's record: only the fields the shadow shaders read, the rest
// zero.
void WriteShadowViewRecord(std::span<std::uint8_t> block, std::uint32_t index, const glm::mat4& viewProjection,
                           const glm::mat4& view, const glm::vec4& nearTerms, const glm::vec4& eye,
                           const glm::vec4& pointTerms) {
  const std::size_t base = static_cast<std::size_t>(index) * kViewRecordBytes;
  if (index >= kMaxViews || base + kViewRecordBytes > block.size()) return;
  // Clearing first keeps values from an earlier use of the record out of the fields not set below.
  std::memset(block.data() + base, 0, kViewRecordBytes);
  Put(block, base + kViewRecordViewProjection, viewProjection);
  Put(block, base + kViewRecordForwardView, view);
  Put(block, base + kViewRecordInverseForward, glm::mat4(1.0f));
  Put(block, base + kViewRecordProjectionScale, nearTerms);
  Put(block, base + kViewRecordExposure, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
  Put(block, base + kViewRecordExtent, glm::vec4(1.0f));
  Put(block, base + kViewRecordEye, eye);
  Put(block, base + kViewRecordExtra + 16, pointTerms);
  Put(block, base + kViewRecordUp, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
}

// A stable insertion sort: the lists are short (at most a few dozen) and a
// library stable sort would take a buffer from the heap every frame.
template <class Less>
void StableSort(std::vector<ShadowCandidate>& v, Less less) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const ShadowCandidate c = v[i];
    std::size_t j = i;
    // Only a strictly smaller key moves forward, so ties keep their order: scores 5, 3, 5 become
    // 5, 5, 3 with the first 5 still in front.
    for (; j > 0 && less(c, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = c;
  }
}

// Replaces an up vector within about 18 degrees of the direction's line, where the cross product
// in the look-at matrix would shrink towards zero. Looking straight down with up (0, 1, 0) gives
// (1, 0, 0). Both inputs must be unit vectors.
glm::vec3 LookUp(const glm::vec3& dir, const glm::vec3& up) {
  if (std::fabs(glm::dot(dir, up)) < 0.95f) return up;
  return std::fabs(dir.y) < 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
}

}  // namespace

// Maps the near plane to depth 1 and the far plane to 0. With near 1 and far 10 the terms are 1/9
// and 10/9: at z = -1 depth is (-1/9 + 10/9) / 1 = 1, and at z = -10 it is 0. The planes must
// differ. The negative y term flips the image vertically, and the aspect ratio is 1.
glm::mat4 PerspectiveReverseZ(float fieldOfView, float nearPlane, float farPlane) {
  const float f = 1.0f / std::tan(fieldOfView * 0.5f);
  glm::mat4 p(0.0f);
  p[0][0] = f;
  p[1][1] = -f;
  p[2][2] = nearPlane / (farPlane - nearPlane);
  p[2][3] = -1.0f;
  p[3][2] = nearPlane * farPlane / (farPlane - nearPlane);
  return p;
}

ShadowSettings ReadShadowSettings(const char* selection, const char* legacy) {
  ShadowSettings s;
  if (selection != nullptr) {
    char* end = nullptr;
    const long n = std::strtol(selection, &end, 10);
    // "60" and "60x" give 60, while "1" or text without a number gives 120; the cap keeps the
    // value within 32 bits.
    s.tracePeriod = end != selection && n >= 2 ? static_cast<std::uint32_t>(std::min(n, 1L << 30)) : 120;
  }
  s.legacy = legacy != nullptr && std::strcmp(legacy, "1") == 0;
  return s;
}

const ShadowSettings& GetShadowSettings() {
  static const ShadowSettings settings =
      ReadShadowSettings(std::getenv("HV_SHADOW_SELECTION"), std::getenv("HV_SHADOW_LEGACY"));
  return settings;
}

ShadowLimits CameraShadowLimits(bool moreShadows, bool legacy) {
  if (legacy) return {4, 12};
  return moreShadows ? ShadowLimits{10, 15} : ShadowLimits{3, 8};
}

// Leaves the list empty when there are no lights or no view. Rejection reasons, the sorted copy
// and the legacy bonus apply to the view with mask 1 alone.
void SelectShadowCasters(const ShadowCasterInputs& in, std::uint32_t normal, std::uint32_t total,
                         std::vector<ShadowCandidate>& selected) {
  selected.clear();
  if (in.lights == nullptr || in.view == nullptr) return;
  const ViewSetup& view = *in.view;
  const bool camera = view.viewMask == 1;
  const auto reject = [&](const SceneLight& light, std::string_view why) {
    if (camera && in.reasons != nullptr) (*in.reasons)[light.name] = why;
  };

  // The candidates go straight into the output, then are cut down in place.
  std::vector<ShadowCandidate>& candidates = selected;
  const std::vector<const SceneLight*>& lights = in.lights->lights;
  for (std::uint32_t i = 0; i < lights.size() && i < in.lights->bounds.size(); ++i) {
    const SceneLight& light = *lights[i];
    const LightBounds& box = in.lights->bounds[i];
    if (light.castShadow == 0) {
      reject(light, "no castShadow");
      continue;
    }
    const float strength = Get<float>(in.frameConstants, RecordBase(i) + kLightRecordScales + 8);
    // Written as a negation so that a NaN strength is rejected too.
    if (!(strength > 0.0f)) {
      reject(light, "shadow LOD scale 0");
      continue;
    }
    if ((light.viewExclusion & view.viewMask) != 0) {
      reject(light, "hidden in the view");
      continue;
    }
    const glm::vec3 centre = 0.5f * (box.min + box.max);
    bool inView = false;
    if (in.legacy) {
      inView = BoxInFrustum(centre, 0.5f * (box.max - box.min), view.frustum);
    } else {
      const LightGridSettings off;
      // Without a grid the default settings are used.
      inView = BoxInView(view, box, in.grid != nullptr ? *in.grid : off, in.viewProjection);
    }
    if (!inView) {
      reject(light, "box outside the view planes");
      continue;
    }
    bool hidden = false;
    if (in.legacy) {
      if (in.lighting != nullptr) {
        for (const OccluderPolygon& occ : in.lighting->occluders) {
          if (OccluderHidesBoxLegacy(box.min, box.max, view.eye, occ)) {
            hidden = true;
            break;
          }
        }
      }
    } else if (in.occluders != nullptr) {
      hidden = FindOccluderHidingBox(box.min, box.max, *in.occluders) != 0xFFFFFFFFu;
    }
    if (hidden) {
      reject(light, "an occluder hides its box");
      continue;
    }
    const glm::vec3 rank = light.irradiationPointSet != 0 ? light.irradiationPoint : centre;
    const glm::vec3 d = rank - view.eye;
    // Summed colour over squared distance, with spots scaled by 2/pi: colour (1, 1, 1) at distance
    // 2 scores 0.75, or about 0.48 for a spot. The floor avoids a division by zero when the eye is
    // at the light.
    float score = (light.colour.r + light.colour.g + light.colour.b) * (light.spot != 0 ? 2.0f / kPi : 1.0f) /
                  std::max(1e-12f, glm::dot(d, d));
    if (std::isnan(score)) score = 0.0f;  // broken colours rank last, and the sort stays strict
    if (in.legacy && camera && in.previousShadowed != nullptr &&
        std::find(in.previousShadowed->begin(), in.previousShadowed->end(), light.name) !=
            in.previousShadowed->end()) {
      // Favours a light that had a shadow before, so that two lights of similar score don't swap
      // back and forth; a rival must score over 25% more to pass it.
      score *= 1.25f;
    }
    // The mask becomes the view's casterMask, which is tested against a draw's hideMask. Mirror
    // lights use 2 whichever view selected them.
    candidates.push_back({i, score, light.shadowPriority,
                          static_cast<std::uint8_t>(light.tag == kMirrorLightTag ? 2 : view.viewMask)});
  }

  // By priority byte, smallest first; within a priority by score, highest
  // first; equal keys keep the culled order.
  std::sort(candidates.begin(), candidates.end(), [](const ShadowCandidate& a, const ShadowCandidate& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.score != b.score) return a.score > b.score;
    // std::sort is not stable, so the index settles ties and makes the order repeatable.
    return a.light < b.light;
  });
  // Copied before the cut, so it also lists the lights that the limits drop.
  if (camera && in.sortedOut != nullptr) *in.sortedOut = candidates;

  std::uint32_t counted = 0;
  std::size_t kept = 0;
  // Compacts in place; kept never passes k, so no unread entry is overwritten. Priorities from 128
  // up escape the normal limit but not the total. With limits 3 and 8, five lights of priority 0
  // and six of priority 128 leave 3 + 5.
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const ShadowCandidate c = candidates[k];
    const SceneLight& light = *lights[c.light];
    if (kept >= total) {
      reject(light, "over the total limit");
      continue;
    }
    if (c.priority >= 128) {
      candidates[kept++] = c;
    } else if (counted < normal) {
      ++counted;
      candidates[kept++] = c;
    } else if (camera && in.reasons != nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "over the normal limit (score %.4f)", static_cast<double>(c.score));
      (*in.reasons)[light.name] = text;
    }
  }
  candidates.resize(kept);
}

// Packs the mask into bits 0 to 7, rtCull from bit 8, and one softness bit: 16 for hard, 17 to 19
// for soft levels 0 to 2. rtCull 1, mask 2 and soft level 1 give 256 + 2 + 262144 = 262402. rtCull
// must stay below 256 or it runs into the softness bits.
std::int32_t RayTracedShadowWord(std::uint32_t rtCull, std::uint8_t maskByte, bool soft, int softLevel) {
  const std::uint32_t softness = soft ? 131072u << std::clamp(softLevel, 0, 2) : 65536u;
  return static_cast<std::int32_t>(rtCull * 256u | maskByte | softness);
}

void PlaceShadowViews(const ShadowAtlasInputs& in, std::vector<ShadowCandidate>& selected, std::uint32_t& viewCount,
                      std::vector<ShadowView>& views) {
  if (in.lights == nullptr || in.atlasSize < kAtlasColumns) return;
  // Tiles are handed out by score alone, so when the atlas fills up priority no longer counts.
  StableSort(selected, [](const ShadowCandidate& a, const ShadowCandidate& b) { return a.score > b.score; });
  const std::uint32_t tile = in.atlasSize / kAtlasColumns;
  // Computed from the rounded-down tile size, so it matches the drawn tiles even when the atlas
  // size is not a multiple of 4.
  const float ratio = static_cast<float>(tile) / static_cast<float>(in.atlasSize);
  std::array<std::array<bool, kAtlasColumns>, kAtlasColumns> taken{};
  const std::span<std::uint8_t> block = in.frameConstants;
  const float biasConstant = in.legacy ? -1.5f : 0.0f;
  const float biasSlope = in.legacy ? -2.0f : 0.0f;

  // Only the placed candidates stay listed: one without a tile or a record
  // has no shadow to sample.
  std::size_t placed = 0;
  for (std::size_t at = 0; at < selected.size(); ++at) {
    const ShadowCandidate c = selected[at];
    if (viewCount > kMaxShadowViewRecords) break;
    if (!RecordFits(block.size(), c.light) || c.light >= in.lights->lights.size()) continue;
    const SceneLight& light = *in.lights->lights[c.light];
    const std::size_t base = RecordBase(c.light);
    const bool spot = Get<glm::vec4>(block, base + kLightRecordPosition).w > 0.5f;
    const std::uint32_t n = spot ? 1 : 2;

    // First free place: rows top down, columns in steps of the tiles needed.
    std::int32_t column = -1;
    std::int32_t row = -1;
    // The search starts again at the top for each light, so spots can fill gaps. A spot at column
    // 0 pushes a following point light to columns 2 and 3; the next spot takes column 1.
    for (std::uint32_t r = 0; r < kAtlasColumns && column < 0; ++r) {
      for (std::uint32_t h = 0; h + n <= kAtlasColumns; h += n) {
        bool free = true;
        for (std::uint32_t k = 0; k < n; ++k) free = free && !taken[r][h + k];
        if (free) {
          column = static_cast<std::int32_t>(h);
          row = static_cast<std::int32_t>(r);
          break;
        }
      }
    }
    // Goes on instead of stopping, because a later spot may fit where a pair of tiles does not.
    if (column < 0) continue;
    for (std::uint32_t k = 0; k < n; ++k) taken[row][column + k] = true;

    const glm::vec3 p = light.position;
    ShadowView sv;
    sv.lightIndex = c.light;
    sv.casterMask = c.viewMask;
    sv.tileY = static_cast<std::int32_t>(tile) * row;
    sv.tileWidth = tile;
    sv.tileHeight = tile;
    sv.lightPosition = p;
    sv.reach = light.outerRange;
    sv.depthBiasConstant = biasConstant;
    sv.depthBiasSlope = biasSlope;

    if (spot) {
      const glm::vec3 dir = glm::normalize(light.direction);
      const glm::vec3 up = LookUp(dir, glm::normalize(light.up));
      const glm::mat4 view = glm::lookAtRH(p, p + dir, up);
      // Between 1 and 179 degrees, which keeps the tangent in the projection finite and above
      // zero.
      const float fov = std::clamp(light.shadowConeAngle, 0.017453292f, 3.1241393f);
      const float nearPlane = std::max(0.001f, light.innerRange);
      // Keeps the planes apart for the division by far minus near: inner range 5 and outer range 6
      // give a far plane of 10.
      const float farPlane = std::max(2.0f * nearPlane, light.outerRange);
      const glm::mat4 viewProjection = PerspectiveReverseZ(fov, nearPlane, farPlane) * view;
      sv.viewIndex = viewCount++;
      WriteShadowViewRecord(block, sv.viewIndex, viewProjection, view, glm::vec4(1.0f, 1.0f, nearPlane, 1.0f),
                            glm::vec4(p, 0.0f), glm::vec4(0.0f));
      sv.tileX = static_cast<std::int32_t>(tile) * column;
      BuildFrustum(viewProjection, sv.frustum);
      sv.frustumTest = 1;
      sv.cullMode = 1;
      views.push_back(sv);
      glm::mat4 shift(1.0f);
      if (!in.legacy) {
        // Half a texel, as a tile spans 2 units after the divide by w. Only the light's sampling
        // matrix is shifted; the view is drawn without it.
        shift[3][0] = 1.0f / static_cast<float>(tile);
        shift[3][1] = 1.0f / static_cast<float>(tile);
      }
      Put(block, base + kLightRecordShadowMatrix, shift * viewProjection);
    } else {
      const float farPrime = light.outerRange * 1.0019569f;
      const glm::mat4 toLight = glm::translate(glm::mat4(1.0f), -p);
      // A point light becomes two views in neighbouring tiles and records. They differ in the sign
      // in the eye's w and in cull mode, and no frustum is built for them, so their casters are
      // chosen by reach without a frustum test.
      for (std::uint32_t k = 0; k < 2; ++k) {
        ShadowView half = sv;
        half.viewIndex = viewCount++;
        WriteShadowViewRecord(block, half.viewIndex, glm::mat4(1.0f), toLight, glm::vec4(1.0f, 1.0f, 0.05f, 2.0f),
                              glm::vec4(p, k == 0 ? -1.0f : 1.0f),
                              glm::vec4(1.0f / farPrime, light.outerRange - farPrime, 0.0f, 0.0f));
        half.tileX = static_cast<std::int32_t>(tile * (static_cast<std::uint32_t>(column) + k));
        half.frustumTest = 0;
        half.cullMode = k == 0 ? 2 : 1;
        views.push_back(half);
      }
      Put(block, base + kLightRecordShadowMatrix, toLight);
      // For a point light the cone field holds range terms instead: an outer range of 10 gives
      // about (-0.0196, 0.1, 0.0998, -1).
      Put(block, base + kLightRecordCone,
          glm::vec4(light.outerRange - farPrime, 1.0f / std::max(0.0001f, light.outerRange),
                    1.0f / std::max(0.0001f, farPrime), -1.0f));
    }
    // Offset and size as fractions of the atlas: a point light at column 2, row 1 of a 4096 atlas
    // gets (0.5, 0.25, 0.5, 0.25), and its tile number below is 6.
    Put(block, base + kLightRecordAtlas,
        glm::vec4(static_cast<float>(column) * ratio, static_cast<float>(row) * ratio, static_cast<float>(n) * ratio,
                  ratio));
    Put(block, base + kLightRecordInfo, static_cast<std::int32_t>(column + 4 * row));
    selected[placed++] = c;
  }
  selected.resize(placed);
}

}  // namespace hv
