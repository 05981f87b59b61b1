#include "formats/model/fmdl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/pathcode/span_read.h"

namespace hv {

namespace {

enum Feature : std::uint8_t {
  kBones = 0,
  kMeshGroups = 1,
  kGroupAssignments = 2,
  kMeshes = 3,
  kMaterials = 4,
  kBoneGroups = 5,
  kTextures = 6,
  kMaterialRefs = 7,
  kShaders = 8,
  kStreamSets = 9,
  kStreams = 10,
  kElements = 11,
  kStrings = 12,
  kBounds = 13,
  kRegions = 14,
  kFeatureKinds = 15,
};

// Bytes of one record of each feature that the reader uses; the bounds
// feature is read from its first record only (two corners, 28 bytes).
constexpr std::uint32_t kRecordSize[kFeatureKinds] = {48, 8, 32, 48, 16, 68, 4, 4, 4, 8, 8, 4, 8, 28, 16};

enum Usage : std::uint8_t {
  kPosition = 0,
  kWeights = 1,
  kNormal = 2,
  kColor = 3,
  kBoneIndices = 7,
  kUv0 = 8,
  kUv1 = 9,
  kUv2 = 10,
  kTangent = 14,
};

// Bytes an element of a format occupies; 0 for formats that decode to zeros.
std::uint32_t FormatBytes(std::uint8_t format) {
  switch (format) {
    case kFmdlFloat3: return 12;
    case kFmdlHalf4: return 8;
    case kFmdlHalf2: return 4;
    case kFmdlUnorm4:
    case kFmdlUint4: return 4;
    default: return 0;
  }
}

// Decodes an element whose bytes are known to be inside the image.
glm::vec4 DecodeAt(const std::uint8_t* p, std::uint8_t format) {
  switch (format) {
    case kFmdlFloat3: return {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8), 1.0f};
    case kFmdlHalf4:
      return {HalfToFloat(ReadU16LE(p)), HalfToFloat(ReadU16LE(p + 2)), HalfToFloat(ReadU16LE(p + 4)),
              HalfToFloat(ReadU16LE(p + 6))};
    case kFmdlHalf2: return {HalfToFloat(ReadU16LE(p)), HalfToFloat(ReadU16LE(p + 2)), 0.0f, 0.0f};
    case kFmdlUnorm4: return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
    case kFmdlUint4: return glm::vec4(p[0], p[1], p[2], p[3]);
    default: return glm::vec4(0.0f);
  }
}

std::uint8_t QuantizeWeight(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0;  // also NaN
  if (q >= 255.0f) return 255;
  return static_cast<std::uint8_t>(q);
}

// The mesh's bone list and the model's bone count, for mapping bone indices.
struct BoneList {
  const std::vector<std::uint16_t>& bones;
  std::size_t boneCount;
};

std::uint8_t MapBoneIndex(float v, const BoneList& list) {
  // Truncated toward zero; anything that is not a valid list position,
  // including negative values and NaN, gives bone 0. An empty list has no
  // valid position, not even for values in (-1, 0).
  const std::vector<std::uint16_t>& bones = list.bones;
  if (bones.empty() || !(v > -1.0f) || !(v < static_cast<float>(bones.size()))) return 0;
  const std::size_t i = static_cast<std::size_t>(std::max(0.0f, std::trunc(v)));
  // The byte is an offset into the draw's palette of one matrix per model
  // bone: a list entry naming no bone of the model gives bone 0 too.
  if (bones[i] >= list.boneCount) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint16_t>(bones[i], 255));
}

void ApplyUsage(Vertex& vx, std::uint8_t usage, const glm::vec4& d, const BoneList& bones) {
  switch (usage) {
    case kPosition: vx.position = glm::vec3(d); break;
    case kWeights:
      for (int j = 0; j < 4; ++j) vx.boneWeights[j] = QuantizeWeight(d[j]);
      break;
    case kNormal: vx.normal = glm::vec3(d); break;
    case kColor: vx.color = d; break;
    case kBoneIndices:
      for (int j = 0; j < 4; ++j) vx.boneIndices[j] = MapBoneIndex(d[j], bones);
      break;
    case kUv0: vx.uv0 = glm::vec2(d); break;
    case kUv1: vx.uv1 = glm::vec2(d); break;
    case kUv2: vx.uv2 = glm::vec2(d); break;
    case kTangent: vx.tangent = d; break;
    default: break;
  }
}

bool IsKnownUsage(std::uint8_t usage) {
  switch (usage) {
    case kPosition:
    case kWeights:
    case kNormal:
    case kColor:
    case kBoneIndices:
    case kUv0:
    case kUv1:
    case kUv2:
    case kTangent: return true;
    default: return false;
  }
}

// The file's feature and buffer tables, resolved to absolute offsets and to
// record counts limited to the records that lie inside the image.
class FmdlFile {
 public:
  explicit FmdlFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void ReadTables() {
    const std::uint64_t table = ReadU64(bytes_, 8);
    const std::uint64_t featureCount = std::min<std::uint64_t>(ReadU32(bytes_, 32), Fitting(table, 8));
    const std::uint64_t bufferTable = table + 8 * std::uint64_t{ReadU32(bytes_, 32)};
    const std::uint64_t bufferCount = std::min<std::uint64_t>(ReadU32(bytes_, 36), Fitting(bufferTable, 12));
    const std::uint64_t featureBase = ReadU32(bytes_, 40);
    const std::uint64_t bufferBase = ReadU32(bytes_, 48);
    for (std::uint64_t i = 0; i < featureCount; ++i) {
      const std::uint64_t e = table + 8 * i;
      const std::uint8_t type = ReadU8(bytes_, e);
      if (type >= kFeatureKinds) continue;
      const std::uint64_t count = (std::uint64_t{ReadU8(bytes_, e + 1)} << 16) | ReadU16(bytes_, e + 2);
      featureOffset_[type] = featureBase + ReadU32(bytes_, e + 4);
      featureCount_[type] = std::min(count, Fitting(featureOffset_[type], kRecordSize[type]));
    }
    for (std::uint64_t i = 0; i < bufferCount; ++i) {
      const std::uint64_t e = bufferTable + 12 * i;
      const std::uint32_t type = ReadU32(bytes_, e);
      if (type < bufferOffset_.size()) bufferOffset_[type] = bufferBase + ReadU32(bytes_, e + 4);
    }
  }

  // Records of `size` bytes from `offset` that lie entirely inside the image.
  std::uint64_t Fitting(std::uint64_t offset, std::uint64_t size) const {
    return offset <= bytes_.size() ? (bytes_.size() - offset) / size : 0;
  }

  std::uint64_t Count(Feature f) const { return featureCount_[f]; }
  std::uint64_t Record(Feature f, std::uint64_t i) const { return featureOffset_[f] + i * kRecordSize[f]; }
  std::uint64_t Buffer(std::uint32_t type) const { return bufferOffset_[type]; }

  std::uint8_t U8(std::uint64_t at) const { return ReadU8(bytes_, at); }
  std::uint16_t U16(std::uint64_t at) const { return ReadU16(bytes_, at); }
  std::uint32_t U32(std::uint64_t at) const { return ReadU32(bytes_, at); }
  float F32(std::uint64_t at) const { return ReadF32(bytes_, at); }
  glm::vec3 Vec3(std::uint64_t at) const { return {F32(at), F32(at + 4), F32(at + 8)}; }

  void ReadStrings() {
    strings_.resize(static_cast<std::size_t>(Count(kStrings)));
    const std::uint64_t base = Buffer(3);
    for (std::size_t i = 0; i < strings_.size(); ++i) {
      const std::uint64_t rec = Record(kStrings, i);
      const std::uint64_t length = U16(rec + 2);
      const std::uint64_t at = base + U32(rec + 4);
      if (SpanHas(bytes_.size(), at, length)) {
        strings_[i] = std::string_view(reinterpret_cast<const char*>(bytes_.data() + at), length);
      }
    }
  }
  // A copy of string `index`, charged (its length and one for the copy)
  // against the file's string budget: records may name the same long string
  // again and again, as materials that share one set of refs do. Once the
  // budget is spent every string reads as empty.
  std::string String(std::uint64_t index) {
    if (index >= strings_.size()) return std::string();
    const std::string_view text = strings_[index];
    if (text.size() + 1 > stringBudget_) {
      stringBudget_ = 0;
      stringsSpent_ = true;
      return std::string();
    }
    stringBudget_ -= text.size() + 1;
    return std::string(text);
  }
  bool StringsSpent() const { return stringsSpent_; }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::array<std::uint64_t, kFeatureKinds> featureOffset_{};
  std::array<std::uint64_t, kFeatureKinds> featureCount_{};
  std::array<std::uint64_t, 4> bufferOffset_{};
  std::vector<std::string_view> strings_;
  // Bytes of strings the reader may copy: a well-formed file names each of
  // its strings a few times, far below this.
  std::uint64_t stringBudget_ = 16 * std::uint64_t{bytes_.size()};
  bool stringsSpent_ = false;
};

struct Region {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

void ReadMaterials(FmdlFile& f, FmdlModel& model) {
  const std::uint64_t shaders = f.Count(kShaders);
  const std::uint64_t textures = f.Count(kTextures);
  model.materials.reserve(model.materials.size() + f.Count(kMaterials));
  for (std::uint64_t m = 0; m < f.Count(kMaterials); ++m) {
    const std::uint64_t rec = f.Record(kMaterials, m);
    FmdlMaterial mat;
    mat.name = f.String(f.U16(rec));
    const std::uint16_t shader = f.U16(rec + 4);
    if (shader < shaders) {
      mat.shader = f.String(f.U16(f.Record(kShaders, shader)));
      mat.shaderVariant = f.String(f.U16(f.Record(kShaders, shader) + 2));
    }
    const std::uint8_t textureCount = f.U8(rec + 6);
    const std::uint8_t parameterCount = f.U8(rec + 7);
    const std::uint64_t firstTexture = f.U16(rec + 8);
    const std::uint64_t firstParameter = f.U16(rec + 10);
    // A material's refs lie inside the ref table (those past its end would be
    // read from other records or as zeros), and none are read once the
    // string budget is spent.
    const std::uint64_t refs = f.Count(kMaterialRefs);
    for (std::uint64_t j = 0; j < textureCount && firstTexture + j < refs && !f.StringsSpent(); ++j) {
      const std::uint64_t ref = f.Record(kMaterialRefs, firstTexture + j);
      const std::uint16_t texture = f.U16(ref + 2);
      if (texture >= textures) continue;
      std::string slot = f.String(f.U16(ref));
      const std::uint64_t tex = f.Record(kTextures, texture);
      std::string path = f.String(f.U16(tex + 2)) + DropLastExtension(f.String(f.U16(tex)));
      const std::string_view s = slot;
      std::string* named = nullptr;
      if (s.starts_with("Base_Tex")) {
        named = &mat.baseTexture;
      } else if (s.starts_with("NormalMap_Tex")) {
        named = &mat.normalTexture;
      } else if (s.starts_with("SpecularMap_Tex")) {
        named = &mat.specularTexture;
      } else if (s.starts_with("Mask_Tex")) {
        named = &mat.maskTexture;
      }
      if (named && named->empty()) *named = path;
      mat.textures.emplace_back(std::move(slot), std::move(path));
    }
    for (std::uint64_t k = 0; k < parameterCount && firstParameter + k < refs && !f.StringsSpent(); ++k) {
      const std::uint64_t ref = f.Record(kMaterialRefs, firstParameter + k);
      const std::uint64_t value = f.Buffer(0) + 16 * std::uint64_t{f.U16(ref + 2)};
      mat.parameters.emplace_back(f.String(f.U16(ref)),
                                  glm::vec4(f.F32(value), f.F32(value + 4), f.F32(value + 8), f.F32(value + 12)));
    }
    model.materials.push_back(std::move(mat));
  }
}

// Applies one vertex element to `count` vertices from `first`.
bool ApplyElement(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t stride, std::uint8_t usage,
                  std::uint8_t format, Vertex* first, std::uint64_t count, const BoneList& bones) {
  if (!IsKnownUsage(usage) || count == 0) return usage == kWeights || usage == kBoneIndices;
  const std::uint32_t width = FormatBytes(format);
  const std::uint64_t span = (count - 1) * stride + width;
  if (width > 0 && SpanHas(bytes.size(), at, span)) {
    const std::uint8_t* p = bytes.data() + at;
    for (std::uint64_t v = 0; v < count; ++v, p += stride) ApplyUsage(first[v], usage, DecodeAt(p, format), bones);
  } else {
    for (std::uint64_t v = 0; v < count; ++v) {
      ApplyUsage(first[v], usage, FmdlDecodeElement(bytes, at + v * stride, format), bones);
    }
  }
  return usage == kWeights || usage == kBoneIndices;
}

}  // namespace

float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);  // infinity, or NaN with its payload
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;  // signed zero
  } else {
    // Subnormal: shift the leading one up into the implicit bit.
    int e = 113;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (static_cast<std::uint32_t>(e) << 23) | ((mantissa & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

glm::vec4 FmdlDecodeElement(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint8_t format) {
  const std::uint32_t width = FormatBytes(format);
  if (width == 0) return glm::vec4(0.0f);
  // Fields past the end read as zero, one by one.
  std::array<std::uint8_t, 12> local{};
  for (std::uint32_t i = 0; i < width; ++i) local[i] = ReadU8(bytes, offset + i);
  return DecodeAt(local.data(), format);
}

std::string DropLastExtension(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  return std::string(dot == std::string_view::npos ? text : text.substr(0, dot));
}

bool FmdlReader::Read(std::span<const std::uint8_t> bytes, std::string_view path, FmdlModel& model) {
  if (bytes.size() < kFmdlHeaderSize || ReadU32(bytes, 0) != kFmdlMagic) {
    LogError("fmdl: {} is not an FMDL file", path);
    return false;
  }
  FmdlFile f(bytes);
  f.ReadTables();
  f.ReadStrings();

  // Buffer regions; region 0's bytes are also a plain point list.
  std::vector<Region> regions(static_cast<std::size_t>(f.Count(kRegions)));
  Region indexRegion{0, bytes.size()};
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::uint64_t rec = f.Record(kRegions, i);
    regions[i].start = f.Buffer(2) + f.U32(rec + 8);
    regions[i].size = f.U32(rec + 4);
    if (f.U16(rec) == 1) indexRegion = regions[i];
  }
  if (!regions.empty()) {
    const std::uint64_t points = std::min(regions[0].size / 12, f.Fitting(regions[0].start, 12));
    model.streamPositions.reserve(model.streamPositions.size() + points);
    for (std::uint64_t p = 0; p < points; ++p) model.streamPositions.push_back(f.Vec3(regions[0].start + 12 * p));
  }

  ReadMaterials(f, model);

  for (std::uint64_t b = 0; b < f.Count(kBones); ++b) {
    const std::uint64_t rec = f.Record(kBones, b);
    model.boneNames.push_back(f.String(f.U16(rec)));
    model.boneParents.push_back(static_cast<std::int16_t>(f.U16(rec + 2)));
    model.bonePositions.push_back(f.Vec3(rec + 32));
  }

  for (std::uint64_t g = 0; g < f.Count(kBoneGroups); ++g) {
    const std::uint64_t rec = f.Record(kBoneGroups, g);
    FmdlBoneGroup group;
    group.tag = f.U16(rec);
    const std::uint16_t count = std::min<std::uint16_t>(f.U16(rec + 2), 32);
    for (std::uint16_t k = 0; k < count; ++k) group.bones.push_back(f.U16(rec + 4 + 2 * k));
    model.boneGroups.push_back(std::move(group));
  }

  for (std::uint64_t g = 0; g < f.Count(kMeshGroups); ++g) {
    const std::uint64_t rec = f.Record(kMeshGroups, g);
    std::string name = f.String(f.U16(rec));
    model.groups.push_back({HashName48(name) & 0xFFFFFFFFFFFFULL, static_cast<std::int16_t>(f.U16(rec + 4))});
    model.groupNames.push_back(std::move(name));
  }

  // Group of each mesh; later assignments overwrite earlier ones. Entries past
  // the last mesh are never used, so the table stops there.
  std::vector<std::uint16_t> groupOfMesh(static_cast<std::size_t>(f.Count(kMeshes)), 0);
  for (std::uint64_t a = 0; a < f.Count(kGroupAssignments); ++a) {
    const std::uint64_t rec = f.Record(kGroupAssignments, a);
    const std::uint16_t group = f.U16(rec + 4);
    const std::size_t first = std::min<std::size_t>(f.U16(rec + 8), groupOfMesh.size());
    const std::size_t last = std::min<std::size_t>(first + f.U16(rec + 6), groupOfMesh.size());
    std::fill(groupOfMesh.begin() + static_cast<std::ptrdiff_t>(first),
              groupOfMesh.begin() + static_cast<std::ptrdiff_t>(last), group);
  }

  model.name.assign(path);

  // A vertex needs at least four bytes of the file (the smallest position
  // element); index lists never hold more indices than the file has bytes.
  std::uint64_t vertexBudget = bytes.size() / 4;
  std::uint64_t indexBudget = bytes.size();
  const std::uint64_t indexEnd = std::min<std::uint64_t>(indexRegion.start + indexRegion.size, bytes.size());
  bool trimmed = false;
  std::uint64_t elementBudget = 16 * std::uint64_t{bytes.size()};
  bool elementsSkipped = false;
  const bool hasBones = f.Count(kBones) > 0;
  const std::uint64_t meshCount = f.Count(kMeshes);
  model.meshes.reserve(model.meshes.size() + meshCount);
  model.submeshes.reserve(model.submeshes.size() + meshCount);
  for (std::uint64_t i = 0; i < meshCount; ++i) {
    const std::uint64_t rec = f.Record(kMeshes, i);
    FmdlMeshInfo info;
    info.flags = f.U32(rec);
    info.material = f.U16(rec + 4);
    const std::uint16_t boneGroup = f.U16(rec + 6);
    const std::uint16_t streamSet = f.U16(rec + 8);
    info.vertexCount = f.U16(rec + 10);
    const std::uint64_t firstIndex = f.U32(rec + 16);
    info.indexCount = f.U32(rec + 20);
    if (hasBones && boneGroup < model.boneGroups.size()) {
      info.boneGroup = boneGroup;
      info.bones = model.boneGroups[boneGroup].bones;
    }

    std::uint64_t vertexCount = info.vertexCount;
    std::uint64_t indexCount = info.indexCount;
    const std::uint64_t indexStart = indexRegion.start + 2 * firstIndex;
    indexCount = std::min<std::uint64_t>(indexCount, indexStart <= indexEnd ? (indexEnd - indexStart) / 2 : 0);
    if (vertexCount > vertexBudget || indexCount > indexBudget) {
      if (!trimmed) LogWarn("fmdl: {} mesh {} trimmed: its counts exceed what the file holds", path, i);
      trimmed = true;
      vertexCount = std::min(vertexCount, vertexBudget);
      indexCount = std::min(indexCount, indexBudget);
    }
    vertexBudget -= vertexCount;
    info.vertexCount = static_cast<std::uint32_t>(vertexCount);  // what the model holds
    indexBudget -= indexCount;

    const std::uint64_t base = model.vertices.size();
    model.vertices.resize(base + vertexCount);
    if (streamSet < f.Count(kStreamSets)) {
      const std::uint64_t set = f.Record(kStreamSets, streamSet);
      const std::uint8_t streams = f.U8(set);
      const std::uint64_t firstStream = f.U16(set + 4);
      std::uint64_t cursor = f.U16(set + 6);
      for (std::uint64_t s = 0; s < streams && firstStream + s < f.Count(kStreams); ++s) {
        const std::uint64_t stream = f.Record(kStreams, firstStream + s);
        const std::uint8_t region = f.U8(stream);
        const std::uint8_t elements = f.U8(stream + 1);
        const std::uint64_t stride = f.U8(stream + 2);
        const std::uint64_t start = (region < regions.size() ? regions[region].start : 0) + f.U32(stream + 4);
        for (std::uint8_t e = 0; e < elements && cursor < f.Count(kElements); ++e, ++cursor) {
          // Vertex data of a well-formed file has a byte or more per element
          // of every vertex; sharing aside, that bounds the work.
          if (vertexCount > elementBudget) {
            if (!elementsSkipped) LogWarn("fmdl: {} names more vertex elements than it holds; the rest are skipped", path);
            elementsSkipped = true;
            break;
          }
          elementBudget -= vertexCount;
          const std::uint64_t el = f.Record(kElements, cursor);
          if (ApplyElement(bytes, start + f.U16(el + 2), stride, f.U8(el), f.U8(el + 1), model.vertices.data() + base,
                           vertexCount, {info.bones, model.boneNames.size()})) {
            info.skinned = true;
          }
        }
      }
    }

    SubMesh sub;
    sub.firstIndex = static_cast<std::uint32_t>(model.indices.size());
    sub.indexCount = static_cast<std::uint32_t>(indexCount / 3 * 3);
    if (sub.indexCount > 0) {
      // Stored as (a, b, c), kept as (a, c, b).
      const std::size_t at = model.indices.size();
      model.indices.resize(at + sub.indexCount);
      std::uint32_t* out = model.indices.data() + at;
      const std::uint8_t* in = bytes.data() + indexStart;
      for (std::uint32_t k = 0; k < sub.indexCount; k += 3, in += 6, out += 3) {
        out[0] = ReadU16LE(in);
        out[1] = ReadU16LE(in + 4);
        out[2] = ReadU16LE(in + 2);
      }
    }
    sub.baseVertex = static_cast<std::uint32_t>(base);
    sub.material = info.material;
    sub.skinned = info.skinned && !info.bones.empty();
    sub.group = groupOfMesh[i];
    model.submeshes.push_back(sub);
    model.meshes.push_back(std::move(info));
  }

  if (f.Count(kBounds) > 0) {
    const std::uint64_t rec = f.Record(kBounds, 0);
    model.boundsMax = f.Vec3(rec);
    model.boundsMin = f.Vec3(rec + 16);
  }
  if (f.StringsSpent()) LogWarn("fmdl: {} names more string bytes than it holds; the rest are left empty", path);
  return true;
}

}  // namespace hv
