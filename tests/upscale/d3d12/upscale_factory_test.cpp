// The DirectX 12 upscaler factory over the recording fake Direct3D 12
// runtime: one backend per kind, and the upscale host making every DirectX 12
// upscaler through it with an empty program folder, whose reasons depend on
// the adapter's vendor.
#include "upscale/d3d12/upscale_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsr_d3d12_fixture.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "upscale/host/upscale_host.h"

namespace hv::gpu::d3d12::test {
namespace {

using ::testing::ElementsAreArray;

// Checks CreateUpscaleBackend from two sides: called directly with a raw integer kind, and stored
// as the factory pointer of an UpscaleHost that is then asked for each kind in turn. Both tests
// read the outcome from return values, reason strings or log lines. MakeDevice has to run first,
// since the factory takes the device by reference and the host takes a raw pointer to it.
class UpscaleFactoryTest : public FsrD3d12Fixture {};

TEST_F(UpscaleFactoryTest, OneBackendPerKind) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  struct Case {
    int kind;
    bool made;
  };
  // The refused values cover zero, the gap at 4 between kinds that are made, the numbers above 5
  // and a negative one, so an unknown integer has to give null instead of some default backend.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, true},
                        Case{6, false}, Case{7, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.kind);
    const std::unique_ptr<UpscaleBackend> backend = CreateUpscaleBackend(c.kind, *device);
    ASSERT_EQ(backend != nullptr, c.made);
    if (backend != nullptr) {
      // A non-null pointer is not enough: a factory that swapped two kinds would still return one,
      // and only this comparison would notice.
      EXPECT_EQ(static_cast<int>(backend->Kind()), c.kind);
    }
  }
  // DLSS starts with its Ray Reconstruction unchecked.
  const std::unique_ptr<UpscaleBackend> dlss = CreateUpscaleBackend(2, *device);
  std::string reason;
  EXPECT_FALSE(dlss->DenoiserSupported(reason));
  EXPECT_EQ(reason, "not checked");
  // Each FSR backend is an object of its own, with its own ray regeneration.
  const std::unique_ptr<UpscaleBackend> first = CreateUpscaleBackend(5, *device);
  const std::unique_ptr<UpscaleBackend> second = CreateUpscaleBackend(5, *device);
  EXPECT_NE(first.get(), second.get());
  std::string firstReason, secondReason;
  EXPECT_FALSE(first->DenoiserSupported(firstReason));
  EXPECT_FALSE(second->DenoiserSupported(secondReason));
  EXPECT_EQ(firstReason, secondReason) << "both probed for themselves";
  // Two untouched strings would also compare equal, so the equality above proves something only
  // together with this check.
  EXPECT_FALSE(firstReason.empty());
}

TEST_F(UpscaleFactoryTest, TheHostMakesEveryDirectX12UpscalerThroughIt) {
  const std::string next = std::string(" is missing next to ") + kProgramFileName;
  struct Case {
    std::uint32_t vendor;
    std::vector<std::string> lines;
  };
  // The lines stand in the order of the kind loop below, with nothing for Off and Spatial. The
  // vendor decides which reason is given: on kAmd DLSS is refused for the GPU and its file is not
  // mentioned, on 0x10DE the same happens to FSR 4.
  for (const Case& c : std::vector<Case>{
           {kAmd,
            {"upscale: AMD FSR 3 unavailable: amd_fidelityfx_loader_dx12.dll" + next,
             "upscale: NVIDIA DLSS unavailable: needs an NVIDIA RTX GPU",
             "upscale: Intel XeSS unavailable: libxess.dll" + next,
             "upscale: AMD FSR 4 unavailable: amd_fidelityfx_loader_dx12.dll" + next,
             "upscale: Apple MetalFX unavailable on DirectX 12: macOS only (Apple MetalFX)"}},
           {0x10DE,
            {"upscale: AMD FSR 3 unavailable: amd_fidelityfx_loader_dx12.dll" + next,
             "upscale: NVIDIA DLSS unavailable: nvngx_dlss.dll" + next,
             "upscale: Intel XeSS unavailable: libxess.dll" + next,
             "upscale: AMD FSR 4 unavailable: FSR 4 needs an AMD Radeon GPU",
             "upscale: Apple MetalFX unavailable on DirectX 12: macOS only (Apple MetalFX)"}},
       }) {
    SCOPED_TRACE(c.vendor);
    device.reset();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(c.vendor));
    UpscaleHost host;
    host.d3d12 = true;
    host.d3d12Device = device.get();
    host.d3d12BackendFactory = CreateUpscaleBackend;
    hv::test::LogCapture capture;
    // The second round asks for everything again; the match below is exact, so a repeated line
    // would fail it.
    for (int round = 0; round < 2; ++round) {
      for (const UpscalerKind kind : {UpscalerKind::Off, UpscalerKind::Fsr3, UpscalerKind::Dlss, UpscalerKind::Xess,
                                      UpscalerKind::Spatial, UpscalerKind::Fsr4, UpscalerKind::MetalFx}) {
        std::string reason;
        const bool usable = host.EnsureBackend(kind, reason, true);
        EXPECT_EQ(usable, kind == UpscalerKind::Off || kind == UpscalerKind::Spatial);
        EXPECT_EQ(host.GetBackend(kind), nullptr);
      }
    }
    EXPECT_THAT(capture.LinesStartingWith("upscale: "), ElementsAreArray(c.lines)) << "once per kind";
    // The host holds a raw device pointer, so it is shut down before the next case resets the
    // device.
    host.Shutdown();
  }
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
