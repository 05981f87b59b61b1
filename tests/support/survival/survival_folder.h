// A writer of survival folders for tests: guns.json, carry_poses.json,
// hand_press.json and reloads.json from records, and glTF node files (named nodes, named materials, images)
// through the glTF test writer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// A JSON array of these numbers ("[0.5,1,2]").
std::string NumbersJson(const std::vector<float>& values);

// One gun of hand_press.json; each key as raw JSON text, so that broken keys
// ("[1,2]", "\"x\"") can be written as well as NumbersJson of six numbers.
struct HandPressRecord {
  std::vector<std::string> right;
  std::vector<std::string> left;
};
// hand_press.json: gun name to its keys.
std::string HandPressJson(const std::map<std::string, HandPressRecord>& guns);

// One gun of reloads.json. `keys` holds each key object as raw JSON text
// ("{\"t\":0.4}"); `keys_raw`, when set, is written as the whole "keys"
// value instead ("{}"); without either the gun has no "keys". `values` are
// further members as raw JSON ("item_at": "[0,0,0.1]").
struct ReloadGunRecord {
  std::optional<std::vector<std::string>> keys;
  std::optional<std::string> keys_raw;
  std::map<std::string, std::string> values;
};
struct ReloadsRecord {
  std::map<std::string, ReloadGunRecord> guns;
  std::map<std::string, std::string> shapes;  // shape name to raw JSON
};
// reloads.json.
std::string ReloadsJson(const ReloadsRecord& file);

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
