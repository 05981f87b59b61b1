#include "support/vfs/synthetic_stages.h"

#include "support/formats/zelk2_writer.h"

namespace hv::test {

Bytes ResidentPackage() {
  FpkWriter fpk;
  fpk.Add("/Assets/qorv/level/common/resident/readme.txt", ToBytes("resident assets"));
  return fpk.Build();
}

Bytes ResidentDataPackage() {
  Zelk2Writer w;
  Zelk2Entity& tr = w.AddEntity("TransformEntity", 0x11);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {{0, 0, 0, 0}}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
  tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
  Zelk2Entity& loc = w.AddEntity("QorvRelativeStageLocator", 0x10);
  loc.staticProperties.push_back(w.Strings("name", {"resident|origin"}));
  loc.staticProperties.push_back(w.Refs("transform", {0x11}));
  FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/qorv/level/common/resident/resident.zelk2", w.Write().bytes);
  return fpkd.Build();
}

}  // namespace hv::test
