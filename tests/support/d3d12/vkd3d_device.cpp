/*
 * Builds the back end's device with the options vkd3d needs and drops it when Init fails, with the
 * reason left in `error`.
 */
#include "support/d3d12/vkd3d_device.h"

namespace hv::test::d3d12 {

std::unique_ptr<gpu::d3d12::DeviceImpl> MakeVkd3dDevice(std::string& error) {
  gpu::d3d12::DeviceImpl::TestOptions test;
  test.requirementsReportOnly = true;
  test.skipRootSignature = true;
  test.featureLevel = 0xb000;
  auto device = std::make_unique<gpu::d3d12::DeviceImpl>(gpu::d3d12::DeviceDesc{}, test);
  if (!device->Init(error)) return nullptr;
  return device;
}

}  // namespace hv::test::d3d12
