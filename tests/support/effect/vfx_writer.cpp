/*
 * Collects nodes, parameter values and edges, then writes them as one byte stream that starts with
 * "vfx". Adding a node returns its index, by which setters and edges refer to it. The typed
 * setters all end in SetValues, which accepts just the parameters of the node's class. Build
 * follows the class's parameter order, so setters may be called in any order, and setting a
 * parameter again replaces its values.
 */
#include "support/effect/vfx_writer.h"

#include <cstring>
#include <stdexcept>

namespace hv::test {

void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t bits;
  // Copies the bit pattern without converting the number: 1.0f is 0x3F800000 and goes out as 00 00
  // 80 3F.
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, bits);
}

std::uint32_t VfxWriter::AddNode(std::string_view className) {
  for (const vfx::NodeClass& cls : vfx::NodeClasses()) {
    if (cls.name == className) {
      Node n;
      n.code = cls.id;
      // Points into the class list, which therefore has to stay in place for as long as the writer
      // is used.
      n.cls = &cls;
      nodes_.push_back(std::move(n));
      return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
  }
  throw std::invalid_argument("no node class " + std::string(className));
}

// Such a node has no class: SetValues refuses it, and Build writes its code with no parameters
// after it.
std::uint32_t VfxWriter::AddRawNode(std::uint64_t classCode) {
  Node n;
  n.code = classCode;
  nodes_.push_back(std::move(n));
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

VfxWriter& VfxWriter::SetValues(std::uint32_t node, std::uint32_t key, Values values) {
  if (node >= nodes_.size() || !nodes_[node].cls) throw std::invalid_argument("no such class node");
  for (const vfx::ParamSpec& p : nodes_[node].cls->params) {
    // Only the key is checked here. Values of the wrong kind, such as floats for a kUint
    // parameter, are noticed in Build, where std::get throws.
    if (p.key == key) {
      nodes_[node].values[key] = std::move(values);
      return *this;
    }
  }
  throw std::invalid_argument("parameter not in class " + std::string(nodes_[node].cls->name));
}

VfxWriter& VfxWriter::Ints(std::uint32_t node, std::string_view name, std::vector<std::uint64_t> values) {
  return SetValues(node, vfx::ParamKey(name), std::move(values));
}
VfxWriter& VfxWriter::Ints(std::uint32_t node, std::uint32_t key, std::vector<std::uint64_t> values) {
  return SetValues(node, key, std::move(values));
}
VfxWriter& VfxWriter::Floats(std::uint32_t node, std::string_view name, std::vector<float> values) {
  return Floats(node, vfx::ParamKey(name), std::move(values));
}
VfxWriter& VfxWriter::Floats(std::uint32_t node, std::uint32_t key, std::vector<float> values) {
  std::vector<glm::vec4> v;
  // Floats share the storage of vectors. Build writes just x for a kFloat parameter; on a kVector
  // parameter, 2.0 becomes (2, 0, 0, 0).
  for (float f : values) v.emplace_back(f, 0.0f, 0.0f, 0.0f);
  return SetValues(node, key, std::move(v));
}
VfxWriter& VfxWriter::Vectors(std::uint32_t node, std::string_view name, std::vector<glm::vec4> values) {
  return SetValues(node, vfx::ParamKey(name), std::move(values));
}
VfxWriter& VfxWriter::Vectors(std::uint32_t node, std::uint32_t key, std::vector<glm::vec4> values) {
  return SetValues(node, key, std::move(values));
}
VfxWriter& VfxWriter::Strings(std::uint32_t node, std::string_view name, std::vector<std::string> values) {
  return SetValues(node, vfx::ParamKey(name), std::move(values));
}
VfxWriter& VfxWriter::Strings(std::uint32_t node, std::uint32_t key, std::vector<std::string> values) {
  return SetValues(node, key, std::move(values));
}

VfxWriter& VfxWriter::Connect(std::uint32_t source, std::uint32_t destination, std::uint8_t port,
                              std::array<std::uint8_t, 3> otherPorts) {
  // The main port is stored last, after the three others, and Build writes the four bytes in this
  // order.
  edges_.push_back({source, destination, {otherPorts[0], otherPorts[1], otherPorts[2], port}});
  return *this;
}

std::vector<std::uint8_t> VfxWriter::Build() const {
  std::vector<std::uint8_t> out = {'v', 'f', 'x'};
  PutU16(out, headerValue_);
  // Both counts are 16-bit fields, so a file holds at most 65,535 nodes and as many edges.
  PutU16(out, static_cast<std::uint16_t>(nodes_.size()));
  PutU16(out, static_cast<std::uint16_t>(edges_.size()));
  // The tag and three 16-bit fields make 9 bytes; six zeros fill the header up to 15.
  out.resize(15, 0);
  for (const Node& n : nodes_) {
    PutU64(out, n.code);
    if (!n.cls) continue;
    for (const vfx::ParamSpec& p : n.cls->params) {
      const auto it = n.values.find(p.key);
      // No keys are written, so position alone identifies a parameter. One that was not set still
      // needs its count byte of 0, or the ones after it would be read in its place.
      if (it == n.values.end()) {
        PutU8(out, 0);
        continue;
      }
      const Values& v = it->second;
      using vfx::ParamType;
      switch (p.type) {
        case ParamType::kBool:
        case ParamType::kUint:
        case ParamType::kCode:
        case ParamType::kFileCode: {
          const auto& ints = std::get<std::vector<std::uint64_t>>(v);
          // The count is one byte, so a parameter holds at most 255 values. Two kUint values take
          // 1 + 2 * 4 = 9 bytes.
          PutU8(out, static_cast<std::uint8_t>(ints.size()));
          for (std::uint64_t x : ints) {
            if (p.type == ParamType::kBool) PutU8(out, static_cast<std::uint8_t>(x));
            else if (p.type == ParamType::kUint) PutU32(out, static_cast<std::uint32_t>(x));
            else PutU64(out, x);
          }
          break;
        }
        case ParamType::kFloat:
        case ParamType::kVector: {
          const auto& vecs = std::get<std::vector<glm::vec4>>(v);
          PutU8(out, static_cast<std::uint8_t>(vecs.size()));
          for (const glm::vec4& x : vecs) {
            PutF32(out, x.x);
            if (p.type == ParamType::kVector) {
              PutF32(out, x.y);
              PutF32(out, x.z);
              PutF32(out, x.w);
            }
          }
          break;
        }
        case ParamType::kString: {
          const auto& strs = std::get<std::vector<std::string>>(v);
          PutU8(out, static_cast<std::uint8_t>(strs.size()));
          for (const std::string& s : strs) {
            // The length leaves out the zero that follows the text: "ab" is written as 02 00 61 62
            // 00.
            PutU16(out, static_cast<std::uint16_t>(s.size()));
            out.insert(out.end(), s.begin(), s.end());
            PutU8(out, 0);
          }
          break;
        }
      }
    }
  }
  // The node count alone decides the index width for all edges: up to 254 nodes an edge takes 2 +
  // 4 = 6 bytes, from 255 on it takes 4 + 4 = 8.
  const bool wide = nodes_.size() >= 255;
  for (const Edge& e : edges_) {
    if (wide) {
      PutU16(out, static_cast<std::uint16_t>(e.source));
      PutU16(out, static_cast<std::uint16_t>(e.destination));
    } else {
      PutU8(out, static_cast<std::uint8_t>(e.source));
      PutU8(out, static_cast<std::uint8_t>(e.destination));
    }
    for (std::uint8_t p : e.ports) PutU8(out, p);
  }
  return out;
}

}  // namespace hv::test
