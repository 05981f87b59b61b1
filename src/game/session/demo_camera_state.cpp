#include "game/session/demo_camera_state.h"

namespace hv::game {

DemoParameterBlock DemoParameterBlockOf(const DemoCameraParams& p) {
  DemoParameterBlock b;
  b.flags = p.flags;
  b.shutter = p[3];
  b.exposureCompensation = p[4];
  b.minExposure = p[5];
  b.maxExposure = p[6];
  b.bloomSize = p[7];
  b.keyValue = p[10];
  b.bloomWeight = p[8];
  b.bloomBrightnessExtraction = p[9];
  b.addExpComp = {p[13], p[14], p[15]};
  b.addExpCompEv = {p[16], p[17], p[18]};
  return b;
}

void FillDemoCameraState(const DemoPlayer& demos, DemoState& out) {
  // The scene is drawn two ticks behind the game: it takes the parameters
  // of then, which outlast the camera demo by as long.
  const DemoCameraParams* params = demos.DelayedCameraParams();
  if (params == nullptr) params = demos.HeldSceneryCameraParams();
  if (params != nullptr)
    out.cameraSettings = DemoParameterBlockOf(*params);
  else
    out.cameraSettings.reset();
}

}  // namespace hv::game
