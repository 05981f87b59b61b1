/*
 * Runs a Python script on an OBJ file and parses the keyed lines it prints into a summary. A
 * failed run or an incomplete summary leaves read false and puts the reason in error.
 */
#include "support/formats/obj_summary.h"

#include <sstream>

#include "support/common/scratch.h"

namespace hv::test {

ObjSummary ReadObjSummary(const std::filesystem::path& obj) {
  ObjSummary out;
  RunOptions options;
  options.workDir = obj.parent_path();
  options.program = "/usr/bin/python3";
  // The bare name is used instead when nothing exists at the fixed path.
  if (!std::filesystem::exists(options.program)) options.program = "python3";
  const std::filesystem::path script = std::filesystem::path(HV_SOURCE_DIR) / "tests/support/formats/obj_summary.py";
  const RunResult run = RunProgram({script.string(), obj.string()}, options);
  if (run.exitCode != 0) {
    out.error = run.err.empty() ? "the OBJ reader failed" : run.err;
    return out;
  }
  std::istringstream lines(run.out);
  std::string line;
  std::size_t vertexCount = 0;
  bool counted = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "objects") {
      for (std::string name; words >> name;) out.objects.push_back(name);
    } else if (key == "vertices") {
      counted = static_cast<bool>(words >> vertexCount);
    } else if (key == "faces") {
      words >> out.faces;
    } else if (key == "outside") {
      words >> out.outside;
    } else if (key == "vertex") {
      std::size_t n = 0;
      glm::vec3 v(0.0f);
      if (words >> n >> v.x >> v.y >> v.z) out.vertices.push_back(v);
    }
  }
  // A malformed vertex line is dropped above, so it shows here as a mismatch: 8 announced and 7
  // parsed gives read false. A missing vertices line fails through counted.
  out.read = counted && out.vertices.size() == vertexCount;
  if (!out.read) out.error = "the OBJ reader's summary is incomplete:\n" + run.out;
  return out;
}

}  // namespace hv::test
