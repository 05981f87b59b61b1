// Effect definition builder: module graph, shapes, emitters, lives,
// materials and seed ordinals. Vector programs are in vector_program.cpp.
#include "formats/effect/effect_def.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/effect/effect_builder.h"

namespace hv::vfx {

namespace detail {

namespace {

// Marks an input a shape class does not have. It must be tested before the cast to an 8-bit port,
// where -1 would turn into port 255.
constexpr std::int32_t kNoPort = -1;

// Ties a node class to its shape kind and to the ports that feed it. The position in slotPorts is
// the index in ShapeDef::programSlots, so a slot keeps its place across classes while its port
// varies: port 5 feeds slot 3 of FxSpriteShapeNode but slot 2 of FxSpriteRotShapeNode.
struct ShapeClass {
  std::string_view name;
  ShapeKind kind;
  std::int32_t materialPort;
  std::array<std::int32_t, 6> slotPorts;
};

// Input port 0 of every shape is its emit node, port 1 its life node.
constexpr ShapeClass kShapeClasses[] = {
    {"FxSpriteShapeNode", kShapeSprite, 2, {3, 4, kNoPort, 5, 6, kNoPort}},
    {"FxSpriteRotShapeNode", kShapeSpriteRot, 2, {3, 4, 5, 6, 7, kNoPort}},
    {"FxPlaneRotShapeNode", kShapePlaneRot, 2, {3, 4, 5, 6, 7, kNoPort}},
    {"FxSprite2DShapeNode", kShapeSprite2D, kNoPort, {2, 3, kNoPort, 4, 5, kNoPort}},
    {"FxModelPrimitiveShapeNode", kShapeModelPrimitive, 2, {3, 4, 5, 6, 7, kNoPort}},
    {"FxSpotLightShapeNode", kShapeSpotLight, kNoPort, {2, kNoPort, 3, kNoPort, 5, 4}},
    {"FxPointLightShapeNode", kShapePointLight, kNoPort, {2, 5, kNoPort, kNoPort, 3, 4}},
};

// The result points into the constant table, so it stays valid for the whole run.
const ShapeClass* FindShapeClass(std::string_view name) {
  for (const ShapeClass& sc : kShapeClasses) {
    if (sc.name == name) return &sc;
  }
  return nullptr;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Narrows a count to 16 bits, saturating instead of wrapping.
std::uint16_t Saturate16(std::uint32_t v) {
  // For example 70000 becomes 65535, where a bare cast would give 4464.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::uint16_t>::max()));
}

// Folds any nonzero value to 1, so a stored 2 or 256 still reads as set after narrowing to 8 bits.
std::uint8_t Flag(const VfxNode& node, std::string_view name, std::uint32_t fallback = 0) {
  return node.GetUint(name, fallback) != 0 ? 1 : 0;
}
// The same folding for parameters looked up by numeric key instead of by name.
std::uint8_t Flag(const VfxNode& node, std::uint32_t key, std::uint32_t fallback = 0) {
  return node.GetUint(key, fallback) != 0 ? 1 : 0;
}

// 60 / frames, or 60 when the frame count is not above 0.00001.
float RatePerSecond(float frames) { return frames > 0.00001f ? 60.0f / frames : 60.0f; }

// Both sides compare as signed 64-bit, so a node of -1 matches no entry. An absent node yields the
// list's size, one past the last position, and AssignSeedOrdinals adds that to its base like any
// other position.
std::size_t FirstPos(const std::vector<std::uint32_t>& list, std::int64_t node) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == node) return i;
  }
  return list.size();
}

}  // namespace

// Turns the edge list into two lookups: firstInput_ for the single node that feeds a port, and
// inputsByPort_ for walking everything upstream. The builder keeps references, so the file and the
// definition must outlive it. The in-progress marks are indexed by node.index, which therefore has
// to be the node's position in file.nodes.
EffectBuilder::EffectBuilder(const VfxFile& file, EffectDef& def)
    : file_(file),
      def_(def),
      inputsByPort_(file.nodes.size()),
      vectorInProgress_(file.nodes.size(), 0),
      emitInProgress_(file.nodes.size(), 0),
      lifeInProgress_(file.nodes.size(), 0) {
  std::vector<std::vector<std::pair<std::uint8_t, std::uint32_t>>> byDest(file.nodes.size());
  for (const VfxEdge& e : file.edges) {
    // Input and CollectUpstreamInto index by these numbers without a check of their own, so edges
    // with an end outside the node list must be dropped here.
    if (e.source >= file.nodes.size() || e.destination >= file.nodes.size()) continue;
    // try_emplace leaves an existing entry alone, which is what makes the first edge in file order
    // win. The port fills the low 8 bits: destination 3, port 2 gives key 770.
    firstInput_.try_emplace(std::uint32_t{e.destination} << 8 | e.InputPort(), e.source);
    byDest[e.destination].emplace_back(e.InputPort(), e.source);
  }
  for (std::size_t i = 0; i < byDest.size(); ++i) {
    auto& list = byDest[i];
    // Compares ports only. Stability keeps edges on one port in file order, so upstream lists, and
    // the seed ordinals taken from them, come out the same on every run.
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    inputsByPort_[i].reserve(list.size());
    // Unlike firstInput_, this keeps every edge of a port, so an upstream list can hold nodes that
    // Input does not return.
    for (const auto& [port, source] : list) inputsByPort_[i].push_back(source);
  }
}

// The key must be formed exactly as in the constructor. The stored source was range-checked there,
// so it can index the nodes directly.
const VfxNode* EffectBuilder::Input(std::uint32_t node, std::uint8_t port) const {
  const auto it = firstInput_.find(node << 8 | port);
  return it == firstInput_.end() ? nullptr : &file_.nodes[it->second];
}

// Lists each class name once, in the order first met. Build also puts plain messages into the same
// list, so its entries are not all class names.
void EffectBuilder::NoteUnsupported(std::string_view className) {
  if (std::find(def_.unsupported.begin(), def_.unsupported.end(), className) == def_.unsupported.end()) {
    def_.unsupported.emplace_back(className);
  }
}

// Starts from the first module graph node in file order and handles its children by input port, so
// shapes and lens flares are stored in that order. Anything that cannot be built is skipped and
// noted; the rest of the effect is still built.
void EffectBuilder::Build() {
  const VfxNode* graph = nullptr;
  for (const VfxNode& node : file_.nodes) {
    if (node.Is("FxModuleGraph")) {
      graph = &node;
      break;
    }
  }
  if (!graph) {
    // The definition keeps its default values in this case, and this entry is the only sign of the
    // cause.
    def_.unsupported.emplace_back("no FxModuleGraph");
    return;
  }
  // A stored length of 0 is raised to 1, so the effect lasts at least one frame.
  def_.allFrame = std::max<std::uint32_t>(graph->GetUint("allFrame", 1), 1);
  def_.playMode = graph->GetUint("playMode", 0);
  def_.fadeInEndFrame = graph->GetUint("fadeInEndFrame", 0);
  def_.fadeOutStartFrame = graph->GetUint("fadeOutStartFrame", 0);
  def_.updateType = graph->GetUint("updateType", 0);

  std::vector<const VfxEdge*> children;
  for (const VfxEdge& e : file_.edges) {
    // The source is tested because the loop below indexes the nodes with it.
    if (e.destination == graph->index && e.source < file_.nodes.size()) children.push_back(&e);
  }
  // Children on one port have no defined order; a stable sort keeps file order.
  std::stable_sort(children.begin(), children.end(),
                   [](const VfxEdge* a, const VfxEdge* b) { return a->InputPort() < b->InputPort(); });

  // Numbers the shape children for their seed ordinals. It also advances for disabled, unknown and
  // over-budget shapes, so leaving one out does not shift the seeds of those after it: the second
  // shape child starts at 65535 whether or not the first was built.
  std::uint32_t shapeCounter = 0;
  for (const VfxEdge* edge : children) {
    const VfxNode& child = file_.nodes[edge->source];
    const std::string_view cls = child.nodeClass->name;
    if (cls == "FxSoundCallProgramEffectNode") continue;  // read by ReadSoundEvents
    if (cls == "QuonLensFlareProgramEffectNode") {
      AddLensFlare(child);
      continue;
    }
    if (const ShapeClass* sc = FindShapeClass(cls)) {
      // The enable test comes first, so a disabled shape cannot set off the budget warning.
      if (child.GetUint("enable", 1) != 0 && ShapeFitsBudget()) BuildShape(child, sc->kind, shapeCounter);
    } else {
      NoteUnsupported(cls);
    }
    if (EndsWith(cls, "ShapeNode")) ++shapeCounter;
  }
}

// Must run before each BuildShape, which does not check the budget itself. With 257 emitters and
// 65535 entries as the worst case of one shape, it passes up to 65278 emitters and up to 63 full
// upstream lists already used.
bool EffectBuilder::ShapeFitsBudget() {
  if (def_.emitters.size() + kMaxCompileDepth + 1 <= kMaxEffectEmitters &&
      upstreamEntries_ + kMaxUpstreamEntries <= kMaxEffectUpstreamEntries) {
    return true;
  }
  // Each later shape asks again and is refused again, since the totals do not shrink; the flag
  // keeps the warning and the list entry to one.
  if (!budgetSpent_) {
    budgetSpent_ = true;
    LogWarn("vfx: {}: effect too large ({} shapes, {} emitters, {} upstream entries); the remaining shapes are left out",
            def_.name, def_.shapes.size(), def_.emitters.size(), upstreamEntries_);
    def_.unsupported.emplace_back("effect too large");
  }
  return false;
}

// Passes each field's present value as the fallback, so the defaults are those LensFlareDef sets
// and need changing only there.
void EffectBuilder::AddLensFlare(const VfxNode& node) {
  LensFlareDef f;
  f.nodeIndex = node.index;
  f.name = node.GetString("lensFlareName");
  f.lux = node.GetFloat("lux", f.lux);
  f.baseDistance = node.GetFloat("baseDistance", f.baseDistance);
  f.limitDistance = node.GetFloat("limitDistance", f.limitDistance);
  f.param2642E962 = node.GetFloat(0x2642E962u, f.param2642E962);
  f.offsets = node.GetVector("offsets", f.offsets);
  f.drawPriority = node.GetUint("drawPriority", f.drawPriority);
  f.param430D5D92 = node.GetFloat(0x430D5D92u, f.param430D5D92);
  f.param32CA14EC = Flag(node, 0x32CA14ECu);
  f.paramF856246F = node.GetFloat(0xF856246Fu, f.paramF856246F);
  // For this one flare the value is fixed at 1 whatever the node holds, so the line has to come
  // after the read.
  if (f.name == "fx_qorv_lfrlgt02") f.paramF856246F = 1.0f;
  def_.lensFlares.push_back(std::move(f));
}

// Fills the shape in a fixed order: own parameters, emitter, life, material, vector programs, then
// seed ordinals. The ordinals come last because they look up the emitters, life, material node and
// programs stored by the earlier steps.
void EffectBuilder::BuildShape(const VfxNode& node, ShapeKind kind, std::uint32_t shapeCounter) {
  ShapeDef s;
  s.kind = kind;
  s.nodeIndex = node.index;
  s.localSpace = Flag(node, "localSpace", 1);
  s.centerU = node.GetFloat("centerU", s.centerU);
  s.centerV = node.GetFloat("centerV", s.centerV);
  s.sortMode = node.GetUint("sortMode", s.sortMode);
  s.sortOffset = node.GetFloat("sortOffset", s.sortOffset);
  s.baseSizeScale = node.GetFloat("baseSizeScale", s.baseSizeScale);
  s.cullFace = Flag(node, "cullFace");
  if (kind == kShapeModelPrimitive) {
    s.modelFile = node.GetCode(ParamKey("modelFile"));
    s.invertFace = Flag(node, "invertFace");
    s.param7241DEDA = Flag(node, 0x7241DEDAu);
  }
  s.axisFix = node.GetUint("axisFix", s.axisFix);
  s.param94390DB1 = Flag(node, 0x94390DB1u);
  s.numSimulatedMaxParticle = node.GetUint("numSimulatedMaxParticle", s.numSimulatedMaxParticle);
  if (kind == kShapeSprite2D) {
    // Zero is raised to 1 here and on the next line, for stored values and defaults alike.
    s.param32FF2253 = std::max<std::uint32_t>(node.GetUint(0x32FF2253u, s.param32FF2253), 1);
    s.param91365199 = std::max<std::uint32_t>(node.GetUint(0x91365199u, s.param91365199), 1);
    s.priority = node.GetUint("priority", s.priority);
    s.textureFile = node.GetString("textureFile");
    const std::uint32_t blend = node.GetUint("blendMode", 1);
    // Maps 2 to 1 and 0 to 5; every other value, including the default 1, gives 0.
    s.blendMode = blend == 2 ? 1 : blend == 0 ? 5 : 0;
  }
  if (kind == kShapeSpotLight || kind == kShapePointLight) {
    s.innerRange = node.GetFloat("innerRange", s.innerRange);
    s.outerRange = node.GetFloat("outerRange", s.outerRange);
    s.attenuationExponent = node.GetFloat("attenuationExponent", s.attenuationExponent);
    s.castShadow = Flag(node, "castShadow");
    s.hasSpecular = Flag(node, "hasSpecular", 1);
    // Both biases are stored in thousandths: a value of 5 becomes 0.005.
    s.viewBias = node.GetFloat("viewBias", 0.0f) * 0.001f;
    s.shadowBias = node.GetFloat("shadowBias", 0.0f) * 0.001f;
    s.shadowUmbraAngleScale = node.GetFloat("shadowUmbraAngleScale", s.shadowUmbraAngleScale);
    s.shadowPenumbraAngleScale = node.GetFloat("shadowPenumbraAngleScale", s.shadowPenumbraAngleScale);
    if (kind == kShapeSpotLight) s.spotLightText = node.GetString(0xA07B1E26u);
    s.enableLightArea = Flag(node, "enableLightArea");
    const glm::vec4 t = node.GetVector("lightAreaTranslation", glm::vec4(0.0f));
    s.lightAreaTranslation = {t.x, t.y, t.z};
    // The fallback is the identity rotation in x, y, z, w order.
    const glm::vec4 r = node.GetVector(0x733D3780u, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    s.lightAreaRotation = {r.x, r.y, r.z, r.w};
    const glm::vec4 sc = node.GetVector("lightAreaScale", glm::vec4(1.0f));
    s.lightAreaScale = {sc.x, sc.y, sc.z};
  }

  // Emitter and life.
  const std::size_t firstEmitter = def_.emitters.size();
  // firstEmitter was taken before this call because a chain of wrapping emit nodes appends several
  // emitters; all from that position on belong to this shape.
  if (const VfxNode* emit = Input(node.index, 0)) s.emitterIndex = CompileEmitNode(*emit);
  if (const VfxNode* life = Input(node.index, 1)) CompileLifeNode(*life, s.life);

  // Cannot be null here, since Build calls this only for classes found in the table.
  const ShapeClass* sc = FindShapeClass(node.nodeClass->name);
  if (sc->materialPort != kNoPort) {
    if (const VfxNode* material = Input(node.index, static_cast<std::uint8_t>(sc->materialPort))) {
      ReadMaterial(*material, s);
    }
  }

  for (std::size_t slot = 0; slot < sc->slotPorts.size(); ++slot) {
    if (sc->slotPorts[slot] == kNoPort) continue;
    if (const VfxNode* in = Input(node.index, static_cast<std::uint8_t>(sc->slotPorts[slot]))) {
      // The slot holds -1 when the input closes a cycle or lies too deep, so a slot must be tested
      // before it indexes the programs.
      s.programSlots[slot] = CompileVectorNode(*in);
    }
  }
  // Copied from the program of slot 0 alone; the other slots have no part in it.
  if (s.programSlots[0] >= 0) s.firstSlotFollow = def_.programs[s.programSlots[0]].followFlag;

  // shapeCounter * 65535 stays below 2^32 for the at most 65535 children.
  AssignSeedOrdinals(s, firstEmitter, shapeCounter * 65535u);
  // A shape without an emitter is dropped. A failed emit chain leaves no stray emitters behind,
  // because a wrapper appends itself only after its child has succeeded.
  if (s.emitterIndex >= 0) def_.shapes.push_back(std::move(s));
}

// Reads the parameters common to all materials first, then lets the class branch add to them or
// overwrite them. An unknown class is noted but keeps the common values, and the shape is still
// built.
void EffectBuilder::ReadMaterial(const VfxNode& m, ShapeDef& s) {
  s.materialNodeIndex = static_cast<std::int32_t>(m.index);
  s.textureFile = m.GetString("textureFile");
  s.shaderType = m.GetUint("shaderType", 0);
  s.softBlendFactor = m.GetFloat("softBlendFactor", 1.0f);
  s.opaque = Flag(m, "opaque");
  s.cameraZOffset = m.GetFloat("cameraZOffset", 0.0f);
  s.cameraFadeInNear = m.GetFloat("cameraFadeInNear", 0.0f);
  s.cameraFadeInFar = m.GetFloat("cameraFadeInFar", 0.0f);
  // The default of 1 frame gives 60 per second; 4 frames give 15.
  s.textureAnimeRate = RatePerSecond(m.GetFloat("textureAnimeBlendFrame", 1.0f));
  s.textureAnimeBlendWidth = std::max<std::uint32_t>(m.GetUint("textureAnimeBlendWidth", 1), 1);
  s.textureAnimeBlendHeight = std::max<std::uint32_t>(m.GetUint("textureAnimeBlendHeight", 1), 1);

  const std::string_view cls = m.nodeClass->name;
  if (cls == "QuonLiquidMaterial2Node" || cls == "QuonLiquidMaterial2HNMNode") {
    s.materialKind = kMaterialLiquid;
    s.softBlend = Flag(m, "softBlend");
    s.ambientRate = m.GetFloat("ambientRate", 1.0f);
    s.directionalLightRate = m.GetFloat("directionalLightRate", 0.0f);
    s.pointLightRate = m.GetFloat("pointLightRate", 0.0f);
    s.transparency = m.GetFloat("transparency", 1.0f);
    s.roughness = m.GetFloat("roughness", 0.0f);
    s.secondTexture = s.textureFile;
    s.liquidHnm = cls == "QuonLiquidMaterial2HNMNode" ? 1 : 0;
    s.liquidParams = {m.GetFloat(0xF6B16443u, 0.0f), m.GetFloat(0xBD8530BEu, 0.0f),
                      m.GetFloat(0x3B831F9Fu, 0.0f), m.GetFloat(0x62133294u, 0.0f)};
    s.liquidCubeMap = m.GetString(0x23E90E5Fu);
    if (s.liquidCubeMap.empty()) s.liquidCubeMap = kDefaultLiquidCubeMap;
  } else if (cls == "FxLightInfluenceMaterialNode") {
    s.materialKind = kMaterialLightInfluence;
    // Depends on the opaque flag read above: opaque gives 5, the value BuildShape uses for blend
    // mode 0 of a 2D sprite.
    s.blendMode = s.opaque ? 5 : 0;
    s.softBlend = Flag(m, "softBlend");
    s.textureAnimeBlend = Flag(m, "textureAnimeBlend");
    s.ambientRate = m.GetFloat("ambientRate", 1.0f);
    s.directionalLightRate = m.GetFloat("directionalLightRate", 0.0f);
    s.pointLightRate = m.GetFloat("pointLightRate", 0.0f);
    // A shader type of 0xFFFFFFFF wraps to mode 0, which counts as 1.
    const std::uint32_t mode = s.shaderType + 1u;
    // The result lies in 1..3: shader type 0 gives 1, type 1 gives 2, and 2 or more gives 3.
    s.lightInfluenceMode = mode == 0 ? 1 : std::min<std::uint32_t>(mode, 3);
  } else if (cls == "FxScrollAnimationMaterialNode") {
    s.materialKind = kMaterialScroll;
    // The limit is applied before narrowing; otherwise a stored 256 would wrap to 0 instead of
    // becoming 5.
    s.blendMode = static_cast<std::uint8_t>(std::min<std::uint32_t>(m.GetUint("blendType", 0), 5));
    // The scroll material's soft blend factor defaults to 0 and switches soft
    // blending on when positive.
    s.softBlendFactor = m.GetFloat("softBlendFactor", 0.0f);
    s.softBlend = s.softBlendFactor > 0.0f ? 1 : 0;
    s.luminance = m.GetFloat("luminance", 1.0f);
    s.scrollTexture = m.GetString(0xF77D9DEAu);
    s.scroll99EA2F62 = m.GetFloat(0x99EA2F62u, 1.0f);
    s.scroll1F7E7CF7 = m.GetFloat(0x1F7E7CF7u, 1.0f);
    // The four scroll angles and the last scroll value below are stored in degrees and kept in
    // radians.
    s.scrollAnglesA = {m.GetFloat(0x1364CE7Eu, 0.0f) * kDegToRad, m.GetFloat(0x6B880E78u, 0.0f) * kDegToRad};
    s.scrollAnglesB = {m.GetFloat(0xACB0CDBBu, 0.0f) * kDegToRad, m.GetFloat(0xF1A308EBu, 0.0f) * kDegToRad};
    s.scroll27F25FE0 = m.GetFloat(0x27F25FE0u, 0.0f);
    s.scrollFBFFDA19 = m.GetFloat(0xFBFFDA19u, 0.0f);
    s.scroll332DD0CB = m.GetFloat(0x332DD0CBu, 1.0f);
    s.scrollEDA9BBFB = m.GetFloat(0xEDA9BBFBu, 1.0f);
    s.scroll495EBA72 = m.GetFloat(0x495EBA72u, 0.0f) * kDegToRad;
  } else if (cls == "FxDynamicLuminanceMaterialNode") {
    s.materialKind = kMaterialDynamicLuminance;
    s.blendMode = static_cast<std::uint8_t>(std::min<std::uint32_t>(m.GetUint("blendType", 0), 5));
    // Any nonzero shader type turns soft blending on, but only type 2 also turns on the texture
    // animation blend.
    s.softBlend = s.shaderType != 0 ? 1 : 0;
    s.textureAnimeBlend = s.shaderType == 2 ? 1 : 0;
    s.minExposure = m.GetFloat("minExposure", 0.0f);
    s.maxExposure = m.GetFloat("maxExposure", 1.0f);
    s.paramAB96FA51 = m.GetFloat(0xAB96FA51u, 1.0f);
    s.paramFC08FF2F = m.GetFloat(0xFC08FF2Fu, 1.0f);
  } else {
    NoteUnsupported(cls);
  }
}

// Appends the emitter for a node and returns its index, or -1 if it cannot be built. Wrapping
// nodes compile their input first, so a child's index is lower than its wrapper's. Nothing is
// cached: a node used by two shapes gets an emitter for each, which lets each carry its own seed
// ordinal.
std::int32_t EffectBuilder::CompileEmitNode(const VfxNode& node, int depth) {
  const std::string_view cls = node.nodeClass->name;
  if (emitInProgress_[node.index]) {
    LogWarn("vfx: {}: emit node {} ({}) wraps itself; its shape is left out", def_.name, node.index, cls);
    return -1;
  }
  // Depth 256 is still accepted, so one chain yields at most 257 emitters, the figure
  // ShapeFitsBudget reserves.
  if (depth > kMaxCompileDepth) {
    LogWarn("vfx: {}: emit node {} ({}) nests too deep; its shape is left out", def_.name, node.index, cls);
    return -1;
  }
  EmitterDef e;
  e.nodeIndex = node.index;
  if (cls == "FxIntervalProbabilityEmitNode") {
    e.kind = kEmitIntervalProbability;
    e.intervalFrame = node.GetFloat("intervalFrame", e.intervalFrame);
    e.probability = std::clamp(node.GetFloat("probability", 100.0f), 0.0f, 100.0f);
    const std::uint32_t a = node.GetUint("numMin", 1);
    const std::uint32_t b = node.GetUint("numMax", 1);
    // The two counts may be stored in either order: 5 and 2 become a minimum of 2 and a maximum of
    // 5.
    e.numMin = Saturate16(std::min(a, b));
    e.numMax = Saturate16(std::max(a, b));
    e.delayFrame = Saturate16(node.GetUint("delayFrame", 0));
    e.delayFrameRandomRange = Saturate16(node.GetUint("delayFrameRandomRange", 0));
    e.lifeFrame = Saturate16(node.GetUint("lifeFrame", 1));
    e.lifeRandomRangeFrame = Saturate16(node.GetUint("lifeRandomRangeFrame", 0));
    e.fadeOutPosition = node.GetFloat("fadeOutPosition", 1.0f);
    e.fadeOutReverse = Flag(node, "fadeOutReverse");
  } else if (cls == "FxDelayNumEmitNode") {
    e.kind = kEmitDelayNum;
    // Frames are turned into seconds at 60 per second, so 90 frames give 1.5. The interval emitter
    // above keeps its times in frames instead.
    e.delaySeconds = static_cast<float>(node.GetUint("delayFrame", 0)) / 60.0f;
    e.delayRandomRangeSeconds = static_cast<float>(node.GetUint("delayFrameRandomRange", 0)) / 60.0f;
    const std::uint32_t lifeFrame = node.GetUint("lifeFrame", 0);
    e.lifeSeconds = static_cast<float>(lifeFrame) / 60.0f;
    e.lifeIsOneFrame = lifeFrame == 1 ? 1 : 0;
    e.num = node.GetUint("num", 1);
  } else if (cls == "FxFirstLoopOnlyEmitNode" || cls == "FxNumLodEmitNode") {
    e.kind = cls == "FxFirstLoopOnlyEmitNode" ? kEmitFirstLoopOnly : kEmitNumLod;
    e.lodDistance = node.GetFloat("lodDistance", 0.0f);
    const float rate = node.GetFloat(0xFB5568AFu, 100.0f);
    // Turns a percentage into a fraction limited to 0..1: 50 gives 0.5, 250 gives 1 and -10 gives
    // 0.
    e.lodRate = rate > 100.0f ? 1.0f : rate < 0.0f ? 0.0f : rate * 0.01f;
    e.inverse = Flag(node, "inverse");
    const VfxNode* inner = Input(node.index, 0);
    // A wrapper has nothing to emit by itself, so without an input it fails, and its shape goes
    // with it.
    if (!inner) return -1;
    // The mark is set only around the recursion. Left set, it would make a later shape that uses
    // the same node look like a cycle.
    emitInProgress_[node.index] = 1;
    e.child = CompileEmitNode(*inner, depth + 1);
    emitInProgress_[node.index] = 0;
    if (e.child < 0) return -1;
  } else {
    NoteUnsupported(cls);
    return -1;
  }
  // Wrappers take no gather settings of their own; only the two kinds that end a chain read them.
  if (e.kind == kEmitIntervalProbability || e.kind == kEmitDelayNum) {
    e.randomGatherSeedValue = node.GetUint("randomGatherSeedValue", 0);
    e.randomGatherType = static_cast<std::uint8_t>(node.GetUint("randomGatherType", 0));
  }
  def_.emitters.push_back(e);
  return static_cast<std::int32_t>(def_.emitters.size() - 1);
}

// Writes into the caller's life in place, so an infinite node can keep the times of the node it
// wraps. An unknown class leaves the life as it was.
void EffectBuilder::CompileLifeNode(const VfxNode& node, LifeDef& life, int depth) {
  const std::string_view cls = node.nodeClass->name;
  if (cls == "FxConstLifeNode") {
    life.minSeconds = life.maxSeconds = static_cast<float>(node.GetUint("lifeFrame", 60)) / 60.0f;
  } else if (cls == "FxRandomLifeNode") {
    const float base = static_cast<float>(node.GetUint(0x9B076750u, 60)) / 60.0f;
    const float range = static_cast<float>(node.GetUint(0x8F88FA93u, 60)) / 60.0f;
    // The range is applied to both sides of the base: 60 and 30 frames give 0.5 to 1.5 seconds.
    life.minSeconds = base - range;
    life.maxSeconds = base + range;
    life.randomGatherSeedValue = node.GetUint("randomGatherSeedValue", 0);
    life.randomGatherType = static_cast<std::uint8_t>(node.GetUint("randomGatherType", 0));
    // Recording the node is what makes AssignSeedOrdinals give this life an ordinal; a constant
    // life does not record one.
    life.nodeIndex = static_cast<std::int32_t>(node.index);
  } else if (cls == "FxInfinityLifeNode") {
    if (const VfxNode* inner = Input(node.index, 0)) {
      if (lifeInProgress_[node.index]) {
        LogWarn("vfx: {}: life node {} wraps itself; the loop is cut", def_.name, node.index);
      } else if (depth > kMaxCompileDepth) {
        LogWarn("vfx: {}: life node {} nests too deep; the chain is cut", def_.name, node.index);
      } else {
        lifeInProgress_[node.index] = 1;
        CompileLifeNode(*inner, life, depth + 1);
        lifeInProgress_[node.index] = 0;
      }
    }
    // Set after the inner node and on every path, so the life is infinite even when its input is
    // absent or the chain is cut.
    life.infinite = 1;
  } else {
    NoteUnsupported(cls);
  }
}

// Adds the list to the total that ShapeFitsBudget checks, so each call uses up budget, even a
// repeated one for the same node.
std::vector<std::uint32_t> EffectBuilder::CollectUpstream(std::uint32_t node) {
  std::vector<std::uint32_t> out;
  CollectUpstreamInto(node, 0, out);
  upstreamEntries_ += out.size();
  return out;
}

void EffectBuilder::CollectUpstreamInto(std::uint32_t node, int depth, std::vector<std::uint32_t>& out) const {
  if (out.size() >= kMaxUpstreamEntries) return;
  out.push_back(node);
  // The node is already listed at this point, so going past the limit skips only its inputs. No
  // visited marks are kept; a cycle simply repeats its nodes until this limit or the entry cap
  // ends it.
  if (depth > kMaxUpstreamDepth) return;
  for (const std::uint32_t source : inputsByPort_[node]) {
    // Once the list is full, this ends the loop at every level instead of calling for each
    // remaining input.
    if (out.size() >= kMaxUpstreamEntries) return;
    CollectUpstreamInto(source, depth + 1, out);
  }
}

// Numbers the upstream nodes by group: emit nodes, life nodes, vector nodes, then the rest, each
// in upstream order. With base 65535 and 2 emit, 1 life and 3 vector nodes, the emitters get 65535
// and 65536, the life 65537, the vectors 65538 to 65540, and the rest start at 65541 with the
// shape itself.
void EffectBuilder::AssignSeedOrdinals(ShapeDef& shape, std::size_t firstEmitter, std::uint32_t base) {
  std::vector<std::uint32_t> emits, lives, vectors, others;
  for (const std::uint32_t n : CollectUpstream(shape.nodeIndex)) {
    const std::string_view cls = file_.nodes[n].nodeClass->name;
    if (EndsWith(cls, "EmitNode")) {
      emits.push_back(n);
    } else if (EndsWith(cls, "LifeNode")) {
      lives.push_back(n);
    } else if (EndsWith(cls, "VectorNode") || EndsWith(cls, "Vector2Node")) {
      vectors.push_back(n);
    } else {
      others.push_back(n);
    }
  }
  const auto a = static_cast<std::uint32_t>(emits.size());
  const auto b = static_cast<std::uint32_t>(lives.size());
  const auto c = static_cast<std::uint32_t>(vectors.size());

  shape.materialSeedOrdinal = base + c + b + a + static_cast<std::uint32_t>(FirstPos(others, shape.materialNodeIndex));
  for (std::size_t i = firstEmitter; i < def_.emitters.size(); ++i) {
    EmitterDef& e = def_.emitters[i];
    // A node reached along several paths is listed more than once; its first position counts.
    e.seedOrdinal = base + static_cast<std::uint32_t>(FirstPos(emits, e.nodeIndex));
  }
  if (shape.life.nodeIndex != -1) {
    shape.life.seedOrdinal = base + a + static_cast<std::uint32_t>(FirstPos(lives, shape.life.nodeIndex));
  }
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const auto it = programOf_.find(vectors[i]);
    // A vector node that has no program, or whose entry is negative, is passed over but still
    // takes up its position, so the ordinals of the others do not move.
    if (it == programOf_.end() || it->second < 0) continue;
    VectorProgram& p = def_.programs[static_cast<std::size_t>(it->second)];
    // Tests bits 1 to 5 and ignores bit 0. This is a property of the shape, so it is set for each
    // shape that reaches the program, even when the program got its ordinal earlier.
    if (p.opcode == kOpUvAnimeInterval && (p.optionBits & 0x3Eu) != 0) shape.perParticleUvRandom = 1;
    // Shapes can share a program, so the first shape to reach one fixes its ordinal; the set stops
    // later shapes and repeated entries from replacing it.
    if (p.stateSlot >= 0 && seededPrograms_.insert(it->second).second) {
      p.seedOrdinal = base + b + a + static_cast<std::uint32_t>(i);
    }
  }
}

}  // namespace detail

// The result is not null even when nothing could be built; callers can look in the unsupported
// list for what was left out. The builder refers to the definition and lasts only for this call.
std::shared_ptr<EffectDef> BuildEffectDef(const VfxFile& file, std::string_view name) {
  auto def = std::make_shared<EffectDef>();
  def->name = std::string(name);
  detail::EffectBuilder builder(file, *def);
  builder.Build();
  if (!def->unsupported.empty()) {
    LogDebug("vfx: {} unsupported nodes: {}", def->name, fmt::format("{}", fmt::join(def->unsupported, ", ")));
  }
  return def;
}

}  // namespace hv::vfx
