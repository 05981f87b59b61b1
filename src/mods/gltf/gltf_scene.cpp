// The scene: nodes visited from the roots, and every triangle primitive of an
// included node built into vertices, indices, a submesh and a mesh record.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/log.h"
#include "mods/gltf/gltf_import.h"
#include "mods/gltf/gltf_numbers.h"

namespace hv::mods {
namespace {

// Flattens the node tree into one vertex list and one index list. ReadScene picks the roots and
// resets visited_, which VisitNode relies on for its bounds. VisitNode walks depth first,
// multiplying matrices downwards, and hands each included node with a mesh to BuildMesh. That
// appends to the model and draws on elementsLeft_, the budget shared by the whole import.
// ReadMaterials and ReadSkins have to run earlier, since BuildMesh looks up materials, their flags
// and the joint maps. Roots have depth 0, so nodes down to depth 64 are read and deeper ones are
// left out without an error.
constexpr int kMaxNodeDepth = 64;

// Exactly `n` numbers of an array member into `out`; false otherwise.
bool ExactNumbers(const json::Value& node, std::string_view key, std::size_t n, float* out) {
  const json::Value* v = ArrayMember(node, key);
  if (v == nullptr || v->array.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (v->array[i].kind != json::Kind::Number) return false;
    out[i] = static_cast<float>(v->array[i].number);
  }
  return true;
}

// A full "matrix" wins over the separate parts. Otherwise the result is translation * rotation *
// scale, and a missing or malformed part counts as identity without spoiling the others.
glm::mat4 LocalMatrix(const json::Value& node) {
  float m[16];
  if (ExactNumbers(node, "matrix", 16, m)) {
    glm::mat4 out;
    // Both glTF and glm store columns first, so element 12 lands in out[3][0], the x translation.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out[c][r] = m[c * 4 + r];
    return out;
  }
  float t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
  if (!ExactNumbers(node, "translation", 3, t)) t[0] = t[1] = t[2] = 0;
  if (!ExactNumbers(node, "rotation", 4, q)) q[0] = q[1] = q[2] = 0, q[3] = 1;
  if (!ExactNumbers(node, "scale", 3, s)) s[0] = s[1] = s[2] = 1;
  // glTF orders a quaternion x, y, z, w, and the formula below expects unit length. For (0, 0,
  // 0.7071, 0.7071), r[0] comes out as about (0, 1, 0): a quarter turn about z taking x to y.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  glm::mat4 r(1.0f);
  r[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0);
  r[1] = glm::vec4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0);
  r[2] = glm::vec4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0);
  glm::mat4 out = r;
  // Scaling the columns, not the rows, applies the scale before the rotation.
  out[0] *= s[0];
  out[1] *= s[1];
  out[2] *= s[2];
  out[3] = glm::vec4(t[0], t[1], t[2], 1);
  return out;
}

// An attribute read as floats with its component count; empty when absent.
struct Attribute {
  std::vector<float> values;
  std::uint32_t components = 0;
  bool present = false;
};

// Rounds to nearest: 0.5 gives 127.5 and so 128. The weight must not be NaN, which clamp would
// pass on; BuildMesh replaces such weights first.
std::uint8_t WeightByte(float w) { return static_cast<std::uint8_t>(std::lround(std::clamp(w, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// A scene with a "nodes" member decides the roots alone, even if that member is empty or no array.
// Only without one does every node that is nobody's child become a root. False comes solely from a
// mesh that failed to build; a scene without usable roots succeeds and adds nothing.
bool GltfImport::ReadScene(FmdlModel& out, std::string& error) {
  const json::Value* nodes = ArrayMember(root_, "nodes");
  std::vector<std::size_t> roots;
  const json::Value* scene = Item(root_, "scenes", root_.Number("scene", 0));
  const json::Value* sceneNodes = scene != nullptr ? scene->Find("nodes") : nullptr;
  if (sceneNodes != nullptr) {
    if (sceneNodes->kind == json::Kind::Array) {
      for (const json::Value& n : sceneNodes->array) {
        if (n.kind != json::Kind::Number) continue;
        if (const auto i = WholeNumber(n.number, SIZE_MAX)) roots.push_back(*i);
      }
    }
  } else if (nodes != nullptr) {
    // Nodes that only form a cycle are all marked as children, so none of them becomes a root
    // here.
    std::vector<bool> isChild(nodes->array.size(), false);
    for (const json::Value& node : nodes->array) {
      const json::Value* children = ArrayMember(node, "children");
      if (children == nullptr) continue;
      for (const json::Value& c : children->array) {
        if (c.kind != json::Kind::Number || nodes->array.empty()) continue;
        if (const auto i = WholeNumber(c.number, nodes->array.size() - 1)) isChild[*i] = true;
      }
    }
    for (std::size_t i = 0; i < isChild.size(); ++i)
      if (!isChild[i]) roots.push_back(i);
  }
  // Sized exactly like "nodes", so VisitNode's one range check on the index covers both arrays.
  visited_.assign(nodes != nullptr ? nodes->array.size() : 0, false);
  for (const std::size_t r : roots) {
    // An empty filter includes everything from the root down; otherwise inclusion starts at the
    // first matching node on each path.
    if (!VisitNode(r, glm::mat4(1.0f), out, error, 0, nodeFilter_.empty())) return false;
  }
  return true;
}

// Handles one node and then its children. An index out of range, a repeated node or too great a
// depth returns true, so a bad link loses only that branch while a mesh error ends the import.
bool GltfImport::VisitNode(std::size_t index, const glm::mat4& parent, FmdlModel& out, std::string& error, int depth,
                           bool include) {
  const json::Value* nodes = ArrayMember(root_, "nodes");
  // The index must be checked before visited_ is read with it. Marking the node before descending
  // is what ends a cycle.
  if (nodes == nullptr || depth > kMaxNodeDepth || index >= nodes->array.size() || visited_[index]) return true;
  visited_[index] = true;
  const json::Value& node = nodes->array[index];
  const glm::mat4 world = parent * LocalMatrix(node);
  const std::string name = node.String("name", "");
  // Once a node matches, its whole subtree is included. Nodes above it build no mesh, but their
  // matrices still count in `world`.
  if (!include) include = name == nodeFilter_;
  if (include && node.Find("mesh") != nullptr) {
    long long skin = -1;
    if (const json::Value* s = node.Find("skin"); s != nullptr && s->kind == json::Kind::Number) {
      const auto whole = WholeNumber(s->number, 0x7FFFFFFF);
      // A negative or unusable skin number is no skin; any number at all
      // keeps the mesh in its own space.
      skin = whole ? static_cast<long long>(*whole) : (std::isfinite(s->number) && s->number < 0 ? -1 : 0x7FFFFFFF);
    }
    const json::Value* extras = node.Find("extras");
    // Set only for the duration of BuildMesh, which reads the group name from it, and cleared
    // before the children so that they do not inherit it.
    nodeExtras_ = extras != nullptr && extras->kind == json::Kind::Object ? extras : nullptr;
    // A skinned mesh ignores its node's transform, as glTF requires, because its joints place it.
    const bool ok = BuildMesh(node.Number("mesh", -1), skin < 0 ? world : glm::mat4(1.0f), skin, name, out, error);
    nodeExtras_ = nullptr;
    if (!ok) return false;
  }
  if (const json::Value* children = ArrayMember(node, "children")) {
    for (const json::Value& c : children->array) {
      if (c.kind != json::Kind::Number) continue;
      const auto child = WholeNumber(c.number, SIZE_MAX);
      if (!child) continue;
      if (!VisitNode(*child, world, out, error, depth + 1, include)) return false;
    }
  }
  return true;
}

// Appends one vertex range, index range, submesh and mesh record for each primitive it builds.
// Primitives that are not triangles or have no positions are skipped; unreadable positions or
// indices, a bad index, bad flags or an exceeded budget fail the import. Other unusable attributes
// are just treated as absent.
bool GltfImport::BuildMesh(double meshNumber, const glm::mat4& transform, long long skin, const std::string& nodeName,
                           FmdlModel& out, std::string& error) {
  const json::Value* mesh = Item(root_, "meshes", meshNumber);
  // Used only in messages. The range test comes first because converting a NaN or huge double to
  // an integer is undefined.
  const long long m = std::isfinite(meshNumber) && std::fabs(meshNumber) < 9e15 ? static_cast<long long>(meshNumber) : -1;
  if (mesh == nullptr) {
    error = fmt::format("mesh {} is missing", m);
    return false;
  }
  groupNames_ = out.groupNames;
  const glm::mat3 upper(transform);
  const float det = glm::determinant(upper);
  // Normals need the inverse transpose to stay perpendicular under uneven scale: with scale (2, 1,
  // 1), normal (1, 1, 0) becomes (0.5, 1, 0) before normalising. A zero scale gives non-finite
  // values, which the length test in the vertex loop rejects.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(upper));
  const json::Value* primitives = ArrayMember(*mesh, "primitives");
  if (primitives == nullptr) return true;
  for (std::size_t p = 0; p < primitives->array.size(); ++p) {
    const json::Value& prim = primitives->array[p];
    if (prim.Number("mode", 4) != 4) {
      LogWarn("mods: {}: mesh {} primitive {} is not triangles, skipped", modelPath_, m, p);
      continue;
    }
    const json::Value* attributes = prim.Find("attributes");
    if (attributes == nullptr || attributes->Find("POSITION") == nullptr) continue;
    const auto accessorOf = [&](std::string_view name) -> std::optional<std::size_t> {
      const json::Value* a = attributes->Find(name);
      if (a == nullptr || a->kind != json::Kind::Number) return std::nullopt;
      return WholeNumber(a->number, SIZE_MAX);
    };
    // The model's budget of vertices and indices is checked against the
    // accessors' counts before they are expanded.
    const auto overBudget = [&] {
      error = fmt::format("mesh {} primitive {}: the model has more than {} vertices and indices", m, p,
                          kMaxModelElements);
      return false;
    };
    Attribute pos;
    const auto posIndex = accessorOf("POSITION");
    const auto posCount = posIndex ? AccessorCount(*posIndex) : std::nullopt;
    if (posCount && *posCount > elementsLeft_) return overBudget();
    if (!posCount || !ReadAccessor(*posIndex, pos.values, pos.components, *posCount, 3, 3)) {
      error = fmt::format("mesh {} primitive {}: unreadable positions", m, p);
      return false;
    }
    const std::size_t n = pos.values.size() / 3;
    // An attribute must have exactly one element per position. With 4 positions, 5 normals exceed
    // the limit `n`, and 3 normals give 9 values instead of 12; both leave it absent.
    const auto readAttribute = [&](std::string_view name, std::uint32_t minComponents, std::uint32_t maxComponents) {
      Attribute a;
      const auto index = accessorOf(name);
      if (index && ReadAccessor(*index, a.values, a.components, n, minComponents, maxComponents) &&
          a.values.size() == n * a.components)
        a.present = true;
      else
        a.values = {};  // a refused attribute holds no memory while the primitive is read
      return a;
    };
    const Attribute normal = readAttribute("NORMAL", 3, 3);
    const Attribute tangent = readAttribute("TANGENT", 4, 4);
    const Attribute uv0 = readAttribute("TEXCOORD_0", 2, 2);
    const Attribute uv1 = readAttribute("TEXCOORD_1", 2, 2);
    const Attribute colour = readAttribute("COLOR_0", 3, 4);
    Attribute joints, weights;
    if (skin >= 0) {
      joints = readAttribute("JOINTS_0", 4, 4);
      weights = readAttribute("WEIGHTS_0", 4, 4);
    }
    std::vector<float> indexValues;
    bool ownIndices = true;
    if (const json::Value* ind = prim.Find("indices")) {
      std::uint32_t c = 0;
      const auto index = ind->kind == json::Kind::Number ? WholeNumber(ind->number, SIZE_MAX) : std::nullopt;
      const auto count = index ? AccessorCount(*index) : std::nullopt;
      // The subtraction cannot wrap, since the position count was already held to elementsLeft_.
      if (count && *count > elementsLeft_ - n) return overBudget();
      if (!count || !ReadAccessor(*index, indexValues, c, *count, 1, 1)) {
        error = fmt::format("mesh {} primitive {}: unreadable indices", m, p);
        return false;
      }
      ownIndices = false;
    }
    const std::vector<std::uint32_t>* map =
        skin >= 0 && static_cast<std::size_t>(skin) < jointMaps_.size() ? &jointMaps_[static_cast<std::size_t>(skin)]
                                                                         : nullptr;
    const bool skinned = map != nullptr && joints.present && weights.present;
    // Only whole triangles are stored and charged: 8 indices cost 6, and 5 vertices without
    // indices cost 5 + 3.
    const std::uint64_t budgetIndices = (ownIndices ? n : indexValues.size()) / 3 * 3;
    // For a primitive without indices this is the first test that includes its generated ones. It
    // must precede the resize and the later subtraction from elementsLeft_.
    if (n + budgetIndices > elementsLeft_) return overBudget();

    const std::size_t baseVertex = out.vertices.size();
    out.vertices.resize(baseVertex + n);
    // Stays valid for the rest of this primitive, as out.vertices grows only once per pass.
    Vertex* verts = out.vertices.data() + baseVertex;
    for (std::size_t i = 0; i < n; ++i) {
      Vertex& v = verts[i];
      v = Vertex();
      v.position = glm::vec3(transform * glm::vec4(pos.values[3 * i], pos.values[3 * i + 1], pos.values[3 * i + 2], 1));
      if (normal.present) {
        const glm::vec3 nrm = normalMatrix * glm::vec3(normal.values[3 * i], normal.values[3 * i + 1],
                                                       normal.values[3 * i + 2]);
        const float len = glm::length(nrm);
        if (len > 0.0f && std::isfinite(len)) v.normal = nrm / len;
      }
      if (tangent.present) {
        const float* t = &tangent.values[4 * i];
        // A tangent lies in the surface, so it takes the plain matrix, not the normal one.
        const glm::vec3 dir = upper * glm::vec3(t[0], t[1], t[2]);
        const float len = glm::length(dir);
        if (len > 0.0f && std::isfinite(len)) v.tangent = glm::vec4(dir / len, t[3] < 0 ? -1.0f : 1.0f);
      }
      if (uv0.present) v.uv0 = glm::vec2(uv0.values[2 * i], uv0.values[2 * i + 1]);
      if (uv1.present) v.uv1 = glm::vec2(uv1.values[2 * i], uv1.values[2 * i + 1]);
      if (colour.present) {
        const float* c = &colour.values[colour.components * i];
        v.color = glm::vec4(c[0], c[1], c[2], colour.components == 4 ? c[3] : 1.0f);
      }
      v.uv2 = glm::vec2(0.0f);
      if (skinned) {
        float w[4];
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
          const auto slot = WholeNumber(joints.values[4 * i + k], 0xFFFFFFFFu);
          // A joint the skin does not have falls back to bone 0. The cap below keeps a number over
          // 255 from wrapping round in the byte.
          const std::uint32_t bone = slot && *slot < map->size() ? (*map)[*slot] : 0;
          v.boneIndices[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(bone, 255));
          const float raw = weights.values[4 * i + k];
          w[k] = std::isfinite(raw) && raw > 0 ? raw : 0.0f;
          sum += w[k];
        }
        if (sum > 0 && std::isfinite(sum)) {
          for (float& x : w) x /= sum;
        } else {
          // Without a usable weight the vertex follows its first joint entirely.
          w[0] = 1, w[1] = w[2] = w[3] = 0;
        }
        for (int k = 0; k < 4; ++k) v.boneWeights[k] = WeightByte(w[k]);
        // Rounding can miss a total of 255, so the first weight takes the remainder: 0.5, 0.25,
        // 0.25 round to 128, 64, 64, and the first becomes 127. If the others alone reach 256, the
        // clamp gives 0 where the byte would wrap to 255.
        const int rest = v.boneWeights[1] + v.boneWeights[2] + v.boneWeights[3];
        v.boneWeights[0] = static_cast<std::uint8_t>(std::clamp(255 - rest, 0, 255));
      }
    }

    const std::size_t firstIndex = out.indices.size();
    const std::size_t total = ownIndices ? n : indexValues.size();
    const std::size_t triangles = total / 3;
    elementsLeft_ -= n + budgetIndices;
    out.indices.reserve(firstIndex + triangles * 3);
    std::size_t highest = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
      // Indices stay relative to this primitive's first vertex; the submesh's baseVertex records
      // where that is.
      std::uint32_t tri[3];
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = 3 * t + static_cast<std::size_t>(k);
        if (ownIndices) {
          tri[k] = static_cast<std::uint32_t>(at);
        } else {
          const float f = indexValues[at];
          // The comparisons are negated so that NaN fails them too.
          if (!(f >= 0.0f) || !(f < static_cast<float>(n))) {
            error = fmt::format("mesh {} primitive {}: index out of range", m, p);
            return false;
          }
          tri[k] = static_cast<std::uint32_t>(f);
          if (tri[k] >= n) {
            error = fmt::format("mesh {} primitive {}: index out of range", m, p);
            return false;
          }
        }
        highest = std::max<std::size_t>(highest, tri[k]);
      }
      // A mirroring transform such as scale (-1, 1, 1) reverses the winding; 0, 1, 2 is stored as
      // 0, 2, 1. The generated normals below depend on this corrected order.
      if (det < 0) std::swap(tri[1], tri[2]);
      out.indices.insert(out.indices.end(), tri, tri + 3);
    }
    const std::uint32_t* idx = out.indices.data() + firstIndex;
    const std::size_t indexCount = out.indices.size() - firstIndex;

    std::uint32_t material = 0;
    if (const json::Value* mat = prim.Find("material"); mat != nullptr && mat->kind == json::Kind::Number &&
                                                         !out.materials.empty()) {
      // A material number out of range leaves material 0.
      if (const auto i = WholeNumber(mat->number, out.materials.size() - 1)) material = static_cast<std::uint32_t>(*i);
    }

    std::string groupName = nodeExtras_ != nullptr ? nodeExtras_->String("mesh_group", "") : std::string();
    if (groupName.empty()) {
      // Cuts at the last dot, so "body.001" looks for group "body".
      const std::size_t dot = nodeName.rfind('.');
      groupName = dot == std::string::npos ? nodeName : nodeName.substr(0, dot);
    }
    std::uint16_t group = 0;
    // The first equal name wins and an unknown name falls to group 0. The bound keeps the number
    // within 16 bits.
    for (std::size_t g = 0; g < groupNames_.size() && g <= 0xFFFF; ++g) {
      if (groupNames_[g] == groupName) {
        group = static_cast<std::uint16_t>(g);
        break;
      }
    }

    std::uint32_t flags = 0;
    const json::Value* primExtras = prim.Find("extras");
    // Flags given as text replace those derived from the material instead of adding to them.
    const std::string flagText = primExtras != nullptr ? primExtras->String("flags", "") : std::string();
    if (!flagText.empty()) {
      char* end = nullptr;
      errno = 0;
      // Base 0 accepts "32", "0x20" and octal "040" alike. errno is cleared beforehand because
      // success does not reset it. The minus sign needs its own test: strtoull negates, so
      // "-18446744073709551615" would pass as 1.
      const unsigned long long value = std::strtoull(flagText.c_str(), &end, 0);
      if (end != flagText.c_str() + flagText.size() || errno != 0 || value > 0xFFFFFFFFull ||
          flagText.find('-') != std::string::npos) {
        error = fmt::format("mesh {} primitive {}: flags \"{}\" is not a number", m, p, flagText);
        return false;
      }
      flags = static_cast<std::uint32_t>(value);
    } else {
      if (material < doubleSided_.size() && doubleSided_[material]) flags |= 0x20;
      if (material < alphaMask_.size() && alphaMask_[material]) flags |= 0x4080;
    }

    // Fills in only what is missing; supplied normals or tangents are kept. Vertices no triangle
    // uses get no direction from any face.
    if ((!normal.present || !tangent.present) && indexCount > 0) {
      const std::size_t span = highest + 1;
      std::vector<glm::vec3> accN(span, glm::vec3(0)), accT(span, glm::vec3(0)), accB(span, glm::vec3(0));
      for (std::size_t t = 0; t + 2 < indexCount; t += 3) {
        const std::uint32_t i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
        const glm::vec3 e1 = verts[i1].position - verts[i0].position;
        const glm::vec3 e2 = verts[i2].position - verts[i0].position;
        // Left unnormalised: its length is twice the triangle's area, so larger faces weigh more
        // in the shared vertex normal.
        const glm::vec3 face = glm::cross(e1, e2);
        glm::vec3 tan(0), bit(0);
        if (uv0.present) {
          const glm::vec2 d1 = verts[i1].uv0 - verts[i0].uv0;
          const glm::vec2 d2 = verts[i2].uv0 - verts[i0].uv0;
          // Twice the signed area in texture space. Near zero the texture directions are
          // undefined, and the triangle adds no tangent.
          const float r = d1.x * d2.y - d2.x * d1.y;
          if (std::fabs(r) > 1e-12f) {
            tan = (e1 * d2.y - e2 * d1.y) / r;
            bit = (e2 * d1.x - e1 * d2.x) / r;
          }
        }
        for (const std::uint32_t c : {i0, i1, i2}) {
          accN[c] += face;
          accT[c] += tan;
          accB[c] += bit;
        }
      }
      for (std::size_t i = 0; i < span; ++i) {
        Vertex& v = verts[i];
        if (!normal.present) {
          const float len = glm::length(accN[i]);
          if (len > 1e-12f && std::isfinite(len)) v.normal = accN[i] / len;
        }
        if (!tangent.present) {
          const glm::vec3 nrm = v.normal;
          // Removes the part along the normal, which therefore has to be settled first, just
          // above.
          glm::vec3 t = accT[i] - nrm * glm::dot(nrm, accT[i]);
          // Also true for NaN. Without texture coordinates this is the usual way: normal (0, 0, 1)
          // with axis y gives tangent (1, 0, 0). The other axis serves normals nearly parallel to
          // y, where the cross product would vanish.
          if (!(glm::length(t) >= 1e-8f)) {
            const glm::vec3 axis = std::fabs(nrm.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            t = glm::cross(axis, nrm);
          }
          const float len = glm::length(t);
          if (len > 0.0f && std::isfinite(len)) t /= len;
          // The sign tells whether the texture's second direction agrees with normal x tangent;
          // with no such direction the dot product is 0 and the sign +1.
          const float sign = glm::dot(glm::cross(nrm, t), accB[i]) < 0 ? -1.0f : 1.0f;
          v.tangent = glm::vec4(t, sign);
        }
      }
    }

    SubMesh sub;
    sub.firstIndex = static_cast<std::uint32_t>(firstIndex);
    sub.indexCount = static_cast<std::uint32_t>(indexCount);
    sub.baseVertex = static_cast<std::uint32_t>(baseVertex);
    sub.material = material;
    sub.pass = 0;
    sub.kind = 0;
    sub.doubleSided = 0;
    sub.skinned = skinned ? 1 : 0;
    sub.castsShadow = 1;
    sub.doubleSidedShadow = 0;
    sub.group = group;
    sub.layer = 0;
    out.submeshes.push_back(sub);
    FmdlMeshInfo info;
    info.flags = flags;
    info.material = material;
    info.vertexCount = static_cast<std::uint32_t>(n);
    info.indexCount = static_cast<std::uint32_t>(indexCount);
    info.skinned = skinned;
    info.boneGroup = -1;
    out.meshes.push_back(std::move(info));
  }
  return true;
}

}  // namespace hv::mods
