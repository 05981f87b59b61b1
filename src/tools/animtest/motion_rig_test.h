// The motion rig test of the animation self-test: a "motion_" reference with
// a "rig" section names a model and lists frames with the expected model-space
// position and rotation of every bone. The test samples the motion through
// the finger rig bound to that model's skeleton, evaluates it and compares;
// it also checks that evaluating the values made relative to the evaluated
// pose places every bone where the plain evaluation did.
#pragma once

#include <string>
#include <string_view>

#include "tools/animtest/metric_block.h"
#include "tools/animtest/ref_document.h"

namespace hv {
class Vfs;
}
namespace hv::anim {
struct Gani;
}

namespace hv::animtest {

inline constexpr char kFingerRigPath[] = "/Assets/qorv/rig/frig/human_finger.frig";

struct RigReport {
  bool present = false;  // the reference has a "rig" member that is not null
  MetricBlock pose;
  MetricBlock relative;
};

// The model file of a "skeleton" text: its stem m names
// "/Assets/qorv/chara/" + the first three bytes of m + "/Scenes/" + m + ".fmdl".
std::string RigModelPath(std::string_view skeleton);

// Reference: "rig" with "skeleton" (model name or path), "bones" (only its
// length is used) and "frames" (objects with "frame", "position" [x, y, z]
// and "rotation" [x, y, z, w] per skeleton bone).
RigReport CompareMotionRig(const anim::Gani& motion, RefView root, const Vfs& vfs);

}  // namespace hv::animtest
