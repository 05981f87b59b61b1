// Shared pieces of the glTF import tests: a writer with one triangle, and an
// import that returns the model and the error text.
#pragma once

#include <string>
#include <vector>

#include "mods/gltf/gltf_import.h"
#include "support/mods/gltf_writer.h"

namespace hv::mods {

struct Imported {
  bool ok = false;
  std::string error;
  FmdlModel model;
};

inline Imported Import(const test::GltfBytes& bytes, const std::string& path = "/Assets/qorv/x/m.gltf",
                       const FmdlModel* reference = nullptr, const std::string& filter = {}) {
  Imported r;
  r.ok = ImportGltf(bytes, path, reference, r.model, &r.error, filter);
  return r;
}

inline Imported Import(const std::string& text, const std::string& path = "/Assets/qorv/x/m.gltf",
                       const FmdlModel* reference = nullptr, const std::string& filter = {}) {
  return Import(test::ToGltfBytes(text), path, reference, filter);
}

// A writer holding one triangle (mesh 0 on node 0), enough for an import to
// succeed.
inline test::GltfWriter OneTriangle() {
  test::GltfWriter w;
  const int pos = w.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
  w.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":)" + std::to_string(pos) + "}}]}]";
  w.members["nodes"] = R"([{"mesh":0}])";
  return w;
}

}  // namespace hv::mods
