#include "support/vfs/synthetic_doll.h"

namespace hv::test {

SkinRig SyntheticDollRig() {
  SkinRig rig;
  rig.bones = {
      {"SKL_000_WAIST", -1, {0, 1.0f, 0}},       {"SKL_001_SPINE", 0, {0, 1.1f, 0}},
      {"SKL_002_CHEST", 1, {0, 1.3f, 0}},        {"SKL_003_NECK", 2, {0, 1.5f, 0}},
      {"SKL_004_HEAD", 3, {0, 1.6f, 0}},         {"SKL_010_LSHLD", 2, {0.05f, 1.45f, 0}},
      {"SKL_011_LUARM", 5, {0.18f, 1.45f, 0}},   {"SKL_012_LFARM", 6, {0.45f, 1.45f, 0}},
      {"SKL_013_LHAND", 7, {0.7f, 1.45f, 0}},    {"SKL_020_RSHLD", 2, {-0.05f, 1.45f, 0}},
      {"SKL_021_RUARM", 9, {-0.18f, 1.45f, 0}},  {"SKL_022_RFARM", 10, {-0.45f, 1.45f, 0}},
      {"SKL_023_RHAND", 11, {-0.7f, 1.45f, 0}},  {"SKL_030_LTHIGH", 0, {0.1f, 0.95f, 0}},
      {"SKL_031_LLEG", 13, {0.1f, 0.5f, 0.05f}}, {"SKL_032_LFOOT", 14, {0.1f, 0.08f, 0}},
      {"SKL_033_LTOE", 15, {0.1f, 0.02f, 0.12f}}, {"SKL_040_RTHIGH", 0, {-0.1f, 0.95f, 0}},
      {"SKL_041_RLEG", 17, {-0.1f, 0.5f, 0.05f}}, {"SKL_042_RFOOT", 18, {-0.1f, 0.08f, 0}},
      {"SKL_043_RTOE", 19, {-0.1f, 0.02f, 0.12f}},
      // Fingers 1 and 3 of each hand, segments 1 and 2.
      {"SKL_102_LF11", 8, {0.76f, 1.45f, 0.02f}}, {"SKL_103_LF12", 21, {0.8f, 1.45f, 0.02f}},
      {"SKL_106_LF31", 8, {0.76f, 1.45f, -0.02f}}, {"SKL_107_LF32", 23, {0.8f, 1.45f, -0.02f}},
      {"SKL_202_RF11", 12, {-0.76f, 1.45f, 0.02f}}, {"SKL_203_RF12", 25, {-0.8f, 1.45f, 0.02f}},
      {"SKL_206_RF31", 12, {-0.76f, 1.45f, -0.02f}}, {"SKL_207_RF32", 27, {-0.8f, 1.45f, -0.02f}}};
  rig.materials = {"doll_body"};
  AddBoneTriangles(rig, 0.08f);
  return rig;
}

}  // namespace hv::test
