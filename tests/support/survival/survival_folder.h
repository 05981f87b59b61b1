// A writer of survival folders for tests: guns.json and carry_poses.json
// from records, and glTF node files (named nodes, named materials, images)
// through the glTF test writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/mods/gltf_writer.h"

namespace hv::test {

// One entry of guns.json: the node file, part name to node name, and any
// further keys as raw JSON text ("muzzle": "[1, 2, 3]").
struct GunsEntry {
  std::string file;
  std::map<std::string, std::string> parts;
  std::map<std::string, std::string> keys;
};

// guns.json: entry name ("handgun", "flashlight", ...) to entry.
std::string GunsJson(const std::map<std::string, GunsEntry>& entries);

struct CarryPoseRecord {
  std::vector<float> gun;  // 16 numbers, fewer or more for broken fixtures
  std::vector<float> right_pole{0, 0, 0};
  std::vector<float> left_pole{0, 0, 0};
};
struct CarryPosesRecord {
  CarryPoseRecord ready;
  CarryPoseRecord run;
};
// carry_poses.json: gun name to its poses.
std::string CarryPosesJson(const std::map<std::string, CarryPosesRecord>& guns);

// A glTF node file. Materials come first; each node is a mesh with one
// primitive per listed material, of `triangles` separate triangles each.
class NodeFileWriter {
 public:
  // A material; with an image its base colour is a texture of these bytes.
  int AddMaterial(const std::string& name, bool withImage = false);
  struct Primitive {
    int material = 0;
    int triangles = 1;
  };
  void AddNode(const std::string& name, const std::vector<Primitive>& primitives);

  GltfBytes Glb() const;
  std::string GltfWithDataUri() const;
  std::string GltfWithFile(const std::string& uri) const;
  const GltfBytes& Binary() const { return Build().Binary(); }

 private:
  const GltfWriter& Build() const;
  struct Material {
    std::string name;
    bool image = false;
  };
  struct Node {
    std::string name;
    std::vector<Primitive> primitives;
  };
  std::vector<Material> materials_;
  std::vector<Node> nodes_;
  mutable GltfWriter built_;
};

}  // namespace hv::test
