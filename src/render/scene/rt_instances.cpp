// The ray tracer's per-frame lists: one instance per gathered draw that some
// kind of ray sees, and the effect quads as a triangle soup.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "render/effects/render_list.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

// An empty part is found in every text, so an exclusion switch that is set but empty matches every
// mesh name.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "integer, not 0": unset keeps the default.
bool IntegerSwitch(const char* value, bool fallback) { return value == nullptr ? fallback : std::atoi(value) != 0; }

// Parses the leading number and ignores what follows it, so "0.1x" gives 0.1. Unset text, text
// with no number, infinities and NaN give the fallback. The clamp to 1e30 either way keeps the
// double within what a float can hold.
float NumberOr(const char* value, float fallback) {
  if (value == nullptr) return fallback;
  char* end = nullptr;
  const double v = std::strtod(value, &end);
  if (end == value || !std::isfinite(v)) return fallback;
  return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

// True when some light lies inside the draw's bounding sphere grown by the margin. Null lights are
// skipped and the scan stops at the first hit, so a draw far from every light costs a walk over
// the whole list.
bool NearLight(const GatheredDraw& d, std::span<const SceneLight* const> lights, float margin) {
  for (const SceneLight* light : lights) {
    if (light != nullptr && glm::distance(light->position, d.centre) < d.radius + margin) return true;
  }
  return false;
}

}  // namespace

// Three kinds of switch are read here. Integer ones go by value, so "0" turns them off. Those
// compared with nullptr count as on whenever they are set, even to "0". The two exclusion texts
// keep a separate set flag beside the string.
RtListSettings ReadRtListSettings(const std::function<const char*(const char*)>& get) {
  RtListSettings s;
  s.skinned = IntegerSwitch(get("HV_RT_SKINNED"), true);
  if (const char* v = get("HV_SHADOW_EXCLUDE")) {
    s.shadowExcludeSet = true;
    s.shadowExclude = v;
  }
  s.skinOnly = get("HV_SHADOW_SKIN_ONLY") != nullptr;
  s.noSkin = get("HV_SHADOW_NO_SKIN") != nullptr;
  s.reflectLayersOpaque = get("HV_RT_REFLECT_LAYERS_OPAQUE") != nullptr;
  s.glowCasters = IntegerSwitch(get("HV_RT_GLOW_CASTERS"), true);
  s.pathFitting = IntegerSwitch(get("HV_PATH_FITTING"), true);
  if (const char* v = get("HV_PATH_OCCLUDER_EXCLUDE")) {
    s.occluderExcludeSet = true;
    s.occluderExclude = v;
  }
  s.fittingLog = get("HV_RT_FITTING_LOG") != nullptr;
  s.log = get("HV_RT_LOG") != nullptr;
  s.mirrorCastersAll = get("HV_MIRROR_CASTERS_ALL") != nullptr;
  const char* skip = get("HV_MIRROR_SKIP_SUB");
  // The commas at both ends let a submesh be searched for as a whole entry: ",2," is found in
  // ",2,10," but not in ",12,". Spaces in the value are kept, so "2, 10" would no longer match
  // submesh 10.
  s.mirrorSkip = std::string(",") + (skip != nullptr ? skip : "2,10") + ",";
  s.effects = IntegerSwitch(get("HV_RT_EFFECTS"), true);
  s.effectMinAlpha = NumberOr(get("HV_RT_EFFECT_MIN_ALPHA"), 0.08f);
  s.effectMinArea = NumberOr(get("HV_RT_EFFECT_MIN_AREA"), 2.5e-5f);
  return s;
}

// The environment is read at the first call and kept in a function static, so a variable changed
// later has no effect on the running process.
const RtListSettings& GetRtListSettings() {
  static const RtListSettings settings = ReadRtListSettings([](const char* name) { return std::getenv(name); });
  return settings;
}

namespace {

// The name rules of the mirror caster exclusion: 1 excluded whatever the
// submesh, 2 the bath model (by submesh), 0 neither.
int MirrorCasterNameRule(std::string_view name, const RtListSettings& settings) {
  // Lifting the exclusion affects the listed names only. The bath model still returns 2 below and
  // stays subject to its submesh list.
  if (!settings.mirrorCastersAll) {
    for (std::string_view part :
         {"coc0_main0_def", "bab0_main0_def", "qorvsb_clck001.fmdl", "qorvsb_lght005.fmdl", "handy_lens"}) {
      if (Contains(name, part)) return 1;
    }
  }
  return Contains(name, "qorvsb_bath001.fmdl") ? 2 : 0;
}

// Submesh 10 becomes ",10," and is searched for in the comma-wrapped skip list. The longest 32-bit
// number has ten digits, so with its commas it takes 12 of the 16 characters and is never cut
// short.
bool BathSubmeshSkipped(std::uint32_t submesh, const RtListSettings& settings) {
  char text[16];
  const auto end = fmt::format_to_n(text, sizeof text, ",{},", submesh);
  return Contains(settings.mirrorSkip, std::string_view(text, end.size));
}

}  // namespace

bool MirrorCasterExcluded(std::string_view name, std::uint32_t submesh, const RtListSettings& settings) {
  const int rule = MirrorCasterNameRule(name, settings);
  return rule == 1 || (rule == 2 && BathSubmeshSkipped(submesh, settings));
}

bool MirrorCasterExcluded(const GpuMesh& mesh, std::uint32_t submesh) {
  return MirrorCasterExcluded(mesh.name, submesh, GetRtListSettings());
}

// Works in two stages. What depends on the mesh, submesh, hide mask and skinning is worked out by
// makeRule and reused over a run of equal draws; the tests against the lights then run per draw
// and add the occluder and contact bits. Draws left with no bit give no instance, so positions in
// the output do not match positions in the draw list.
void BuildRtInstances(std::span<const GatheredDraw> draws, std::span<const SceneLight* const> lights,
                      const MaterialRecord* materials, std::size_t materialCount, const RtListFeatures& f,
                      const RtListSettings& s, std::vector<RtInstance>& out) {
  out.clear();
  out.reserve(draws.size());
  const bool anyFull = f.AnyFull();
  // Path tracing counts as both a reflection and an occlusion user, so its surfaces get those bits
  // even when the separate features are off.
  const bool reflections = f.reflections || f.fullGlossy || f.pathTracing;
  const bool occlusionRays = f.ambientOcclusion || f.fullBounce || f.pathTracing;
  // Draws of one mesh come together: its name rules are looked up once.
  const GpuMesh* ruleMesh = nullptr;
  int nameRule = 0;
  bool shadowExcluded = false;
  bool occluderExcluded = false;
  // What a submesh drawn with one hide mask gets whatever the draw: runs of
  // draws of one submesh take it from the draw before. Only the occluder
  // test near the lights depends on the draw itself.
  struct SubmeshRule {
    const SubMesh* submesh = nullptr;
    std::uint8_t hide = 0;
    bool skinnedDraw = false;
    bool skip = false;
    std::uint8_t mask = 0;    // the bits before the occluder test
    bool goesOn = false;      // the occluder test runs
    bool occluder = false;
    bool glow = false;
    bool contact = false;     // contact shadows once the test passes
    std::uint32_t index = 0;  // the submesh's place in its mesh
  } rule;
  // Reads nameRule and shadowExcluded by reference, so both must already belong to the draw's
  // mesh. Any new per-draw input used in here must also join the reuse test in the loop, or a run
  // of draws would share a wrong result.
  const auto makeRule = [&](const GatheredDraw& d, std::uint8_t hide, bool skinnedDraw) {
    const SubMesh& sub = *d.submesh;
    rule = SubmeshRule{};
    rule.submesh = d.submesh;
    rule.hide = hide;
    rule.skinnedDraw = skinnedDraw;
    rule.skip = !s.skinned && skinnedDraw;
    const bool opaque = sub.pass == 0 && sub.kind == 0;
    const bool forward = (sub.pass == 2 || sub.pass == 3) && sub.kind != 5;
    const bool layer = forward && (sub.kind == 1 || sub.kind == 2);
    // Bit 0 of the hide mask hides a draw from the camera view and bit 1 from the mirror view. A
    // value of 1 in the low two bits therefore means visible in the mirror alone, which
    // onlyMainHidden tests for.
    const bool inCamera = (hide & 1u) == 0;
    const bool seen = (opaque || forward) && inCamera;
    const bool onlyMainHidden = (hide & 3u) == 1u;
    rule.glow = s.glowCasters && sub.kind == 1 && sub.castsShadow != 0;
    // The subtraction gives the index only if the draw's submesh pointer points into this mesh's
    // own submesh array.
    rule.index = static_cast<std::uint32_t>(d.submesh - d.mesh->submeshes.data());

    std::uint8_t mask = 0;
    // Under path tracing a surface seen only in the mirror gets the mirror shadow bit even if it
    // casts no shadow. This comes before the exclusions below, which can still take the bit away.
    if (f.pathTracing && onlyMainHidden && sub.kind != 5 && (opaque || sub.pass == 2 || sub.pass == 3)) {
      mask |= kRayShadowMirror;
    }
    // For a caster with no name rule, hide mask 0 gives 0x01 + 0x02 + 0x20 = 0x23, hide mask 1
    // gives 0x22 and hide mask 2 gives 0x01. The name rules hold back only the mirror lights' bit.
    if (sub.castsShadow != 0) {
      if (inCamera) mask |= kRayShadowCamera;
      if ((hide & 2u) == 0) {
        mask |= kRayShadowMirror;
        if (nameRule == 0 || (nameRule == 2 && !BathSubmeshSkipped(rule.index, s))) mask |= kRayMirrorCaster;
      }
    }
    const std::uint8_t shadowBits = kRayShadowCamera | kRayShadowMirror;
    // The exclusions clear the camera and mirror shadow bits and leave the mirror lights' bit
    // alone: 0x23 becomes 0x20. With both skin switches set, skinned and unskinned submeshes alike
    // lose the two bits.
    if (shadowExcluded) mask &= static_cast<std::uint8_t>(~shadowBits);
    if (s.skinOnly && sub.skinned == 0) mask &= static_cast<std::uint8_t>(~shadowBits);
    if (s.noSkin && sub.skinned != 0) mask &= static_cast<std::uint8_t>(~shadowBits);

    if (reflections) {
      // A surface gets at most one of the two reflection bits. Layers take theirs even when hidden
      // from the camera alone, while the plain reflection bit needs the surface to be in the
      // camera view. With reflectLayersOpaque, a layer is treated like any other seen surface.
      if (layer && !s.reflectLayersOpaque && (seen || onlyMainHidden)) {
        mask |= kRayReflectLayer;
      } else if (seen) {
        mask |= kRayReflect;
      }
    }

    // Occluders: the Full tier's and path tracing's light occluders, or the
    // contact-shadow casters.
    if (anyFull || f.pathTracing) {
      // Kind 1 gets in only as a glow caster, and kinds 2 and 4 not at all. The other kinds need
      // to cast a shadow unless they are opaque.
      const bool eligible =
          opaque || ((sub.kind == 0 || sub.kind == 3 || sub.kind >= 5) && sub.castsShadow != 0) || rule.glow;
      if (eligible && inCamera) {
        rule.goesOn = true;
        rule.occluder = true;
        // The occlusion bit is settled here, before the light test, so a draw that fails that test
        // stays visible to ambient occlusion rays.
        if (opaque && occlusionRays) mask |= kRayOcclusion;
      }
    } else if (opaque && inCamera) {
      if (f.ambientOcclusion) mask |= kRayOcclusion;
      // With contact shadows alone the light test still runs, but occluder stays false. It can
      // then grant only the contact bit, and a small draw around a light gets none.
      rule.goesOn = f.contactShadows;
    }
    rule.contact = opaque && inCamera && f.contactShadows;
    rule.mask = mask;
  };
  for (const GatheredDraw& d : draws) {
    if (d.mesh == nullptr || d.submesh == nullptr) continue;
    // On a change of mesh the name lookups are redone and the kept rule is dropped. Meshes that
    // alternate in the draw list still give right results but repeat the string searches.
    if (d.mesh != ruleMesh) {
      ruleMesh = d.mesh;
      nameRule = MirrorCasterNameRule(d.mesh->name, s);
      shadowExcluded = s.shadowExcludeSet && Contains(d.mesh->name, s.shadowExclude);
      occluderExcluded = s.occluderExcludeSet && Contains(d.mesh->name, s.occluderExclude);
      rule.submesh = nullptr;  // the name rules feed the submesh rule
    }
    const SubMesh& sub = *d.submesh;
    const std::uint8_t hide = d.hideMask;
    // A skinned submesh whose draw has no palette (offset -1) counts as unskinned here: it is kept
    // when skinned draws are switched off, and it uses the draw's own matrix.
    const bool skinnedDraw = sub.skinned != 0 && d.paletteOffset != -1;
    if (rule.submesh != d.submesh || rule.hide != hide || rule.skinnedDraw != skinnedDraw) {
      makeRule(d, hide, skinnedDraw);
    }
    if (rule.skip) continue;
    const std::uint32_t index = rule.index;
    std::uint8_t mask = rule.mask;
    bool fitting = false;
    if (rule.goesOn) {
      const bool occluder = rule.occluder;
      bool goesOn = true;
      // A small draw practically touching a light is taken as enclosing it. With radius 0.2 the
      // light must be closer than 0.22 to the centre. As a plain occluder such a draw would stand
      // in the way of that light's own rays.
      const bool encloses = d.radius < 0.5f && NearLight(d, lights, 0.02f);
      if (f.pathTracing) {
        // Path tracing uses a wider margin for fittings: radius 0.2 and a light 0.45 from the
        // centre qualifies, as 0.45 is below 0.5. Every enclosing draw falls within it, so the
        // exclusion below for enclosing draws takes effect only when pathFitting is off. Nonzero
        // draw flags make a fitting of any size. Kind 3 gets no occluder bit here, whatever its
        // distance.
        fitting = s.pathFitting && occluder && (d.flags != 0 || (d.radius < 0.5f && NearLight(d, lights, 0.3f)));
        goesOn = !(sub.kind == 3 || (encloses && !fitting));
      } else {
        // Outside path tracing, fittings exist only with full shadows. With just bounce or glossy
        // on, a draw that encloses a light is left out of the occluders instead.
        fitting = f.fullShadows && occluder && (d.flags != 0 || encloses);
        goesOn = !(encloses && !fitting);
      }
      // Glow casters block light only as fittings; any other glow surface would otherwise become
      // an ordinary occluder.
      if (rule.glow && !fitting) goesOn = false;
      if (goesOn) {
        if (occluder) mask |= kRayOccluder;
        if (rule.contact) mask |= kRayContact;
      }
    }
    // Comes after the light test because that is where the bit is set. The contact bit is kept,
    // and a fitting that loses its occluder bit here also loses its override and shader value
    // below.
    if (occluderExcluded) mask &= static_cast<std::uint8_t>(~kRayOccluder);
    if (mask == 0) continue;

    // Going through 32 unsigned bits turns a material of -1 into 4294967295, which fails the count
    // check below, so no table entry is read and the non-opaque flag becomes 0.
    const auto material = static_cast<std::size_t>(static_cast<std::uint32_t>(d.material));
    const std::uint8_t isFitting = (mask & kRayOccluder) != 0 && fitting ? 1 : 0;
    // Every field named: a record added here never carries a stale value.
    // (Brace-initialised: clang 14 has no aggregate initialisation from a
    // parenthesised list, so emplace_back cannot build the record in place.)
    // A skinned instance's structure is built from vertices its palette has
    // already placed in the world (the palettes are world-space, as the
    // raster passes skin): its own transform is the identity, or the draw's
    // matrix would place it a second time.
    const bool skinnedInWorld = sub.skinned != 0 && d.paletteOffset != -1;
    out.push_back(RtInstance{
        .mesh = d.mesh,
        .submesh = index,
        .transform = skinnedInWorld ? glm::mat4(1.0f) : d.world,
        .material = static_cast<std::uint32_t>(d.material),
        .skin = sub.skinned != 0 ? d.paletteOffset : -1,
        .mask = mask,
        .nonOpaqueMaterial = static_cast<std::uint8_t>(
            materials != nullptr && material < materialCount ? (materials[material].flags & 1u) : 0u),
        .doubleSided = static_cast<std::uint8_t>(sub.castsShadow != 0 ? sub.doubleSidedShadow : sub.doubleSided),
        // A light fitting among the light occluders: non-opaque, and its
        // flags word travels to the shaders.
        .nonOpaqueOverride = isFitting,
        .shaderValue = isFitting != 0 ? d.flags : 0u,
        // Hidden in the mirror view.
        .shaderFlag = static_cast<std::uint8_t>((hide & 2u) != 0 ? 1 : 0),
        .ownLight = PackRtOwnLight(d.emissive),
        .pad = {},
        .tint = {d.tint.x, d.tint.y, d.tint.z},
    });
  }
}

namespace {

// Groups the ray tracer takes: world-space ones drawn premultiplied (0) or
// additive (1).
bool TracedGroup(const vfx::QuadGroup& group) { return group.space == vfx::kSpaceWorld && group.blendMode <= 1; }

}  // namespace

// Sizes both lists for the largest possible result, fills them through raw pointers and cuts them
// at the end. The return value counts quads, not triangles: a quad flagged as a triangle gives one
// triangle, the others two.
std::uint32_t BuildRtEffectGeometry(const vfx::RenderList& list, float exposureScale, const RtListSettings& s,
                                    std::vector<RtEffectVertex>& vertices, std::vector<std::uint32_t>& indices) {
  // Room for every quad the groups can give (groups may share quads),
  // written through pointers and cut to what was taken at the end. The lists
  // keep last frame's size, so only storage past it is filled by the resize.
  std::size_t most = 0;
  for (const vfx::QuadGroup& group : list.groups) {
    if (!TracedGroup(group)) continue;
    // Without this test a group starting past the end of the quad list would wrap the unsigned
    // subtraction and ask for a huge amount of storage.
    if (group.firstQuad < list.quads.size()) {
      most += std::min<std::size_t>(group.quadCount, list.quads.size() - group.firstQuad);
    }
  }
  most = std::min<std::size_t>(most, kMaxRtEffectQuads);
  if (vertices.size() < 4 * most) vertices.resize(4 * most);
  if (indices.size() < 6 * most) indices.resize(6 * most);
  RtEffectVertex* const vertexBase = vertices.data();
  RtEffectVertex* v = vertexBase;
  std::uint32_t* ix = indices.data();
  // The floor keeps the logarithm and the division finite for a zero or negative scale. A scale of
  // 0.25 gives level 2 and inverse 4.
  const float exposure = std::max(1e-12f, exposureScale);
  const float level = -std::log2(exposure);
  const float inverseExposure = 1.0f / exposure;
  // The area rule compares squared lengths (a negative minimum keeps all).
  const float minArea2 = s.effectMinArea > 0.0f ? s.effectMinArea * s.effectMinArea : -1.0f;
  std::uint32_t taken = 0;
  for (const vfx::QuadGroup& group : list.groups) {
    if (taken >= kMaxRtEffectQuads) break;
    if (!TracedGroup(group)) continue;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{group.firstQuad} + group.quadCount, list.quads.size());
    // Only premultiplied groups have a minimum alpha. Additive ones can be faint in alpha and
    // still add light, so they need just an alpha above zero.
    const float minAlpha = group.blendMode == 0 ? s.effectMinAlpha : -std::numeric_limits<float>::infinity();
    const std::uint32_t groupBits = 2u + (group.blendMode == 1 ? 1u : 0u);
    for (std::uint64_t q = group.firstQuad; q < end; ++q) {
      if (taken >= kMaxRtEffectQuads) break;
      const vfx::Quad& quad = list.quads[q];
      const glm::vec3 c0(quad.corners[0]);
      // The cross product's length is the area spanned by the two edges from corner 0: a quad's
      // full area if it is a parallelogram, or twice the area of a triangle. The default minimum
      // of 2.5e-5 is that of a square with sides of 0.005.
      const glm::vec3 edge = glm::cross(glm::vec3(quad.corners[1]) - c0, glm::vec3(quad.corners[2]) - c0);
      const float alpha = quad.colour.w;
      // Written as a negated comparison so that a NaN alpha is rejected too. Skipped quads do not
      // count towards the limit.
      if ((quad.flags & vfx::kQuadNotTraced) != 0 || quad.texture == vfx::kNoTexture || !(alpha > 0.0f) ||
          alpha < minAlpha || glm::dot(edge, edge) < minArea2) {
        continue;
      }
      const bool triangle = (quad.flags & vfx::kQuadTriangle) != 0;
      glm::vec3 colour(quad.colour);
      if ((quad.flags & vfx::kQuadLit) != 0) {
        const glm::vec3 centre =
            glm::vec3(quad.corners[0] + quad.corners[1] + quad.corners[2] + quad.corners[3]) * 0.25f;
        glm::vec3 sum(0.0f);
        for (int l = 0; l < 3; ++l) {
          const glm::vec3 lightColour(quad.lightColours[l]);
          if (glm::dot(lightColour, lightColour) < 1e-12f) continue;
          // 1/d^2 fading to nothing at the light's reach (w: 1 / reach^4).
          const float d = std::max(0.01f, glm::distance(centre, glm::vec3(quad.lights[l])));
          // With a reach of 2, w is 0.0625: at distance 1 the weight is 1 - 0.0625 = 0.9375, and
          // at distance 2 it is 0.25 - 0.25 = 0. Beyond the reach the difference turns negative,
          // and the outer max stops the light from darkening the quad. The 0.01 distance floor
          // caps the weight at about 10000.
          const float weight = std::max(0.0f, 1.0f / (d * d) - d * d * quad.lights[l].w);
          sum += lightColour * weight;
        }
        colour *= quad.ambient + quad.pointRate * sum;
      }
      // Dividing by the exposure cancels an exposure applied to the traced result later, so the
      // quad keeps its authored brightness. Flagged quads keep their colour as it is.
      if ((quad.flags & vfx::kQuadNoExposure) == 0) colour *= inverseExposure;
      // For level 2 with a range of 0 to 4, t is 0.5, and end values 1 and 3 scale the colour by
      // 2. The small floor on the range width avoids a division by zero when both ends are equal.
      if ((quad.flags & vfx::kQuadExposureFade) != 0) {
        // Dynamic luminance: material a..b is the exposure range, e its two ends.
        const float t = std::clamp((level - quad.materialA) / std::max(1e-4f, quad.materialB - quad.materialA),
                                   0.0f, 1.0f);
        const float a = std::max(0.0f, quad.materialE.x);
        const float b = std::max(0.0f, quad.materialE.y);
        colour *= a + (b - a) * t;
      }
      // With a minimum area of zero or less, quads without area can get this far. The tiny z
      // offset gives them the normal (0, 0, 1), where normalising a zero vector would give NaN.
      const glm::vec3 normal = glm::normalize(edge + glm::vec3(0.0f, 0.0f, 1e-9f));
      // The parts are added, not combined with OR: unlit is 2, or 3 when additive, and lit raises
      // that to 4 or 5. An OR with 2 would change nothing, since that bit is already set. The
      // vertex flag adds 8, so a lit additive quad with it gives 13.
      const std::uint32_t packed = groupBits + ((quad.flags & vfx::kQuadVertexFlag) != 0 ? 8u : 0u) +
                                   ((quad.flags & vfx::kQuadLit) != 0 ? 2u : 0u);
      // Taken from the write position because triangles use three vertices and quads four, so the
      // quad count times four would be wrong after the first triangle.
      const auto first = static_cast<std::uint32_t>(v - vertexBase);
      const int corners = triangle ? 3 : 4;
      const std::uint32_t texture = quad.texture;
      for (int j = 0; j < corners; ++j, ++v) {
        const glm::vec4& p = quad.corners[j];
        // A triangle has one coordinate per corner. A quad stores just two opposite ones: bit 0 of
        // the corner number picks u and bit 1 picks v, so corner 1 is (u1, v0) and corner 2 is
        // (u0, v1).
        const glm::vec2 uv = triangle ? quad.uv[j]
                                      : glm::vec2((j & 1) != 0 ? quad.uv[1].x : quad.uv[0].x,
                                                  (j & 2) != 0 ? quad.uv[1].y : quad.uv[0].y);
        v->position = {p.x, p.y, p.z};
        v->normal = {normal.x, normal.y, normal.z};
        v->tangent = {1.0f, 0.0f, 0.0f, 1.0f};
        v->uv = {uv.x, uv.y};
        v->texture = texture;
        v->flags = packed;
        v->colour = {colour.x, colour.y, colour.z};
        v->alpha = alpha;
        v->zero = {};
      }
      // Corners run row by row, so 1 and 2 form the shared diagonal. With first at 4 the triangles
      // are 4, 6, 5 and 5, 6, 7, both wound the same way.
      ix[0] = first;
      ix[1] = first + 2;
      ix[2] = first + 1;
      if (triangle) {
        ix += 3;
      } else {
        ix[3] = first + 1;
        ix[4] = first + 2;
        ix[5] = first + 3;
        ix += 6;
      }
      ++taken;
    }
  }
  // Cuts off what an earlier frame or the generous estimate left behind the last write. If no quad
  // was taken, both lists end up empty.
  vertices.resize(static_cast<std::size_t>(v - vertexBase));
  indices.resize(static_cast<std::size_t>(ix - indices.data()));
  return taken;
}

// Called when the slot has no usable structure. The two fields of rtFrame that record what has
// already run are left as they are.
void SceneRenderer::DropRayTracedFeatures() {
  // Every ray-tracing flag of the frame, the upscaler's denoising included:
  // its guide pass traces the slot's structure as well.
  rtFlags = RtFrameFlags{};
  rtFrame.pathDenoising = false;
  rtShadows = false;
  rtReflections = false;
  pathTracing = false;
  rtFrame.contactShadows = false;
  rtFrame.ambientOcclusion = false;
  rtFrame.fullShadows = false;
  rtFrame.fullBounce = false;
  rtFrame.fullGlossy = false;
}

void SceneRenderer::BuildRayTracingEffects() {
  rt_.effectQuads = 0;
  const RtListSettings& s = GetRtListSettings();
  const vfx::RenderList* list =
      s.effects && (rtReflections || rtFrame.fullGlossy || pathTracing) ? effectList : nullptr;
  // Emptying the lists matters because the caller hands them to the ray tracer either way; last
  // frame's quads would otherwise be passed on again.
  if (list == nullptr) {
    rt_.effectVertices.clear();
    rt_.effectIndices.clear();
    return;
  }
  // The geometry builder overwrites the lists in place.
  rt_.effectQuads = BuildRtEffectGeometry(*list, frameExposure_, s, rt_.effectVertices, rt_.effectIndices);
  // The check for vertices keeps the starting extremes of the bounds out of the log.
  if (s.log && frameCounter % 120 == 0 && !rt_.effectVertices.empty()) {
    glm::vec3 lo(std::numeric_limits<float>::max());
    glm::vec3 hi(std::numeric_limits<float>::lowest());
    for (const RtEffectVertex& v : rt_.effectVertices) {
      const glm::vec3 p(v.position[0], v.position[1], v.position[2]);
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    LogInfo("ray tracing: frame {}: {} effect quads, {} triangles, bounds ({:.2f} {:.2f} {:.2f}) to ({:.2f} {:.2f} "
            "{:.2f})",
            frameCounter, rt_.effectQuads, rt_.effectIndices.size() / 3, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
  }
}

// Prepares one slot for tracing: instances first, then effect geometry, then the hand-over of both
// to the ray tracer. It reads the frame's feature flags and may clear them all at the end, so code
// that depends on those flags should look at them after this call.
void SceneRenderer::BuildRayTracingLists(gpu::CommandList& cmd) {
  if (rayTracing_ == nullptr) return;
  const std::uint32_t slot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  // The mask keeps the index within the two entries of these arrays. Without an output, slot 0 is
  // used.
  std::uint64_t& stamp = rt_.buildStamp[slot & 1u];
  std::uint64_t& render = rt_.buildRender[slot & 1u];
  // Built already by this Render on this slot.
  if (stamp == frameCounter && render == renderedFrames) {
    // A repeated call builds nothing but still checks the slot, so features switched on again
    // since the first call are dropped if there is nothing to trace.
    if (!rayTracing_->IsReady(slot)) DropRayTracedFeatures();
    return;
  }
  // Both stamps are set before the build, so a build that fails is not tried again within the same
  // render.
  stamp = frameCounter;
  render = renderedFrames;

  const RtListSettings& s = GetRtListSettings();
  RtListFeatures f;
  f.pathTracing = pathTracing;
  f.reflections = rtReflections;
  f.ambientOcclusion = rtFrame.ambientOcclusion;
  f.contactShadows = rtFrame.contactShadows;
  f.fullShadows = rtFrame.fullShadows;
  f.fullBounce = rtFrame.fullBounce;
  f.fullGlossy = rtFrame.fullGlossy;
  // Only lights that also have an entry in shadowViewBytes_ are considered; the shorter of the two
  // lists sets the count.
  const std::size_t culled = std::min(culledLights_.lights.size(), shadowViewBytes_.size());
  const std::span<const SceneLight* const> lights(culledLights_.lights.data(), culled);
  const MaterialRecord* materials = textures_ != nullptr ? textures_->Materials().data() : nullptr;
  const std::size_t materialCount = textures_ != nullptr ? textures_->Materials().size() : 0;
  const std::vector<GatheredDraw>& draws = drawList_.Draws();
  BuildRtInstances(draws, lights, materials, materialCount, f, s, rt_.instances);

  // Lists draws within 0.6 of a light, every 120 frames. The fitting value printed is the 0.02
  // enclosing test alone; it takes no account of draw flags, the path tracing margin or the
  // switches.
  if (s.fittingLog && frameCounter % 120 == 0) {
    for (const SceneLight* light : lights) {
      for (const GatheredDraw& d : draws) {
        if (d.mesh == nullptr || d.submesh == nullptr || !(d.radius < 1.0f)) continue;
        const float distance = glm::distance(light->position, d.centre);
        if (!(distance < d.radius + 0.6f)) continue;
        const auto material = static_cast<std::size_t>(static_cast<std::uint32_t>(d.material));
        const std::uint32_t flags = material < materialCount ? materials[material].flags : 0;
        LogInfo("ray tracing: light {} ({:.2f} {:.2f} {:.2f}) near {}#{} radius {:.2f} centre ({:.2f} {:.2f} {:.2f}) "
                "shadow {} kind {} material flags {:#x} fitting {}",
                light->name.empty() ? std::string("(effect)") : light->name, light->position.x, light->position.y,
                light->position.z, d.mesh->name, d.submesh - d.mesh->submeshes.data(), d.radius, d.centre.x,
                d.centre.y, d.centre.z, d.submesh->castsShadow != 0, d.submesh->kind, flags,
                d.radius < 0.5f && distance < d.radius + 0.02f);
      }
    }
  }

  // Must run before SetFrameLists, which is given the very vectors this fills or empties.
  BuildRayTracingEffects();
  rayTracing_->SetFrameLists(rt_.effectVertices, rt_.effectIndices, pathTracing ? kRayContact : kRayReflectLayer);
  BindSceneSets(cmd, 1);
  rt_.buildFrame[slot & 1u] = output_ != nullptr ? output_->frameCount : 0;
  // A failed build alone does not end ray tracing for the frame: the features are dropped only if
  // the slot is not ready either.
  if (!rayTracing_->Build(cmd, slot, rt_.instances) && !rayTracing_->IsReady(slot)) DropRayTracedFeatures();

  if (s.log) {
    const RtStats& stats = *rayTracing_->Stats();
    std::string skinned;
    for (const RtInstance& r : rt_.instances) {
      if (r.skin != -1) skinned += fmt::format(" {}#{}(mask {})", r.mesh->name, r.submesh, r.mask);
    }
    LogInfo("ray tracing: frame {}: {} instances, {} skinned ({} vertices), {} effect triangles, {} structures built, "
            "{} static BLAS so far;{}",
            frameCounter, stats.instances, stats.skinnedStructures, stats.skinnedVertices, stats.effectTriangles,
            stats.structuresBuilt, stats.staticStructures, skinned);
  }
}

}  // namespace hv
