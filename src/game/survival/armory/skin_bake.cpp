#include "game/survival/armory/skin_bake.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "core/worker_pool.h"
#include "formats/image/image_decode.h"
#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/paint_math.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/armory/skin_painter.h"
#include "mods/modset/overrides.h"

namespace hv::game::survival_armory {
namespace {

// --- process-wide state (main thread only) ---

// A bake found lately: the source and skin asked with and the cache's entry.
// Each frame asks again for the same few bakes (one per slot of the guns on
// show), so a hit is first looked for here, without forming the key and
// hashing it. The entries stay where they are while the cache grows (its
// nodes do not move); whenever one leaves the cache these are forgotten.
struct RecentBake {
  const SkinBakeSource* source = nullptr;
  std::string name;  // the source's name when found: the key is made of it
  int id = 0;
  BakeEntry* entry = nullptr;
};

struct BakeState {
  std::unordered_map<std::string, BakeEntry> cache;
  std::unordered_map<std::int32_t, std::string> slots;
  std::vector<PendingRelease> pending;
  std::int64_t total = 0;
  std::uint64_t uses = 0;
  std::function<std::int64_t()> clock;
  std::array<RecentBake, 8> recent;
  std::size_t nextRecent = 0;  // the one replaced next
  // When a bake's textures last could not be created, by key; its painting
  // is not tried again until kBakeRetryDelayNs later.
  std::unordered_map<std::string, std::int64_t> failed;
};

void ForgetRecentBakes(BakeState& s) {
  for (RecentBake& r : s.recent) r.entry = nullptr;
}

// Made before main starts and freed at exit; nothing is released then.
BakeState gState;

BakeState& State() { return gState; }

std::atomic<std::uint64_t> g_painterCalls{0};

std::int64_t Now() {
  BakeState& s = State();
  if (s.clock) return s.clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

BakeTextures TexturesOf(const BakeEntry& e) {
  BakeTextures t;
  t.albedo = e.albedo;
  t.srm = e.srm;
  t.frames = e.frames;
  return t;
}

void ReleaseDue(BakeTextureTable& textures) {
  BakeState& s = State();
  if (s.pending.empty()) return;
  const std::int64_t now = Now();
  std::erase_if(s.pending, [&](const PendingRelease& p) {
    if (now - p.time <= kBakeReleaseDelayNs) return false;
    for (const std::int32_t index : p.textures) textures.Release(static_cast<std::uint32_t>(index));
    return true;
  });
}

void Trim(const std::string& spared) {
  BakeState& s = State();
  while (s.total > kBakeBudgetBytes) {
    auto victim = s.cache.end();
    for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
      if (it->second.references >= 1 || it->first == spared) continue;
      if (victim == s.cache.end() || it->second.last_use < victim->second.last_use) victim = it;
    }
    if (victim == s.cache.end()) return;
    const BakeEntry& e = victim->second;
    PendingRelease release;
    release.time = Now();
    if (e.albedo != 0) release.textures.push_back(e.albedo);
    if (e.srm != 0) release.textures.push_back(e.srm);
    for (const std::int32_t f : e.frames) {
      if (f != 0) release.textures.push_back(f);
    }
    s.pending.push_back(std::move(release));
    s.total -= e.bytes;
    LogInfo("survival: skin bake {} let go ({} MB baked)", victim->first, s.total >> 20);
    s.cache.erase(victim);
    ForgetRecentBakes(s);
  }
}

// --- painting ---

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The fractional part; 0 for a value that is not finite (a position near the
// float range divided by the tile size), which the painters must not see.
float Fract(float x) {
  const float f = x - std::floor(x);
  return f >= 0.0f && f < 1.0f ? f : 0.0f;
}

SkinTexel PaintTexel(const WeaponSkin& skin, int channel, int frame, float u, float v, int n) {
  SkinTexel t;
  if (channel == 2) {
    t.albedo = frame < 0 ? skin.accent
                         : SkinGlowAt(skin.id, static_cast<float>(frame) / static_cast<float>(kBakeFrameCount) * 2.4f);
    t.srm = skin.accent_srm;
  } else if (channel == 1) {
    t = PaintGrip(skin, u, v);
  } else if (frame < 0) {
    t = PaintMetal(skin, u, v);
  } else {
    // u and v are fractional parts, so N u stays within 0..N.
    const int px = static_cast<int>(static_cast<float>(n) * u);
    const int py = static_cast<int>(static_cast<float>(n) * v);
    t.albedo = PaintMythicFrame(skin, u, v, frame, px, py);
    t.srm = skin.metal_srm;
  }
  return t;
}

struct PaintJob {
  const BakeMap* map;
  const WeaponSkin* skin;
  const SkinBakeSource* source;
  int frame;
  int channel;
  int axis;
  float tile;
  SkinTexel background;
  std::uint8_t* albedo;
  std::uint8_t* srm;
  int n;
  int chunks;
};

// Four floats in one register: the texel's divisions go as one packed
// division per vector, each lane rounded as its own scalar division.
using Four = float __attribute__((vector_size(16)));

Four FourOf(const glm::vec3& v) { return Four{v.x, v.y, v.z, 0.0f}; }
Four Splat(float x) { return Four{x, x, x, 1.0f}; }

using FourInt = std::int32_t __attribute__((vector_size(16)));

// BakeByte of the first three lanes, then 255, in one go: the same clamp (NaN
// to 0), scale and truncation per lane.
void Store(std::uint8_t* out, Four value) {
  const Four zero{0.0f, 0.0f, 0.0f, 0.0f};
  const Four one{1.0f, 1.0f, 1.0f, 1.0f};
  const Four low = one < value ? one : value;
  const Four clamped = value > zero ? low : zero;
  const FourInt bytes = __builtin_convertvector(clamped * 255.0f + 0.5f, FourInt);
  out[0] = static_cast<std::uint8_t>(bytes[0]);
  out[1] = static_cast<std::uint8_t>(bytes[1]);
  out[2] = static_cast<std::uint8_t>(bytes[2]);
  out[3] = 255;
}

// A row is painted in three passes: the geometry of every texel with the
// pattern coordinates of its samples, then the painter at all the row's
// samples in one call (the metal pattern chosen once for them), then the
// blend and the bytes of every texel. The arithmetic and its order per texel
// are those of one texel painted at a time.
struct RowSamples {
  std::vector<float> u, v, weight;   // per sample, the texels' samples in turn
  std::vector<SkinTexel> painted;    // per sample
  std::vector<std::uint32_t> first;  // per texel and one past: its first sample
  std::vector<float> axisNormal;     // per texel: the normal on the filigree axis
};

// Also built for SSE4.1 (one instruction for each floor), as the painters.
[[HV_PAINT_SSE41_CLONES]] void PaintRows(const PaintJob& job, int rowBegin, int rowEnd) {
  const BakeMap& map = *job.map;
  const SkinBakeSource& src = *job.source;
  const int n = job.n;
  const auto un = static_cast<std::size_t>(n);
  const Four tile = Splat(job.tile);
  const Four metalA = FourOf(job.skin->metal_a);
  const Four metalS = FourOf(job.skin->metal_srm);
  const Four backgroundA = FourOf(job.background.albedo);
  const Four backgroundS = FourOf(job.background.srm);
  RowSamples rs;
  rs.u.resize(un * 3);
  rs.v.resize(un * 3);
  rs.weight.resize(un * 3);
  rs.painted.resize(un * 3);
  rs.first.resize(un + 1);
  rs.axisNormal.resize(un);
  std::uint64_t calls = 0;
  for (int row = rowBegin; row < rowEnd; ++row) {
    const std::size_t rowStart = static_cast<std::size_t>(row) * un;
    // The geometry: the samples of each covered texel (none for an
    // uncovered one).
    std::uint32_t m = 0;
    for (std::size_t col = 0; col < un; ++col) {
      rs.first[col] = m;
      const std::size_t texel = rowStart + col;
      const std::int32_t tri = map.triangle[texel];
      if (tri < 0) continue;
      const glm::vec3 w = map.weights[texel];
      const std::size_t c0 = static_cast<std::size_t>(tri) * 3;
      const glm::vec3 p = src.positions[c0] * w.x + src.positions[c0 + 1] * w.y + src.positions[c0 + 2] * w.z;
      const glm::vec3 nv = src.normals[c0] * w.x + src.normals[c0 + 1] * w.y + src.normals[c0 + 2] * w.z;
      const float len = glm::length(nv);
      const Four nrm = len > 1e-6f && std::isfinite(len) ? FourOf(nv) / Splat(len) : Four{0.0f, 1.0f, 0.0f, 0.0f};
      Four wt = nrm * nrm * nrm * nrm;
      wt /= Splat(std::max(1e-6f, wt[0] + wt[1] + wt[2]));
      // p.z / s, p.x / s, p.y / s.
      const Four scaled = Four{p.z, p.x, p.y, 0.0f} / tile;
      const auto sample = [&](float wa, float pu, float pv) {
        if (wa < 0.02f) return;
        rs.u[m] = Fract(pu);
        rs.v[m] = Fract(pv);
        rs.weight[m] = wa;
        ++m;
      };
      sample(wt[0], scaled[0], scaled[2]);  // x: (z, y)
      sample(wt[1], scaled[1], scaled[0]);  // y: (x, z)
      sample(wt[2], scaled[1], scaled[2]);  // z: (x, y)
      if (job.axis >= 0) rs.axisNormal[col] = nrm[job.axis];
    }
    rs.first[un] = m;
    // The painter at every sample.
    if (job.channel == 0 && job.frame < 0) {
      PaintMetalMany(*job.skin, rs.u.data(), rs.v.data(), rs.painted.data(), m);
    } else {
      for (std::uint32_t i = 0; i < m; ++i) {
        rs.painted[i] = PaintTexel(*job.skin, job.channel, job.frame, rs.u[i], rs.v[i], n);
      }
    }
    calls += m;
    // The blend and the bytes.
    for (std::size_t col = 0; col < un; ++col) {
      const std::size_t texel = rowStart + col;
      Four albedo = backgroundA;
      Four srm = backgroundS;
      if (map.triangle[texel] >= 0) {
        Four sumA{0.0f, 0.0f, 0.0f, 0.0f};
        Four sumS{0.0f, 0.0f, 0.0f, 0.0f};
        float used = 0.0f;
        for (std::uint32_t i = rs.first[col]; i < rs.first[col + 1]; ++i) {
          const float wa = rs.weight[i];
          sumA += FourOf(rs.painted[i].albedo) * wa;
          sumS += FourOf(rs.painted[i].srm) * wa;
          used += wa;
        }
        if (used > 0.0f) {
          sumA /= Splat(used);
          sumS /= Splat(used);
        }
        albedo = sumA;
        srm = sumS;
        if (job.axis >= 0) {
          float k = std::clamp((std::fabs(rs.axisNormal[col]) - 0.62f) * 4.0f, 0.0f, 1.0f);
          k = k * k * (3.0f - 2.0f * k);
          albedo = metalA + (albedo - metalA) * k;
          srm = metalS + (srm - metalS) * k;
        }
        const float d = map.detail[texel];
        albedo *= 0.15f + 0.85f * std::clamp(d, 0.3f, 1.06f);
        srm[1] = std::clamp(srm[1] + 0.12f * (1.0f - d), 0.05f, 0.95f);
      }
      Store(job.albedo + texel * 4, albedo);
      if (job.srm != nullptr) Store(job.srm + texel * 4, srm);
    }
  }
  g_painterCalls.fetch_add(calls, std::memory_order_relaxed);
}

// --- the detail image ---

// Box-averaged luminance of the source's image at n x n; no value without a
// decodable image.
std::optional<std::vector<float>> DetailValues(const SkinBakeSource& source, int n) {
  if (source.image.empty()) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> bytes = mods::FindOverride(source.image + ".png");
  if (!bytes || bytes->empty()) return std::nullopt;
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  std::string error;
  const EncodedImage encoded{bytes->data(), bytes->size()};
  if (!encoded.Decode(false, kMaxImageDimension, levels, w, h, error, false) || levels.empty() || w == 0 || h == 0) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& px = levels[0];
  if (px.size() < std::size_t{w} * h * 4) return std::nullopt;
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  const std::uint32_t bw = std::max(1u, w / un);
  const std::uint32_t bh = std::max(1u, h / un);
  std::vector<float> values(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0f);
  for (std::uint32_t r = 0; r < un; ++r) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{r} * h / un);
    const std::uint32_t y1 = std::min(h, y0 + bh);
    for (std::uint32_t c = 0; c < un; ++c) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{c} * w / un);
      const std::uint32_t x1 = std::min(w, x0 + bw);
      double sum = 0.0;
      std::uint64_t count = 0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          const std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
          sum += (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
          ++count;
        }
      }
      values[std::size_t{r} * un + c] = count == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(count));
    }
  }
  return values;
}

// --- texture creation ---

std::int32_t CreateBakeTexture(BakeTextureTable& textures, const std::string& name, bool srgb, int n,
                               std::vector<std::uint8_t> pixels) {
  const std::vector<std::vector<std::uint8_t>> chain = BakeMipChain(std::move(pixels), n, srgb);
  std::vector<TextureLevel> levels;
  levels.reserve(chain.size());
  std::uint32_t side = static_cast<std::uint32_t>(n);
  for (const std::vector<std::uint8_t>& level : chain) {
    levels.push_back(TextureLevel{side, side, level.data(), level.size()});
    side = std::max(1u, side / 2);
  }
  int& releasable = textures.ReleasableCreations();
  ++releasable;
  const std::uint32_t index =
      textures.Create(name, srgb ? gpu::Format::R8G8B8A8_SRGB : gpu::Format::R8G8B8A8_UNORM, levels);
  if (index != 0) textures.AddRef(index);
  --releasable;
  return static_cast<std::int32_t>(index);
}

// Gives back the textures of a bake that could not be made whole. None was
// shown yet, so they go at once rather than after the release delay.
void ReleaseNow(BakeTextureTable& textures, std::span<std::int32_t> indices) {
  for (std::int32_t& index : indices) {
    if (index != 0) textures.Release(static_cast<std::uint32_t>(index));
    index = 0;
  }
}

}  // namespace

std::string BakeKey(int skinId, const SkinBakeSource& source) {
  return fmt::format("survival_bake_{}_{}", skinId, source.name);
}

const std::string& FormBakeKey(std::string& buffer, int skinId, const SkinBakeSource& source) {
  // The prefix, an int of at most eleven characters and the '_'.
  char head[32] = "survival_bake_";
  constexpr std::size_t kPrefix = 14;
  char* end = std::to_chars(head + kPrefix, head + sizeof head - 1, skinId).ptr;
  *end++ = '_';
  buffer.assign(head, static_cast<std::size_t>(end - head));
  buffer += source.name;
  return buffer;
}

BakeMap BuildBakeMap(const SkinBakeSource& source, int n) {
  BakeMap map;
  map.size = n;
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  map.triangle.assign(count, -1);
  map.weights.assign(count, glm::vec3(0.0f));
  const float fn = static_cast<float>(n);
  const std::size_t triangles =
      std::min({source.Triangles(), source.positions.size() / 3, source.normals.size() / 3});
  for (std::size_t i = 0; i < triangles; ++i) {
    const std::size_t c0 = i * 3;
    bool finite = true;
    for (std::size_t k = 0; k < 3; ++k) {
      finite = finite && Finite(source.uvs[c0 + k]) && Finite(source.positions[c0 + k]) && Finite(source.normals[c0 + k]);
    }
    if (!finite) continue;
    const glm::vec2 a = source.uvs[c0] * fn;
    const glm::vec2 b = source.uvs[c0 + 1] * fn;
    const glm::vec2 c = source.uvs[c0 + 2] * fn;
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(std::fabs(area) >= 1e-8f)) continue;
    // Clamped as floats first, so that far-off coordinates convert safely.
    const auto lo = [&](float x) { return static_cast<int>(std::clamp(std::floor(x), 0.0f, fn - 1.0f)); };
    const auto hi = [&](float x) { return static_cast<int>(std::clamp(std::ceil(x), 0.0f, fn - 1.0f)); };
    const int c0x = lo(std::min({a.x, b.x, c.x})), c1x = hi(std::max({a.x, b.x, c.x}));
    const int r0 = lo(std::min({a.y, b.y, c.y})), r1 = hi(std::max({a.y, b.y, c.y}));
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0x; col <= c1x; ++col) {
        const glm::vec2 p{static_cast<float>(col) + 0.5f, static_cast<float>(row) + 0.5f};
        const float w0 = ((b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x)) / area;
        const float w1 = ((c.x - p.x) * (a.y - p.y) - (c.y - p.y) * (a.x - p.x)) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 >= -0.0001f && w1 >= -0.0001f && w2 >= -0.0001f) {
          const std::size_t t = static_cast<std::size_t>(row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(col);
          map.triangle[t] = static_cast<std::int32_t>(i);
          map.weights[t] = glm::vec3(w0, w1, w2);
        }
      }
    }
  }
  // Each pass judges the map as it was before it: the texels it fills are
  // collected first and written after the scan.
  std::vector<std::pair<std::size_t, std::size_t>> grown;
  for (int pass = 0; pass < kBakeDilatePasses; ++pass) {
    grown.clear();
    for (int row = 0; row < n; ++row) {
      for (int col = 0; col < n; ++col) {
        const std::size_t t = static_cast<std::size_t>(row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(col);
        if (map.triangle[t] >= 0) continue;
        const int nc[4] = {col + 1, col - 1, col, col};
        const int nr[4] = {row, row, row + 1, row - 1};
        for (int k = 0; k < 4; ++k) {
          if (nc[k] < 0 || nc[k] >= n || nr[k] < 0 || nr[k] >= n) continue;
          const std::size_t o = static_cast<std::size_t>(nr[k]) * static_cast<std::size_t>(n) + static_cast<std::size_t>(nc[k]);
          if (map.triangle[o] < 0) continue;
          grown.emplace_back(t, o);
          break;
        }
      }
    }
    for (const auto& [t, o] : grown) {
      map.triangle[t] = map.triangle[o];
      map.weights[t] = map.weights[o];
    }
  }
  map.detail.assign(count, 1.0f);
  if (std::optional<std::vector<float>> values = DetailValues(source, n)) {
    double sum = 0.0;
    std::size_t covered = 0;
    for (std::size_t t = 0; t < count; ++t) {
      if (map.triangle[t] < 0) continue;
      sum += (*values)[t];
      ++covered;
    }
    const double mean = covered == 0 ? 0.0 : sum / static_cast<double>(covered);
    if (mean > 0.01) {
      for (std::size_t t = 0; t < count; ++t) {
        map.detail[t] = std::clamp(static_cast<float>((*values)[t] / mean), 0.2f, 2.0f);
      }
    }
  }
  return map;
}

float BakeTileSize(const WeaponSkin& skin, int channel) {
  if (channel == 1) return skin.rarity == SkinRarity::Tactical || skin.rarity == SkinRarity::Mythic ? 0.06f : 0.25f;
  static constexpr float kByPattern[16] = {0.2f, 0.2f, 0.12f, 0.3f, 0.3f, 0.3f, 0.2f,  0.3f,
                                           0.3f, 0.15f, 0.3f, 0.11f, 0.3f, 0.3f, 0.3f, 0.15f};
  return skin.pattern < 16 ? kByPattern[skin.pattern] : 0.3f;
}

int FiligreeAxis(const WeaponSkin& skin, const SkinBakeSource& source, int frame) {
  if (skin.pattern != SkinPattern::Filigree || source.channel != 0 || frame != -1) return -1;
  const std::size_t triangles = std::min(source.Triangles(), source.positions.size() / 3);
  if (triangles == 0) return -1;
  glm::dvec3 sum(0.0);
  for (std::size_t i = 0; i < triangles; ++i) {
    const glm::vec3& p0 = source.positions[i * 3];
    const glm::vec3 c = glm::cross(source.positions[i * 3 + 1] - p0, source.positions[i * 3 + 2] - p0);
    if (!Finite(c)) continue;
    sum += glm::dvec3(std::fabs(c.x), std::fabs(c.y), std::fabs(c.z));
  }
  if (sum.y > sum.x || sum.z > sum.x) return sum.y >= sum.z ? 1 : 2;
  return 0;
}

void PaintBake(const BakeMap& map, const WeaponSkin& skin, const SkinBakeSource& source, int frame,
               std::vector<std::uint8_t>& albedo, std::vector<std::uint8_t>* srm, int chunks) {
  const int n = map.size;
  const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4;
  albedo.assign(bytes, 0);
  if (srm != nullptr) srm->assign(bytes, 0);
  if (n <= 0) return;
  PaintJob job{};
  job.map = &map;
  job.skin = &skin;
  job.source = &source;
  job.frame = frame;
  job.channel = source.channel;
  job.axis = FiligreeAxis(skin, source, frame);
  job.tile = BakeTileSize(skin, source.channel);
  job.background = PaintTexel(skin, source.channel, frame, 0.5f, 0.5f, n);
  g_painterCalls.fetch_add(1, std::memory_order_relaxed);
  job.albedo = albedo.data();
  job.srm = srm != nullptr ? srm->data() : nullptr;
  job.n = n;
  job.chunks = std::clamp(chunks, 1, std::min(n, kBakeMaxChunks));
  if (n < 2 || job.chunks < 2) {
    PaintRows(job, 0, n);
    return;
  }
  const auto chunk = [](void* context, std::uint64_t k) {
    const PaintJob& j = *static_cast<const PaintJob*>(context);
    const auto rows = static_cast<std::uint64_t>(j.n);
    const auto count = static_cast<std::uint64_t>(j.chunks);
    PaintRows(j, static_cast<int>(detail::ChunkBegin(k, rows, count)),
              static_cast<int>(detail::ChunkBegin(k + 1, rows, count)));
  };
  try {
    detail::RunChunks(static_cast<std::uint64_t>(job.chunks), chunk, &job);
  } catch (const std::system_error&) {
    // No pool: nothing has run yet, so the caller paints every row.
    PaintRows(job, 0, n);
  }
}

std::vector<std::vector<std::uint8_t>> BakeMipChain(std::vector<std::uint8_t> level0, int n, bool srgb) {
  static const std::array<float, 256> kToLinear = [] {
    std::array<float, 256> t{};
    BuildConversionTable(true, t.data());
    return t;
  }();
  std::vector<std::vector<std::uint8_t>> chain;
  chain.push_back(std::move(level0));
  std::uint32_t side = static_cast<std::uint32_t>(std::max(n, 1));
  while (side > 1) {
    const std::uint32_t next = std::max(1u, side / 2);
    std::vector<std::uint8_t> out(std::size_t{next} * next * 4);
    const std::vector<std::uint8_t>& in = chain.back();
    if (srgb) {
      DownsampleRgba8(in.data(), out.data(), side, side, kToLinear.data(), true);
    } else {
      // Linear data averages in integers, rounding half up.
      for (std::uint32_t y = 0; y < next; ++y) {
        for (std::uint32_t x = 0; x < next; ++x) {
          const std::uint32_t x0 = std::min(2 * x, side - 1), x1 = std::min(2 * x + 1, side - 1);
          const std::uint32_t y0 = std::min(2 * y, side - 1), y1 = std::min(2 * y + 1, side - 1);
          for (int ch = 0; ch < 4; ++ch) {
            const unsigned sum = in[(std::size_t{y0} * side + x0) * 4 + ch] + in[(std::size_t{y0} * side + x1) * 4 + ch] +
                                 in[(std::size_t{y1} * side + x0) * 4 + ch] + in[(std::size_t{y1} * side + x1) * 4 + ch];
            out[(std::size_t{y} * next + x) * 4 + ch] = static_cast<std::uint8_t>((sum + 2) / 4);
          }
        }
      }
    }
    chain.push_back(std::move(out));
    side = next;
  }
  return chain;
}

BakeTextures BakeSkin(BakeTextureTable& textures, const SkinBakeSource& source, int skinId, bool animate) {
  ReleaseDue(textures);
  // A record's id is its index, so the key needs no record; the record is
  // read only when the rarity matters or a bake paints.
  const int id = std::clamp(skinId, 0, kSkinCount - 1);
  if (id == 0 || source.Triangles() == 0) return {};
  BakeState& s = State();
  const bool animated = animate && SkinById(id).rarity == SkinRarity::Mythic;
  const bool wantFrames = animated && source.channel == 0;
  for (RecentBake& r : s.recent) {
    if (r.entry == nullptr || r.source != &source || r.id != id || r.name != source.name) continue;
    if (wantFrames && !r.entry->frames_baked) break;
    r.entry->last_use = ++s.uses;
    return TexturesOf(*r.entry);
  }
  // The key is formed into one reused buffer: a cache hit then allocates
  // nothing.
  static std::string keyBuffer;
  const std::string& key = FormBakeKey(keyBuffer, id, source);
  auto found = s.cache.find(key);
  if (found != s.cache.end() && !(wantFrames && !found->second.frames_baked)) {
    found->second.last_use = ++s.uses;
    RecentBake& r = s.recent[s.nextRecent];
    s.nextRecent = (s.nextRecent + 1) % s.recent.size();
    r.source = &source;
    r.name = source.name;
    r.id = id;
    r.entry = &found->second;
    return TexturesOf(found->second);
  }
  // A bake whose textures could not be created lately (video memory or the
  // texture table full) is not painted again before the retry delay: the
  // animated skins ask every frame, and a still bake paints for a while.
  // Meanwhile the caller gets what is cached, or nothing.
  if (auto lately = s.failed.find(key); lately != s.failed.end() && Now() - lately->second <= kBakeRetryDelayNs) {
    if (found == s.cache.end()) return {};
    found->second.last_use = ++s.uses;
    return TexturesOf(found->second);
  }
  const WeaponSkin& skin = SkinById(id);
  const std::int64_t start = Now();
  BakeEntry entry = found != s.cache.end() ? found->second : BakeEntry{};
  const std::int64_t oldBytes = entry.bytes;
  // The still pair and the frames each count only when all their textures
  // were created; a part left short gives back what it made.
  bool failed = false;
  if (entry.albedo == 0) {
    BakeMap map = BuildBakeMap(source, kBakeSize);
    std::vector<std::uint8_t> albedo, srm;
    PaintBake(map, skin, source, -1, albedo, &srm);
    map = BakeMap{};
    entry.albedo = CreateBakeTexture(textures, key + "_a", true, kBakeSize, std::move(albedo));
    entry.srm = CreateBakeTexture(textures, key + "_s", false, kBakeSize, std::move(srm));
    if (entry.albedo != 0 && entry.srm != 0) {
      entry.bytes += kStillBakeBytes;
    } else {
      std::array<std::int32_t, 2> pair{entry.albedo, entry.srm};
      ReleaseNow(textures, pair);
      entry.albedo = entry.srm = 0;
      failed = true;
    }
  }
  if (!failed && wantFrames && !entry.frames_baked) {
    const BakeMap map = BuildBakeMap(source, kBakeFrameSize);
    std::vector<std::uint8_t> albedo;
    for (int f = 0; f < kBakeFrameCount && !failed; ++f) {
      PaintBake(map, skin, source, f, albedo, nullptr);
      std::int32_t& frame = entry.frames[static_cast<std::size_t>(f)];
      frame = CreateBakeTexture(textures, fmt::format("{}_f{}", key, f), true, kBakeFrameSize, std::move(albedo));
      albedo.clear();
      failed = frame == 0;
    }
    if (failed) {
      ReleaseNow(textures, entry.frames);
    } else {
      entry.frames_baked = true;
      entry.bytes += kFrameBakeBytes;
    }
  }
  if (failed) {
    s.failed[key] = Now();
  } else {
    s.failed.erase(key);
  }
  // Without the still pair there is nothing to show or keep: the caller
  // falls back to the painted tiles.
  if (entry.albedo == 0) {
    LogWarn("survival: skin {} not baked onto {}: its textures could not be created", skin.id, source.name);
    return {};
  }
  s.total += entry.bytes - oldBytes;
  entry.last_use = ++s.uses;
  const BakeTextures result = TexturesOf(entry);
  s.cache[key] = entry;
  if (entry.bytes > oldBytes)
    LogInfo("survival: skin {} baked onto {} ({} triangles{}) in {} ms, {} MB baked", skin.id, source.name,
            source.Triangles(), animated ? ", animated" : "", (Now() - start) / 1000000, s.total >> 20);
  if (failed)
    LogWarn("survival: skin {} frames not baked onto {}: their textures could not be created", skin.id,
            source.name);
  Trim(key);
  return result;
}

BakeTextures BakeSkin(TextureManager& textures, const SkinBakeSource& source, int skinId, bool animate) {
  ManagerBakeTable table(textures);
  return BakeSkin(table, source, skinId, animate);
}

void SetSlotBake(BakeTextureTable& textures, int material, const SkinBakeSource* source, int skinId) {
  ReleaseDue(textures);
  BakeState& s = State();
  // Every frame of an animated skin tells every slot again: the key is formed
  // into a reused buffer, so a slot that keeps its bake allocates nothing.
  static std::string keyBuffer;
  keyBuffer.clear();
  const std::string& key = source != nullptr && skinId > 0 ? FormBakeKey(keyBuffer, skinId, *source) : keyBuffer;
  std::string& shown = s.slots[material];
  if (shown == key) return;
  if (!shown.empty()) {
    auto old = s.cache.find(shown);
    if (old != s.cache.end()) old->second.references = std::max(0, old->second.references - 1);
  }
  if (!key.empty()) {
    auto now = s.cache.find(key);
    if (now != s.cache.end()) ++now->second.references;
  }
  shown = key;
  Trim(key);
}

void SetSlotBake(TextureManager& textures, int material, const SkinBakeSource* source, int skinId) {
  ManagerBakeTable table(textures);
  SetSlotBake(table, material, source, skinId);
}

const BakeEntry* FindBake(std::string_view key) {
  BakeState& s = State();
  auto it = s.cache.find(std::string(key));
  return it == s.cache.end() ? nullptr : &it->second;
}

std::int64_t BakedTotal() { return State().total; }

std::size_t PendingReleaseCount() { return State().pending.size(); }

void ResetBakeCacheForTesting() {
  BakeState& s = State();
  s.cache.clear();
  ForgetRecentBakes(s);
  s.slots.clear();
  s.pending.clear();
  s.failed.clear();
  s.total = 0;
  s.uses = 0;
}

void SetBakeClockForTesting(std::function<std::int64_t()> clock) { State().clock = std::move(clock); }

std::uint64_t BakePainterCalls() { return g_painterCalls.load(std::memory_order_relaxed); }

}  // namespace hv::game::survival_armory
