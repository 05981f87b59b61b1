// The view preparation of the effect runtime: every live particle of every
// shape node becomes a quad (a triangle per model triangle) with its
// material terms and block lights, one group per node, sorted back to front
// where the node asks; light shapes become lights.
//
// Depths are checked before they are sorted: a degenerate transform or a
// NaN value gives a quad that is dropped, never a NaN handed to the sort.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>

#include "core/math/transform_blend.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/lens_flare_eval.h"
#include "render/effects/value_graph.h"

namespace hv::vfx {

namespace {

// The clear texture the pass hands out while a texture is still decoding.
constexpr std::uint32_t kClearTextureSlot = 6;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Truncates to a whole 8-bit step and keeps the low byte, so values outside 0 to 1 wrap instead of
// clamping. For example 1.5 gives 382, then 126, and returns about 0.494; -0.1 gives -25, then
// 231, and returns about 0.906.
float WrapUnorm8(float x) {
  const float t = x * 255.0f;
  // The negated comparison also catches NaN, and the bound keeps the value inside the int32 range,
  // where the cast below is defined.
  if (!(std::fabs(t) < 2e9f)) return 0.0f;
  // The cast goes through a signed integer because converting a negative float straight to
  // unsigned is undefined, while signed to unsigned wraps by rule.
  return static_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(t)) & 0xFFu) / 255.0f;
}

// Moves the point along the line from the eye: a point 10 units away with offset -2 ends 8 units
// away. A point practically at the eye has no direction to move in and is returned unchanged,
// which also avoids dividing by zero.
glm::vec3 WithCameraOffset(const glm::vec3& p, const glm::vec3& eye, float offset) {
  if (offset == 0.0f) return p;
  const glm::vec3 d = p - eye;
  const float len = glm::length(d);
  return len > 1e-5f ? p + d / len * offset : p;
}

// Flipbook image k of a width x height sheet: top-left and bottom-right.
void FlipbookImage(std::uint64_t k, std::uint32_t width, std::uint32_t height, glm::vec2& from, glm::vec2& to) {
  const float du = 1.0f / static_cast<float>(width);
  const float dv = 1.0f / static_cast<float>(height);
  // Images run row by row. In a 4 x 2 sheet image 5 is column 1, row 1, so it spans (0.25, 0.5) to
  // (0.5, 1). Both sizes must be nonzero, which PrepareQuads sees to before calling.
  from = glm::vec2(static_cast<float>(k % width) * du, static_cast<float>(k / width) * dv);
  to = from + glm::vec2(du, dv);
}

// Gathers the flags that hold for the whole node. PrepareQuads adds kQuadTriangle and kQuadLit
// later, on single quads.
std::uint32_t BaseFlags(const ShapeDef& s) {
  std::uint32_t f = 0;
  // The factor must be positive here because PrepareQuads divides by it whenever kQuadSoft is set.
  if (s.softBlend != 0 && s.softBlendFactor > 0.0f) f |= kQuadSoft;
  switch (s.materialKind) {
    case kMaterialPlain:
      if (s.kind != kShapeSprite2D) f |= kQuadNoExposure;
      break;
    case kMaterialDynamicLuminance:
      f |= kQuadExposureFade;
      break;
    case kMaterialLightInfluence:
      f |= kQuadNoExposure;
      break;
    case kMaterialLiquid:
      f |= kQuadLiquid;
      if (s.liquidHnm != 0) f |= kQuadLiquidVariant;
      if (s.opaque != 0) f |= kQuadVertexFlag;
      break;
    case kMaterialScroll:
      f |= kQuadNoExposure | kQuadScroll;
      break;
    default:
      break;
  }
  if (s.kind == kShapeSprite2D) f |= kQuadScreen;
  if (s.textureAnimeBlend != 0) f |= kQuadFlipbook;
  return f;
}

// The material terms at bytes 128..191 that do not depend on the particle.
void NodeMaterial(const ShapeDef& s, const EmitterState& em, Quad& q) {
  const auto& lp = s.liquidParams;
  switch (s.materialKind) {
    case kMaterialDynamicLuminance:
      q.materialA = s.minExposure;
      q.materialB = s.maxExposure;
      q.materialE = glm::vec2(s.paramAB96FA51, s.paramFC08FF2F);
      break;
    case kMaterialLiquid:
      q.materialA = s.transparency;
      q.materialE = glm::vec2(lp[1], lp[2]);
      break;
    case kMaterialScroll: {
      q.materialA = s.scroll99EA2F62;
      q.materialB = s.scroll1F7E7CF7;
      q.materialE = glm::vec2(em.scrollU, em.scrollV);
      // Each angle swings around its A value by the B value times the sine of an emitter phase.
      // Index 1 feeds swingA and index 0 feeds swingB, so the pairs are crossed relative to their
      // order in the arrays.
      const float a = s.scrollAnglesA[1] + s.scrollAnglesB[1] * std::sin(em.rotationPhase1);
      const float b = s.scrollAnglesA[0] + s.scrollAnglesB[0] * std::sin(em.rotationPhase0);
      q.swingBSin = std::sin(b);
      q.swingBCos = std::cos(b);
      q.swingASin = std::sin(a);
      q.swingACos = std::cos(a);
      break;
    }
    default:
      break;
  }
  // The same quad fields carry different terms for each material. For liquid, materialB and
  // materialG are left alone here because PrepareQuads fills them per particle from the unlit
  // colour.
  if (s.materialKind == kMaterialScroll) {
    q.materialC = s.scroll332DD0CB * 0.5f;
    q.materialD = s.scrollEDA9BBFB * 0.5f;
    q.materialF = std::sin(s.scroll495EBA72);
    q.materialG = std::cos(s.scroll495EBA72);
  } else {
    q.materialC = lp[3];
    // Liquid that is not opaque gets twice the first parameter, so 0.3 is passed as 0.6; other
    // materials outside scroll pass it unchanged.
    q.materialD = s.materialKind == kMaterialLiquid && s.opaque == 0 ? 2.0f * lp[0] : lp[0];
    q.materialF = s.roughness;
  }
}

}  // namespace

glm::vec4 WrapUnorm8(const glm::vec4& x) {
  return glm::vec4(WrapUnorm8(x.x), WrapUnorm8(x.y), WrapUnorm8(x.z), WrapUnorm8(x.w));
}

// The matrices apply from right to left: a point turns about x first, then y, then z. Angles are
// in radians.
glm::mat4 EulerMatrixZYX(const glm::vec3& a) {
  return glm::rotate(glm::mat4(1.0f), a.z, glm::vec3(0.0f, 0.0f, 1.0f)) *
         glm::rotate(glm::mat4(1.0f), a.y, glm::vec3(0.0f, 1.0f, 0.0f)) *
         glm::rotate(glm::mat4(1.0f), a.x, glm::vec3(1.0f, 0.0f, 0.0f));
}

// Turns about one axis only, as far as that allows, so that local +z (axes 1 and 2) or local -y
// (axis 3) points towards v. With axis 2 and v = (1, 0, 0) the angle is 90 degrees and +z lands on
// +x. The length of v does not matter, and other axis values give the identity.
glm::mat3 AxisFacingMatrix(std::int32_t axis, const glm::vec3& v) {
  const glm::mat4 one(1.0f);
  switch (axis) {
    case 1:
      return glm::mat3(glm::rotate(one, std::atan2(-v.y, v.z), glm::vec3(1.0f, 0.0f, 0.0f)));
    case 2:
      return glm::mat3(glm::rotate(one, std::atan2(v.x, v.z), glm::vec3(0.0f, 1.0f, 0.0f)));
    case 3:
      return glm::mat3(glm::rotate(one, std::atan2(v.x, -v.y), glm::vec3(0.0f, 0.0f, 1.0f)));
    default:
      return glm::mat3(1.0f);
  }
}

// Builds the box around the corners of scratch quads first up to, but not including, end and asks
// for its lighting by centre and half size. It calls lightBlockQuery without a test, so callers
// must come from the blockLit path, which checks it.
LightBlock EffectRuntime::RequestLightBlock(std::uint64_t first, std::uint64_t end) const {
  glm::vec3 lo(1e30f);
  glm::vec3 hi(-1e30f);
  end = std::min<std::uint64_t>(end, scratchQuads_.size());
  for (std::uint64_t i = first; i < end; ++i) {
    for (const glm::vec4& c : scratchQuads_[i].quad.corners) {
      lo = glm::min(lo, glm::vec3(c));
      hi = glm::max(hi, glm::vec3(c));
    }
  }
  return lightBlockQuery((hi + lo) * 0.5f, (hi - lo) * 0.5f);
}

// Sends a node down one of two paths: light shapes can add only to lights, other shapes only to
// list. PrepareInstances relies on this split to run the light nodes in a pass of their own.
void EffectRuntime::PrepareNode(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                                const EmitterState& emitter, const EffectView& view, const TextureLookup& textures,
                                const CubeLookup& cubes, const LightingSampler& sampler, RenderList& list,
                                std::vector<LightOut>& lights) {
  if (inst.def == nullptr) return;
  if (shape.kind == kShapeSpotLight || shape.kind == kShapePointLight) {
    PrepareLights(inst, blended, shape, emitter, view, textures, lights);
    return;
  }
  PrepareQuads(inst, blended, shape, emitter, view, textures, cubes, sampler, list);
}

void EffectRuntime::PrepareQuads(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                                 const EmitterState& em, const EffectView& view, const TextureLookup& textures,
                                 const CubeLookup& cubes, const LightingSampler& sampler, RenderList& list) {
  // 1. Early exits.
  if (em.particles.empty()) return;
  const ModelMesh* mesh = nullptr;
  if (shape.kind == kShapeModelPrimitive) {
    const auto it = models_.find(shape.modelFile);
    // A model that is absent, cached as null or without indices ends the node here, before any
    // group is made.
    if (it == models_.end() || it->second == nullptr || it->second->indices.empty()) return;
    mesh = it->second.get();
  }
  const std::uint32_t texture = textures ? textures(shape.textureFile) : 0;
  // While the texture is still decoding these nodes are left out entirely; other nodes go on with
  // the clear texture. The test needs a real lookup, since the slot number means nothing without
  // one.
  if (textures && texture == kClearTextureSlot && (shape.blendMode == 5 || shape.liquidHnm != 0)) return;

  // 2. Node setup.
  const EffectDef& def = *inst.def;
  const std::uint8_t material = shape.materialKind;
  Quad base;
  base.texture = texture;
  base.flags = BaseFlags(shape);
  // Stored as a reciprocal, so a factor of 0.5 becomes 2. The flag guarantees a positive divisor.
  base.softFactor = (base.flags & kQuadSoft) != 0 ? 1.0f / shape.softBlendFactor : 0.0f;
  base.fadeNear = shape.cameraFadeInNear;
  base.fadeFar = shape.cameraFadeInFar;
  NodeMaterial(shape, em, base);
  if (material == kMaterialLiquid && shape.liquidParams[3] > 0.0f && cubes) {
    base.secondTexture = cubes(shape.liquidCubeMap);
  } else if (material == kMaterialScroll && !shape.scrollTexture.empty()) {
    base.secondTexture = textures ? textures(shape.scrollTexture) : 0;
  }

  const glm::vec3 eye = view.position;
  const glm::vec3 forward = view.forward;
  QuadGroup group;
  group.space = shape.kind == kShapeSprite2D ? kSpaceScreen : kSpaceWorld;
  group.blendMode = shape.blendMode;
  // Taken before any quad is added; the count is later the growth of the list since this point.
  // Nothing else may add quads to the list in between.
  group.firstQuad = static_cast<std::uint32_t>(list.quads.size());
  group.priority = static_cast<std::int32_t>(shape.priority);
  group.cullFace = shape.kind == kShapeModelPrimitive ? shape.cullFace : 0;
  // The distance of the node's origin along the view direction, less the offset: an origin 10
  // units ahead with sortOffset 3 counts as 7. The quads inside the group use their own depths.
  group.depth = glm::dot(glm::vec3(blended[3]) - eye, forward) - shape.sortOffset;
  // This must come before sorted is worked out, because that test reads the group's blend mode: a
  // node switched to mode 1 is not sorted. Tests on shape.blendMode still see the authored mode.
  if (survival && (Contains(def.name, "dstptlviw") || Contains(def.name, "dstcomviw"))) group.blendMode = 1;
  if (material == kMaterialLiquid) {
    group.liquid = shape.kind != kShapeSprite2D ? 1 : 0;
    group.liquidOpaque = shape.opaque;
  }

  scratchQuads_.clear();
  scratchClusters_.clear();
  // Only these two materials take block lights, and only when a query is installed. Without one,
  // light-influenced particles fall back to the sampler.
  const bool blockLit = (material == kMaterialLightInfluence || material == kMaterialLiquid) && lightBlockQuery;
  const bool sorted = (shape.sortMode != 0 || shape.param94390DB1 != 0) && group.blendMode == 0;
  // Nodes that are neither sorted nor block-lit write their quads straight
  // into the list: the scratch copy is only needed to reorder or relight.
  const bool direct = !sorted && !blockLit;
  if (!direct) scratchQuads_.reserve(em.particles.size());
  // The returned reference holds only until the next append, which may move the storage; the model
  // loop fills it at once. The depth is dropped on the direct path, where nothing is reordered.
  const auto append = [&](float depth, const Quad& quad) -> Quad& {
    if (direct) return list.quads.emplace_back(quad);
    return scratchQuads_.emplace_back(SortableQuad{depth, quad}).quad;
  };
  // The ambient term is sampled once, at the node's origin, and shared by its particles. It stays
  // white when there is no sampler.
  bool ambientTaken = false;
  glm::vec3 storedAmbient(1.0f);
  static const bool trace = EffectDebugTraceFromEnvironment();

  // When set, the position value is already in world space, and sprites and planes ignore the
  // instance transform's scale and rotation. Model triangles still use the transform's axes.
  const bool world = shape.firstSlotFollow != 0;

  // 3. Each particle.
  for (std::size_t i = 0; i < em.particles.size(); ++i) {
    ValueContext ctx = ParticleContext(def, inst, view, shape, em, i, blended);
    const glm::mat4& t = ctx.transform;

    const glm::vec3 value(EvaluatePort(ctx, shape, 0, glm::vec4(0.0f)));
    glm::vec3 p = world ? value : glm::vec3(t * glm::vec4(value, 1.0f));
    // Set before the remaining ports are evaluated, so their context carries this position, still
    // without the camera offset.
    ctx.particlePosition = p;
    const glm::vec4 size = EvaluatePort(ctx, shape, 1, glm::vec4(1.0f));
    const glm::vec4 rotation = EvaluatePort(ctx, shape, 2, glm::vec4(0.0f));
    const glm::vec4 rect = EvaluatePort(ctx, shape, 3, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    glm::vec4 colour = EvaluatePort(ctx, shape, 4, glm::vec4(1.0f));
    // Models wrap their colour to 8 bits, except that HDR output keeps red, green and blue above
    // 1, cuts negatives to 0 and wraps only alpha. Other shapes just clamp alpha and leave the
    // colour alone.
    if (shape.kind == kShapeModelPrimitive) {
      if (view.hdrOutput) {
        const float alpha = WrapUnorm8(colour).w;
        colour = glm::vec4(glm::max(glm::vec3(colour), glm::vec3(0.0f)), alpha);
      } else {
        colour = WrapUnorm8(colour);
      }
    } else {
      colour.w = std::clamp(colour.w, 0.0f, 1.0f);
    }
    // Written as a negation so that a NaN alpha is dropped too. Blend mode 5 keeps such particles.
    // Leaving here, before a light cluster is opened, means there is nothing to undo.
    if (!(colour.w > 0.0f) && shape.blendMode != 5) continue;

    Quad q = base;
    // Geometry.
    if (shape.kind <= kShapePlaneRot) p = WithCameraOffset(p, eye, shape.cameraZOffset);
    glm::vec3 x = view.right;
    glm::vec3 y = view.up;
    float sx = size.x;
    float sy = size.y;
    if (shape.kind == kShapeSprite || shape.kind == kShapeSpriteRot) {
      // Turns the sprite within the view plane: at 90 degrees its right axis becomes the camera's
      // up and its up axis the camera's left. The old right axis is kept because the second line
      // needs it after x has changed.
      if (shape.kind == kShapeSpriteRot && rotation.z != 0.0f) {
        const float c = std::cos(rotation.z);
        const float s = std::sin(rotation.z);
        const glm::vec3 x0 = x;
        x = x0 * c + y * s;
        y = y * c - x0 * s;
      }
      // A sprite takes only the scale from the transform, as the lengths of its first two axes;
      // its orientation stays with the camera.
      if (!world) {
        sx *= glm::length(glm::vec3(t[0]));
        sy *= glm::length(glm::vec3(t[1]));
      }
    } else if (shape.kind == kShapePlaneRot) {
      const glm::mat3 t3 = world ? glm::mat3(1.0f) : glm::mat3(t);
      glm::mat3 facing(1.0f);
      const float det = glm::determinant(t3);
      // Only an invertible frame can say where the camera is within it.
      if (shape.axisFix >= 1 && shape.axisFix <= 3 && std::fabs(det) > 1e-12f) {
        // The facing turn is applied inside the frame t3, so the direction to the eye is first
        // brought into that frame by the inverse.
        facing = AxisFacingMatrix(static_cast<std::int32_t>(shape.axisFix), glm::inverse(t3) * (eye - p));
      }
      // The particle's own rotation acts first, then the facing turn, then the transform. The axes
      // are not normalised, so they already carry the transform's scale and the sizes below must
      // not add it again.
      const glm::mat3 b = t3 * facing * glm::mat3(EulerMatrixZYX(glm::vec3(rotation)));
      x = b[0];
      y = b[1];
      sx = size.x * shape.baseSizeScale;
      sy = size.y * shape.baseSizeScale;
    }
    if (shape.kind <= kShapePlaneRot) {
      // The centre is a fraction measured from the left and top edges. With centerU 0.25 and width
      // 4 the quad runs from -1 to 3 around p; with centerV 0 it hangs entirely below p. The
      // corners go top-left, top-right, bottom-left, bottom-right.
      const float l = -shape.centerU * sx;
      const float r = (1.0f - shape.centerU) * sx;
      const float tp = shape.centerV * sy;
      const float bt = (shape.centerV - 1.0f) * sy;
      q.corners[0] = glm::vec4(p + l * x + tp * y, 1.0f);
      q.corners[1] = glm::vec4(p + r * x + tp * y, 1.0f);
      q.corners[2] = glm::vec4(p + l * x + bt * y, 1.0f);
      q.corners[3] = glm::vec4(p + r * x + bt * y, 1.0f);
    } else if (shape.kind == kShapeSprite2D) {
      // The two parameters are the extent that maps onto -1 to 1, held at 1 or more to avoid
      // dividing by zero. With an extent of 1280, a 128 wide sprite centred at 640 spans -0.1 to
      // 0.1.
      const float w = static_cast<float>(std::max(1u, shape.param32FF2253));
      const float h = static_cast<float>(std::max(1u, shape.param91365199));
      const float x0 = 2.0f * (p.x - shape.centerU * size.x) / w - 1.0f;
      const float x1 = 2.0f * (p.x + (1.0f - shape.centerU) * size.x) / w - 1.0f;
      const float y0 = 2.0f * (p.y - shape.centerV * size.y) / h - 1.0f;
      const float y1 = 2.0f * (p.y + (1.0f - shape.centerV) * size.y) / h - 1.0f;
      q.corners[0] = glm::vec4(x0, y0, 0.0f, 1.0f);
      q.corners[1] = glm::vec4(x1, y0, 0.0f, 1.0f);
      q.corners[2] = glm::vec4(x0, y1, 0.0f, 1.0f);
      q.corners[3] = glm::vec4(x1, y1, 0.0f, 1.0f);
    }

    // Texture coordinates.
    if (shape.textureAnimeBlend != 0) {
      const std::uint32_t width = std::max(1u, shape.textureAnimeBlendWidth);
      const std::uint32_t height = std::max(1u, shape.textureAnimeBlendHeight);
      // The product is taken in 64 bits because two 32-bit sides could overflow, and a count of
      // zero would break the remainder below.
      const std::uint64_t n = std::uint64_t{width} * height;
      // NaN becomes 0 and a huge position stays within uint32 before the cast.
      const float f = std::min(std::max(0.0f, ctx.age * shape.textureAnimeRate), 4294967040.0f);
      // In a 4 x 2 sheet position 9.25 shows image 1 blended with image 2 at 0.25. After the last
      // image, 7, the next one is 0.
      const std::uint64_t cur = static_cast<std::uint64_t>(static_cast<std::uint32_t>(f)) % n;
      const std::uint64_t next = cur + 1 == n ? 0 : cur + 1;
      FlipbookImage(cur, width, height, q.uv[0], q.uv[1]);
      FlipbookImage(next, width, height, q.uv[2], q.uv[3]);
      q.imageBlend = f - std::floor(f);
    } else {
      // The rectangle is an origin and a size, so (0.25, 0.5, 0.25, 0.5) ends at (0.5, 1). Both
      // image slots get the same area, as there is no second image to blend with.
      q.uv[0] = glm::vec2(rect.x, rect.y);
      q.uv[1] = glm::vec2(rect.x + rect.z, rect.y + rect.w);
      q.uv[2] = q.uv[0];
      q.uv[3] = q.uv[1];
    }

    // Lighting and material colour.
    glm::vec3 rgb(colour);
    // Liquid is sampled even when it is block-lit, since its colour still needs the ambient term;
    // light-influenced particles then take everything from the block.
    const bool lightsSampled = (material == kMaterialLightInfluence && !blockLit) || material == kMaterialLiquid;
    if (material == kMaterialLightInfluence && blockLit) {
      // The cluster starts empty at the next scratch quad and is closed once this particle's quads
      // are in. It keeps the unlit colour for step 4.
      scratchClusters_.push_back({scratchQuads_.size(), scratchQuads_.size(), rgb, p});
    } else if (lightsSampled) {
      LightingSample sample;
      sample.ambient = glm::vec3(1.0f);
      if (sampler) {
        if (!ambientTaken) {
          storedAmbient = sampler(glm::vec3(blended[3]), true).ambient;
          ambientTaken = true;
        }
        sample = sampler(p, false);
      }
      // Replaces the ambient of the particle's own sample, so ambient is even across the node
      // while directional and point light vary by position.
      sample.ambient = storedAmbient;
      const glm::vec3 c(colour);
      if (material == kMaterialLightInfluence) {
        rgb = c * (shape.ambientRate * sample.ambient + shape.directionalLightRate * sample.directional +
                   shape.pointLightRate * sample.point);
      } else {
        // With block lights the point lights are attached to the quad in step 4, so their share
        // here is zero to avoid counting them twice. Otherwise transparency 0.25 with rate 2 gives
        // 1.5.
        const float pointShare = blockLit ? 0.0f : (1.0f - shape.transparency) * shape.pointLightRate;
        rgb = c * (shape.ambientRate * sample.ambient + pointShare * sample.point);
        // The brightness of the unlit colour with the Rec. 709 weights; pure green gives 0.7152.
        // The unlit colour itself travels beside the lit one: red in the low 16 bits, green in the
        // high 16 bits, both as half floats, and blue in materialG.
        q.materialB = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
        q.unlitRedGreen = glm::packHalf1x16(c.x) | (std::uint32_t{glm::packHalf1x16(c.y)} << 16);
        q.materialG = c.z;
        if (blockLit) scratchClusters_.push_back({scratchQuads_.size(), scratchQuads_.size(), rgb, p});
      }
      if (i == 0 && trace) LogLitSample(def.name, p, sample, colour.w);
    } else if (material == kMaterialScroll) {
      rgb *= shape.luminance;
    }
    q.colour = glm::vec4(rgb, colour.w);

    // Depth and the quads; a quad without a finite depth cannot be ordered
    // and has no place on screen.
    const float depth = glm::dot(p - eye, forward);
    if (!std::isfinite(depth)) {
      if (blockLit && !scratchClusters_.empty() && scratchClusters_.back().first == scratchQuads_.size()) {
        scratchClusters_.pop_back();  // the cluster of this particle gets no quads
      }
      continue;
    }
    if (mesh != nullptr) {
      q.flags |= kQuadTriangle;
      // The fourth column is p rather than the transform's own translation, because p already
      // includes it where it applies. A vertex is scaled, then rotated, then taken through the
      // transform's axes.
      const glm::mat4 g = glm::mat4(t[0], t[1], t[2], glm::vec4(p, 1.0f)) * EulerMatrixZYX(glm::vec3(rotation)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(size));
      const std::size_t count = mesh->indices.size();
      // Swapping the second and third index reverses the winding: the first triangle then reads
      // indices 0, 2, 1.
      const std::size_t flip = shape.invertFace != 0 ? 1 : 0;
      const auto uvOf = [&](std::uint32_t v) {
        glm::vec2 uv = v < mesh->uvs.size() ? mesh->uvs[v] : glm::vec2(0.0f);
        if (shape.param7241DEDA != 0) uv = uv * glm::vec2(rect.z, rect.w) + glm::vec2(rect.x, rect.y);
        return uv;
      };
      // Only whole triples are used, so 7 indices give two triangles and the last index is
      // ignored.
      for (std::size_t k = 0; 3 * k + 2 < count; ++k) {
        const std::uint32_t a = mesh->indices[3 * k];
        const std::uint32_t b = mesh->indices[3 * k + 1 + flip];
        const std::uint32_t c = mesh->indices[3 * k + 2 - flip];
        const std::size_t vertices = mesh->positions.size();
        if (a >= vertices || b >= vertices || c >= vertices) continue;  // damaged model: skip the triangle
        // For models the camera offset is applied to each vertex, not to the particle's centre as
        // for sprites and planes.
        const auto corner = [&](std::uint32_t v) {
          const glm::vec3 at(g * glm::vec4(mesh->positions[v], 1.0f));
          return glm::vec4(WithCameraOffset(at, eye, shape.cameraZOffset), 1.0f);
        };
        // Every triangle takes the particle's depth, so sorting keeps a model's triangles together
        // in mesh order unless another particle has exactly the same depth.
        Quad& out = append(depth, q);
        out.corners[0] = corner(a);
        out.corners[1] = corner(c);
        out.corners[2] = corner(b);
        // Repeating the third corner collapses the second half of the quad, leaving one triangle;
        // the texture coordinates follow the same pattern.
        out.corners[3] = out.corners[2];
        out.uv[0] = uvOf(a);
        out.uv[1] = uvOf(c);
        out.uv[2] = uvOf(b);
        out.uv[3] = out.uv[2];
      }
    } else {
      append(depth, q);
    }
    if (blockLit && !scratchClusters_.empty()) scratchClusters_.back().end = scratchQuads_.size();
  }

  // 4. Light blocks.
  if (blockLit && !scratchQuads_.empty() && !scratchClusters_.empty()) {
    LightBlock nodeBlock;
    // By default one block covers all the clusters, from the first quad to the last. With
    // param94390DB1 set each particle asks for its own block instead, at the cost of one query per
    // cluster.
    if (shape.param94390DB1 == 0) {
      nodeBlock = RequestLightBlock(scratchClusters_.front().first, scratchClusters_.back().end);
    }
    // The mode doubles as the light limit: 0 counts as 1 and anything above 3 as 3.
    const std::uint32_t most = std::min<std::uint32_t>(std::clamp(shape.lightInfluenceMode, 1u, 3u), 3u);
    for (std::size_t ci = 0; ci < scratchClusters_.size(); ++ci) {
      const LightCluster& cluster = scratchClusters_[ci];
      const LightBlock block =
          shape.param94390DB1 != 0 ? RequestLightBlock(cluster.first, cluster.end) : nodeBlock;
      if (ci < 4 && trace) LogLightBlock(def.name, cluster.position, block);
      const std::uint32_t count = std::min<std::uint32_t>(block.lightCount, 3u);
      const std::uint64_t end = std::min<std::uint64_t>(cluster.end, scratchQuads_.size());
      for (std::uint64_t k = cluster.first; k < end; ++k) {
        Quad& q = scratchQuads_[k].quad;
        q.pointRate = shape.pointLightRate;
        if (material == kMaterialLightInfluence) {
          q.colour = glm::vec4(cluster.baseColour, q.colour.w);
          q.flags |= kQuadLit;
          // Directional light has no slot of its own on the quad, so it is folded into the ambient
          // term.
          q.ambient = shape.ambientRate * block.ambient + shape.directionalLightRate * block.directional;
          for (std::uint32_t l = 0; l < std::min(most, count); ++l) {
            q.lights[l] = glm::vec4(block.lightPosition[l], block.lightInvReach4[l]);
            q.lightColours[l] = glm::vec4(block.lightColour[l], block.lightSoftening[l]);
          }
        } else {
          // Liquid already has ambient in its colour, so the quad's term is zero. It takes at most
          // two lights and no softening.
          q.ambient = glm::vec3(0.0f);
          for (std::uint32_t l = 0; l < std::min(2u, count); ++l) {
            q.lights[l] = glm::vec4(block.lightPosition[l], block.lightInvReach4[l]);
            q.lightColours[l] = glm::vec4(block.lightColour[l], 0.0f);
          }
        }
      }
    }
  }

  // 5. Sorting, far to near, on (depth, index) keys: every depth is finite,
  // and equal depths keep their order.
  // 6. The quads in order (a block-lit node that is not sorted keeps its own).
  if (sorted) {
    // Small keys are sorted instead of whole quads. std::sort does not keep equal items in order,
    // so the index breaks ties: depths 5, 9, 5 come out as quads 1, 0, 2.
    sortKeys_.clear();
    for (std::size_t k = 0; k < scratchQuads_.size(); ++k) {
      sortKeys_.emplace_back(scratchQuads_[k].depth, static_cast<std::uint32_t>(k));
    }
    std::sort(sortKeys_.begin(), sortKeys_.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& key : sortKeys_) list.quads.push_back(scratchQuads_[key.second].quad);
  } else if (!direct) {
    for (const SortableQuad& sq : scratchQuads_) list.quads.push_back(sq.quad);
  }

  // 7-8. The smoke rule and the group.
  group.quadCount = static_cast<std::uint32_t>(list.quads.size() - group.firstQuad);
  // Runs over this group's quads only, after they are all in the list, and leaves alpha as it was.
  // A scale of 1 would change nothing and is skipped.
  if (smokeScale != 1.0f && Contains(def.name, "_smk")) {
    for (std::size_t k = group.firstQuad; k < list.quads.size(); ++k) {
      Quad& q = list.quads[k];
      q.colour = glm::vec4(glm::vec3(q.colour) * smokeScale, q.colour.w);
    }
  }
  // A node that got past the early exits adds its group even when all its particles were dropped,
  // with a quadCount of 0.
  list.groups.push_back(group);
}

// Walks the instances twice: light shapes first, then quads and lens flares. That way lightsHook
// receives the complete set of lights before the first quad is prepared.
void EffectRuntime::PrepareInstances(const EffectView& view, const TextureLookup& textures, const CubeLookup& cubes,
                                     const LightingSampler& sampler, RenderList& list, std::vector<LightOut>& lights,
                                     float blend) {
  list.nearZ = view.nearZ;
  const auto passes = [&](const EffectInstance& inst) {
    // The null test comes first, so the rest of both passes may use inst.def freely. An empty
    // filter lets every instance with a definition through.
    return inst.def != nullptr && (nameFilter.empty() || Contains(inst.def->name, nameFilter));
  };
  const auto placed = [&](const EffectInstance& inst) {
    glm::mat4 m;
    BlendTransforms(m, inst.previousTransform, inst.transform, blend);
    return m;
  };
  for (const auto& [key, inst] : instances_) {
    if (!passes(inst)) continue;
    // Most instances have no light shape: they are placed in the quad pass only.
    std::optional<glm::mat4> blended;
    // Shapes and emitters pair up by index; the shorter of the two lists sets the limit.
    const std::size_t shapes = std::min(inst.def->shapes.size(), inst.emitters.size());
    for (std::size_t i = 0; i < shapes; ++i) {
      const ShapeDef& shape = inst.def->shapes[i];
      if (shape.kind != kShapeSpotLight && shape.kind != kShapePointLight) continue;
      if (!blended) blended = placed(inst);
      // Marks where this node's lights begin, so only the ones it adds are given an owner and an
      // id.
      const std::size_t first = lights.size();
      PrepareNode(inst, *blended, shape, inst.emitters[i], view, textures, cubes, sampler, list, lights);
      for (std::size_t m = first; m < lights.size(); ++m) {
        lights[m].owner = key.owner;
        // The id depends on owner, slot, shape and the light's place in its node, so it repeats
        // from call to call while those stay the same. The light index starts at bit 0, the shape
        // at bit 6 and the slot at bit 12: light 2 of shape 2 in slot 1 gives 4226 before the
        // constant and the owner are mixed in.
        lights[m].id = (std::uint64_t{i} << 6) ^ std::uint64_t{m - first} ^ (key.slot << 12) ^
                       0xFA00000000000000ull ^ (key.owner * 0x9E3779B97F4A7C15ull);
      }
    }
  }
  if (lightsHook) lightsHook(lights);
  for (const auto& [key, inst] : instances_) {
    if (!passes(inst)) continue;
    const glm::mat4 blended = placed(inst);
    const std::size_t shapes = std::min(inst.def->shapes.size(), inst.emitters.size());
    for (std::size_t i = 0; i < shapes; ++i) {
      const ShapeDef& shape = inst.def->shapes[i];
      if (shape.kind == kShapeSpotLight || shape.kind == kShapePointLight) continue;
      PrepareNode(inst, blended, shape, inst.emitters[i], view, textures, cubes, sampler, list, lights);
    }
    // A stopped instance still draws its remaining particles but no longer its lens flares.
    if (inst.stopped) continue;
    // Set before the flares are evaluated, because EvaluateLensFlare is handed this runtime and
    // one flare entry, not the definition they belong to.
    currentDef = inst.def.get();
    const std::size_t flares = std::min(inst.flares.size(), inst.def->lensFlares.size());
    for (std::size_t t = 0; t < flares; ++t) {
      EvaluateLensFlare(*this, blended, inst.def->lensFlares[t], inst.flares[t], view, textures, list);
    }
  }
}

}  // namespace hv::vfx
