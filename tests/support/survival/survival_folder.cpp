/*
 * Writes the JSON and glTF files by joining text, with names unescaped and raw values put in as
 * given, so a test can produce broken values on purpose. The maps iterate in key order, so equal
 * records give equal text. NodeFileWriter gathers materials and nodes first, and each output call
 * builds the whole file from them anew.
 */
#include "support/survival/survival_folder.h"

#include <fmt/format.h>

namespace hv::test {
namespace {

std::string Numbers(const std::vector<float>& values) {
  std::string s = "[";
  for (std::size_t i = 0; i < values.size(); ++i) s += fmt::format("{}{}", i ? "," : "", values[i]);
  return s + "]";
}

// Adds the quotes only; a quote or backslash inside `text` goes out as it is.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string GunsJson(const std::map<std::string, GunsEntry>& entries) {
  std::string out = "{";
  bool firstEntry = true;
  for (const auto& [name, e] : entries) {
    out += (firstEntry ? "" : ",") + Quoted(name) + ":{";
    firstEntry = false;
    std::vector<std::string> members;
    // An empty file name leaves the key out altogether, while "parts" is written even when empty,
    // as {}.
    if (!e.file.empty()) members.push_back("\"file\":" + Quoted(e.file));
    std::string parts = "\"parts\":{";
    bool first = true;
    for (const auto& [part, node] : e.parts) {
      parts += (first ? "" : ",") + Quoted(part) + ":" + Quoted(node);
      first = false;
    }
    members.push_back(parts + "}");
    for (const auto& [key, value] : e.keys) members.push_back(Quoted(key) + ":" + value);
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
    out += "}";
  }
  return out + "}";
}

std::string CarryPosesJson(const std::map<std::string, CarryPosesRecord>& guns) {
  const auto pose = [](const CarryPoseRecord& p) {
    // Doubled braces are fmt's way to write a literal brace; the single {} pairs take the three
    // arrays.
    return fmt::format(R"({{"gun":{},"right_pole":{},"left_pole":{}}})", Numbers(p.gun), Numbers(p.right_pole),
                       Numbers(p.left_pole));
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [name, g] : guns) {
    out += fmt::format(R"({}"{}":{{"ready":{},"run":{}}})", first ? "" : ",", name, pose(g.ready), pose(g.run));
    first = false;
  }
  return out + "}";
}

std::string NumbersJson(const std::vector<float>& values) { return Numbers(values); }

std::string HandPressJson(const std::map<std::string, HandPressRecord>& guns) {
  const auto list = [](const std::vector<std::string>& keys) {
    std::string out = "[";
    // The keys go in without quotes, so the one key "[1,2]" gives [[1,2]].
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + keys[i];
    return out + "]";
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [name, g] : guns) {
    out += fmt::format(R"({}"{}":{{"right":{},"left":{}}})", first ? "" : ",", name, list(g.right), list(g.left));
    first = false;
  }
  return out + "}";
}

std::string ReloadsJson(const ReloadsRecord& file) {
  std::vector<std::string> members;
  for (const auto& [name, g] : file.guns) {
    std::vector<std::string> gun;
    // `keys_raw` wins when both are set. A `keys` that is set but empty writes "keys":[], where an
    // unset one writes nothing.
    if (g.keys_raw) {
      gun.push_back("\"keys\":" + *g.keys_raw);
    } else if (g.keys) {
      std::string keys = "\"keys\":[";
      for (std::size_t i = 0; i < g.keys->size(); ++i) keys += (i ? "," : "") + (*g.keys)[i];
      gun.push_back(keys + "]");
    }
    for (const auto& [key, value] : g.values) gun.push_back(Quoted(key) + ":" + value);
    std::string text = Quoted(name) + ":{";
    for (std::size_t i = 0; i < gun.size(); ++i) text += (i ? "," : "") + gun[i];
    members.push_back(text + "}");
  }
  // Without shapes the member is absent, so an empty record gives just {}.
  if (!file.shapes.empty()) {
    std::string shapes = "\"shapes\":{";
    bool first = true;
    for (const auto& [name, shape] : file.shapes) {
      shapes += (first ? "" : ",") + Quoted(name) + ":" + shape;
      first = false;
    }
    members.push_back(shapes + "}");
  }
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
  return out + "}";
}

// The index returned is the one to put in Primitive::material; Build writes that number out
// unchecked.
int NodeFileWriter::AddMaterial(const std::string& name, bool withImage) {
  materials_.push_back({name, withImage});
  return static_cast<int>(materials_.size() - 1);
}

void NodeFileWriter::AddNode(const std::string& name, const std::vector<Primitive>& primitives) {
  nodes_.push_back({name, primitives});
}

const GltfWriter& NodeFileWriter::Build() const {
  // Starting from an empty writer keeps views of earlier builds from piling up. The returned
  // reference, and the one from Binary(), point into `built_`, so the next output call changes
  // what they show.
  built_ = GltfWriter();
  std::string materials = "[", textures = "[", images = "[";
  int imageCount = 0;
  for (std::size_t i = 0; i < materials_.size(); ++i) {
    const Material& m = materials_[i];
    std::string pbr;
    if (m.image) {
      // Image bytes are carried, not decoded, by the import.
      const GltfBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', static_cast<std::uint8_t>(i)};
      const int view = built_.AddView(png);
      images += fmt::format(R"({}{{"bufferView":{},"mimeType":"image/png"}})", imageCount ? "," : "", view);
      // Images and textures are numbered by imageCount, not by material: with images on materials
      // 0 and 2 only, material 2 uses texture 1.
      textures += fmt::format(R"({}{{"source":{}}})", imageCount ? "," : "", imageCount);
      pbr = fmt::format(R"(,"pbrMetallicRoughness":{{"baseColorTexture":{{"index":{}}}}})", imageCount);
      ++imageCount;
    }
    materials += fmt::format(R"({}{{"name":"{}"{}}})", i ? "," : "", m.name, pbr);
  }
  std::string meshes = "[", nodes = "[", scene = "[";
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    std::string prims = "[";
    for (std::size_t p = 0; p < nodes_[n].primitives.size(); ++p) {
      const Primitive& prim = nodes_[n].primitives[p];
      std::vector<float> pos, nrm, uv;
      std::vector<std::uint32_t> idx;
      for (int t = 0; t < prim.triangles; ++t) {
        const float x = static_cast<float>(t), y = static_cast<float>(n), z = static_cast<float>(p);
        // The position tells where a triangle came from, as x is the triangle, y the node and z
        // the primitive. Triangle 3 of primitive 1 in node 2 has the corners (3,2,1), (4,2,1) and
        // (3,3,1), counter-clockwise about the +z normal.
        const float corners[3][3] = {{x, y, z}, {x + 1, y, z}, {x, y + 1, z}};
        for (const auto& c : corners) {
          pos.insert(pos.end(), {c[0], c[1], c[2]});
          nrm.insert(nrm.end(), {0, 0, 1});
          uv.insert(uv.end(), {c[0] * 0.1f, c[1] * 0.1f});
          // The size is taken before the push, so the indices run 0, 1, 2 and on. No corner is
          // shared: two triangles take six vertices.
          idx.push_back(static_cast<std::uint32_t>(idx.size()));
        }
      }
      const int a = built_.AddFloats(pos, "VEC3");
      const int b = built_.AddFloats(nrm, "VEC3");
      const int c = built_.AddFloats(uv, "VEC2");
      const int d = built_.AddIndices(idx);
      prims += fmt::format(R"({}{{"attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}},"indices":{},"material":{}}})",
                           p ? "," : "", a, b, c, d, prim.material);
    }
    // `prims` is still open here and the format string closes its bracket. Each node has one mesh,
    // under the same number.
    meshes += fmt::format(R"({}{{"primitives":{}]}})", n ? "," : "", prims);
    nodes += fmt::format(R"({}{{"name":"{}","mesh":{}}})", n ? "," : "", nodes_[n].name, n);
    scene += fmt::format("{}{}", n ? "," : "", n);
  }
  // These lists are left out when they have no entries, because glTF 2.0 wants at least one
  // element in such arrays.
  if (!materials_.empty()) built_.members["materials"] = materials + "]";
  if (imageCount > 0) {
    built_.members["textures"] = textures + "]";
    built_.members["images"] = images + "]";
  }
  built_.members["meshes"] = meshes + "]";
  built_.members["nodes"] = nodes + "]";
  // One scene holds all the nodes as roots, and "scene" makes it the default.
  built_.members["scenes"] = "[{\"nodes\":" + scene + "]}]";
  built_.members["scene"] = "0";
  return built_;
}

GltfBytes NodeFileWriter::Glb() const { return Build().Glb(); }
std::string NodeFileWriter::GltfWithDataUri() const { return Build().GltfWithDataUri(); }
std::string NodeFileWriter::GltfWithFile(const std::string& uri) const { return Build().GltfWithFile(uri); }

}  // namespace hv::test
