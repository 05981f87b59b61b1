// The help-bone pose test of the animation self-test: a reference file names
// a help-bone table and a model, and lists poses (input rotations and
// positions per bone, and the rotations and positions expected once the help
// bones are driven). The test drives the table over each pose and compares.
#pragma once

#include "tools/animtest/metric_block.h"
#include "tools/animtest/ref_document.h"

namespace hv {
class Vfs;
}

namespace hv::animtest {

struct HelpBoneReport {
  MetricBlock rotation;
  MetricBlock position;
};

// Reference members: "frdv" and "fmdl" (game paths), "poses" (objects with
// "rotation", "position", "outRotation", "outPosition", one element per bone:
// x, y, z[, w]; a missing or non-number component reads as 0).
HelpBoneReport CompareHelpBonePoses(RefView root, const Vfs& vfs);

}  // namespace hv::animtest
