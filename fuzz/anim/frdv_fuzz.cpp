// Fuzz target: help-bone tables, evaluated over a small posed skeleton.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/anim/help_bones.h"

// A table that reads is evaluated over 40 bones with a fixed pose, so only the input bytes vary
// between runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::FrdvTable table;
  std::string error;
  if (!table.Read(std::span<const std::uint8_t>(data, size), &error)) return 0;
  std::vector<glm::vec3> local(40, glm::vec3(0.1f, 0.2f, 0.3f));
  // The axis has unit length (0.36 + 0.64 = 1), as angleAxis needs.
  std::vector<glm::quat> rotations(40, glm::angleAxis(0.7f, glm::vec3(0.0f, 0.6f, 0.8f)));
  std::vector<glm::vec3> positions(40, glm::vec3(1.0f));
  // Length 0, so not a rotation: inverting it would divide by zero.
  rotations[3] = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
  // A half turn about X: w, the cosine of half the angle, is 0.
  rotations[4] = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  table.Evaluate(local, rotations, positions);
  float sink = static_cast<float>(table.CountUnsupported());
  for (const glm::vec3& p : positions) sink += p.x;
  volatile float keep = sink;
  (void)keep;
  return 0;
}
