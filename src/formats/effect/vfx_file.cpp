// Reader and accessors of effect node files. See vfx_file.h for the layout.
#include "formats/effect/vfx_file.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "formats/effect/byte_cursor.h"

namespace hv::vfx {

namespace {

// The fixed head ends here and the first node record follows. The size minimum is one byte more,
// so a head alone is refused. With no nodes, any edge fails its index check and any leftover byte
// counts as trailing, so a successful read has at least one node.
constexpr std::uint64_t kHeaderSize = 15;
constexpr std::uint64_t kMinFileSize = 16;

// Returns false whatever it is given, so a caller can set the reason and leave in one return
// statement. With a null `error` the text is dropped.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Bytes of one value of a fixed-size type; 0 for strings.
std::uint64_t ValueSize(ParamType type) {
  switch (type) {
    case ParamType::kBool: return 1;
    case ParamType::kUint: return 4;
    case ParamType::kFloat: return 4;
    case ParamType::kVector: return 16;
    case ParamType::kCode:
    case ParamType::kFileCode: return 8;
    // Strings vary in length, so ReadValues handles them before it asks for a size here.
    case ParamType::kString: return 0;
  }
  return 0;
}

const char* TruncatedText(ParamType type) {
  switch (type) {
    case ParamType::kBool: return "bool truncated";
    case ParamType::kUint: return "uint truncated";
    case ParamType::kFloat: return "float truncated";
    case ParamType::kVector: return "vector truncated";
    case ParamType::kString: return "string truncated";
    case ParamType::kCode:
    case ParamType::kFileCode: return "code truncated";
  }
  return "value truncated";
}

// Reads the n values of one parameter. False with the reason when they run
// past the end.
bool ReadValues(detail::ByteCursor& in, std::uint32_t n, VfxParam& param, std::string* error) {
  const ParamType type = param.type;
  // Each string's length is known only once its own prefix is read, so bounds are checked string
  // by string. "abc" takes 2 + 3 + 1 = 6 bytes, and the second check covers the text together with
  // the byte after it.
  if (type == ParamType::kString) {
    param.strings.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!in.Has(2)) return Fail(error, TruncatedText(type));
      const std::uint64_t len = in.U16();
      if (!in.Has(len + 1)) return Fail(error, TruncatedText(type));
      param.strings.push_back(in.Text(len));
      in.Skip(1);  // one byte after the text; its value is not meaningful
    }
    return true;
  }
  // Fixed-size values: the whole block is checked at once (n <= 255).
  if (!in.Has(std::uint64_t{n} * ValueSize(type))) return Fail(error, TruncatedText(type));
  // The check above covers every read below; 255 vectors, for instance, need 4080 bytes. With n =
  // 0 the lists stay empty, and the accessors then treat the parameter as if it were missing.
  switch (type) {
    case ParamType::kBool:
      param.integers.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) param.integers.push_back(in.U8());
      break;
    case ParamType::kUint:
      param.integers.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) param.integers.push_back(in.U32());
      break;
    case ParamType::kCode:
    case ParamType::kFileCode:
      param.integers.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) param.integers.push_back(in.U64());
      break;
    case ParamType::kFloat:
      param.vectors.reserve(n);
      // The value goes into x, where GetFloat looks for floats and vectors alike.
      for (std::uint32_t i = 0; i < n; ++i) param.vectors.emplace_back(in.F32(), 0.0f, 0.0f, 0.0f);
      break;
    case ParamType::kVector:
      param.vectors.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        // Four separate statements fix the read order. C++ does not specify the order in which
        // call arguments are evaluated, so reading inside the emplace_back call could swap
        // components.
        const float x = in.F32();
        const float y = in.F32();
        const float z = in.F32();
        const float w = in.F32();
        param.vectors.emplace_back(x, y, z, w);
      }
      break;
    case ParamType::kString: break;
  }
  return true;
}

}  // namespace

bool ReadVfxFile(std::span<const std::uint8_t> bytes, VfxFile& out, std::string* error) {
  out = VfxFile{};
  // The size test must come first: it makes the three signature bytes and the header reads below
  // valid.
  if (bytes.size() < kMinFileSize || bytes[0] != 'v' || bytes[1] != 'f' || bytes[2] != 'x') {
    return Fail(error, "not a vfx file");
  }
  detail::ByteCursor in(bytes);
  in.Seek(3);
  out.headerValue = in.U16();
  const std::uint32_t nodeCount = in.U16();
  const std::uint32_t edgeCount = in.U16();
  in.Seek(kHeaderSize);

  // A node record takes at least 8 bytes: never reserve more than could fit.
  out.nodes.reserve(std::min<std::uint64_t>(nodeCount, in.Remaining() / 8));
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    const std::uint64_t at = in.Position();
    if (!in.Has(8)) return Fail(error, fmt::format("node {} truncated", i));
    const std::uint64_t code = in.U64();
    // The cast drops the upper half of the code: 0x1234567800000001 looks up class 0x00000001. A
    // record carries no length of its own, so one of an unknown class cannot be skipped and the
    // read ends there.
    const NodeClass* cls = FindNodeClass(static_cast<std::uint32_t>(code));
    if (!cls) return Fail(error, fmt::format("node {} at {:#x}: unknown class {:#x}", i, at, code));
    VfxNode node;
    node.nodeClass = cls;
    node.index = i;
    node.params.reserve(cls->params.size());
    // Blocks hold neither key nor type, so the table alone says how to decode each one. A class
    // entry with a wrong type or order would shift every read after it.
    for (const ParamSpec& declared : cls->params) {
      if (!in.Has(1)) return Fail(error, fmt::format("{} truncated", cls->name));
      const std::uint32_t n = in.U8();
      VfxParam param;
      param.key = declared.key;
      param.type = declared.type;
      if (!ReadValues(in, n, param, error)) return false;
      // Parameters with no values are added too, which keeps positions in `params` equal to those
      // in the class table.
      node.params.push_back(std::move(param));
    }
    out.nodes.push_back(std::move(node));
  }

  // The node count alone picks the width: 254 nodes give 6-byte edges, 255 give 8-byte ones,
  // although index 254 would still fit in a byte.
  const std::uint64_t edgeSize = nodeCount < 255 ? 6 : 8;
  out.edges.reserve(std::min<std::uint64_t>(edgeCount, in.Remaining() / edgeSize));
  for (std::uint32_t i = 0; i < edgeCount; ++i) {
    if (!in.Has(edgeSize)) return Fail(error, "edges truncated");
    VfxEdge edge;
    edge.source = edgeSize == 6 ? in.U8() : in.U16();
    edge.destination = edgeSize == 6 ? in.U8() : in.U16();
    for (std::uint8_t& port : edge.ports) port = in.U8();
    // Here `nodes` holds exactly nodeCount entries, so both ends of every stored edge are valid
    // indices into it.
    if (edge.source >= nodeCount || edge.destination >= nodeCount) {
      return Fail(error, "edge node index out of range");
    }
    out.edges.push_back(edge);
  }

  if (in.Remaining() != 0) return Fail(error, fmt::format("{} trailing bytes", in.Remaining()));
  return true;
}

// --- accessors --------------------------------------------------------------

const VfxParam* VfxNode::FindParam(std::uint32_t key) const {
  for (const VfxParam& p : params) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

float VfxNode::GetFloat(std::uint32_t key, float fallback, std::size_t index) const {
  const VfxParam* p = FindParam(key);
  if (!p) return fallback;
  // ReadValues fills just one of the three lists, and the type tells which. Large integers lose
  // precision as floats: 16777217 becomes 16777216.
  switch (p->type) {
    case ParamType::kFloat:
    case ParamType::kVector:
      return index < p->vectors.size() ? p->vectors[index].x : fallback;
    case ParamType::kBool:
    case ParamType::kUint:
    case ParamType::kCode:
    case ParamType::kFileCode:
      return index < p->integers.size() ? static_cast<float>(p->integers[index]) : fallback;
    case ParamType::kString: break;
  }
  return fallback;
}

std::uint32_t VfxNode::GetUint(std::uint32_t key, std::uint32_t fallback, std::size_t index) const {
  const VfxParam* p = FindParam(key);
  // No type test is needed, since `integers` is empty for float, vector and string parameters. A
  // code loses its upper half here; GetCode returns all 64 bits.
  if (!p || index >= p->integers.size()) return fallback;
  return static_cast<std::uint32_t>(p->integers[index]);
}

glm::vec4 VfxNode::GetVector(std::uint32_t key, glm::vec4 fallback) const {
  const VfxParam* p = FindParam(key);
  // A float parameter passes as well: 2.5 comes back as (2.5, 0, 0, 0), not as the fallback.
  if (!p || p->vectors.empty()) return fallback;
  return p->vectors.front();
}

std::string VfxNode::GetString(std::uint32_t key) const {
  const VfxParam* p = FindParam(key);
  if (!p || p->strings.empty()) return {};
  return p->strings.front();
}

std::uint64_t VfxNode::GetCode(std::uint32_t key) const {
  const VfxParam* p = FindParam(key);
  // A stored 0 and a missing parameter look the same to the caller.
  if (!p || p->integers.empty()) return 0;
  return p->integers.front();
}

float VfxNode::GetFloat(std::string_view name, float fallback, std::size_t index) const {
  return GetFloat(ParamKey(name), fallback, index);
}

std::uint32_t VfxNode::GetUint(std::string_view name, std::uint32_t fallback, std::size_t index) const {
  return GetUint(ParamKey(name), fallback, index);
}

glm::vec4 VfxNode::GetVector(std::string_view name, glm::vec4 fallback) const {
  return GetVector(ParamKey(name), fallback);
}

std::string VfxNode::GetString(std::string_view name) const { return GetString(ParamKey(name)); }

std::vector<float> VfxNode::GetFloatList(std::string_view name) const {
  std::vector<float> list;
  // Unlike GetFloat, this does not convert integers: a bool, uint or code parameter gives an empty
  // list, as a missing one does.
  if (const VfxParam* p = FindParam(ParamKey(name))) {
    list.reserve(p->vectors.size());
    for (const glm::vec4& v : p->vectors) list.push_back(v.x);
  }
  return list;
}

const VfxNode* VfxFile::FindInput(std::uint32_t node, std::uint8_t port) const {
  for (const VfxEdge& e : edges) {
    if (e.destination == node && e.InputPort() == port && e.source < nodes.size()) {
      return &nodes[e.source];
    }
  }
  return nullptr;
}

// --- sound events -----------------------------------------------------------

bool ReadSoundEvents(std::span<const std::uint8_t> bytes, SoundCall& out) {
  VfxFile file;
  if (!ReadVfxFile(bytes, file, nullptr)) return false;
  constexpr std::uint32_t kFlag1 = 0x37CD447C;
  constexpr std::uint32_t kFlag7 = 0x6F15D5A0;
  constexpr std::uint32_t kValue = 0xD2ECAC68;
  constexpr std::uint32_t kCount = 0xE3A9CADA;
  for (const VfxNode& node : file.nodes) {
    if (!node.Is("FxSoundCallProgramEffectNode")) continue;
    // Fallbacks come from a fresh SoundCall, not from `out`, which may still hold the caller's
    // values or those of an earlier node.
    const SoundCall defaults;
    out.soundEvent = node.GetString("soundEvent");
    out.soundStop = node.GetString("soundStop");
    // Bools are kept as raw bytes, so any non-zero value, such as 2, counts as set.
    out.flag1 = node.GetUint(kFlag1, defaults.flag1 ? 1 : 0) != 0;
    out.flag7 = node.GetUint(kFlag7, defaults.flag7 ? 1 : 0) != 0;
    out.value = node.GetFloat(kValue, defaults.value);
    out.count = node.GetUint(kCount, defaults.count);
    // Tested only after all six fields are overwritten, so `out` never mixes two nodes. If the
    // first sound call has an empty event and the second has "hit", everything in `out` comes from
    // the second.
    if (!out.soundEvent.empty()) return true;
  }
  return false;
}

}  // namespace hv::vfx
