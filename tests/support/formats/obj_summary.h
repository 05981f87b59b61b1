#pragma once
// A Wavefront OBJ file read by an independent reader (obj_summary.py beside
// this file, run with python3): what the tests compare of a written OBJ.
#include <cstddef>
#include <filesystem>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

namespace hv::test {

struct ObjSummary {
  bool read = false;  // the reader ran and said everything below
  std::string error;  // its error stream when it did not
  std::vector<std::string> objects;
  std::size_t faces = 0;
  std::size_t outside = 0;  // face corners outside the vertex list
  std::vector<glm::vec3> vertices;
};

ObjSummary ReadObjSummary(const std::filesystem::path& obj);

}  // namespace hv::test
