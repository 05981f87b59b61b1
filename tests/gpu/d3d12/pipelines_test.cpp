// Pipelines of the DirectX 12 device on the recording fake runtime: the
// root signature as vkd3d serializes it and reads it back, pipeline
// layouts, shader bytecode and the shader folder, the pipeline-state
// streams of graphics pipelines and their variants, blending, compute
// pipelines, and failures with their device-loss checks.
#include "gpu/d3d12/pipelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/device_impl.h"
#include "platform/env.h"
#include "support/common/scratch.h"
#include "support/d3d12/vkd3d_runtime.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::FakeRuntimeTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakePipelineDesc;
using test::d3d12::FakePipelineState;
using test::d3d12::FakeRootSignature;
using test::d3d12::FakeRuntime;

// The process's shader folder: "shaders" in a program folder of the tests'
// own, fixed on first use like the program's (and removed at the end). Every
// test writes the files it needs into it.
const test::ScratchDir& ProgramScratch() {
  // A function-local static, so it is first made when TestShaderFolder asks for it. It is complete
  // before that function's own static is, and so outlives it at exit.
  static const test::ScratchDir dir;
  return dir;
}

// Resolves the process-wide shader folder once, with the program folder overridden to the scratch
// folder. ShaderFolder() keeps its first answer, so this has to be the first code in the process
// to ask for it; the fixture's constructor checks that it was.
const std::filesystem::path& TestShaderFolder() {
  static const std::filesystem::path folder = [] {
    // The subfolder must exist before the lookup, because a program folder without a "shaders"
    // directory resolves to the build's own folder, and the tests would then write their files
    // there.
    std::filesystem::create_directories(ProgramScratch() / "shaders");
    OverrideProgramFolderForTests(ProgramScratch().path());
    std::filesystem::path found = ShaderFolder();
    // The override covers just the one lookup. Later calls return the remembered folder, so
    // nothing else in the process needs to see the scratch folder as the program's.
    OverrideProgramFolderForTests({});
    return found;
  }();
  return folder;
}

// Puts a shader file where the loader looks for it: "t.vert" becomes "t.vert.dxil" in the test
// folder. The contents are plain text, not real bytecode; the fake runtime records them as given,
// which lets a test compare a stage with a string such as "VS bytes".
void WriteShader(const std::string& name, std::string_view bytes) {
  test::WriteFileText(TestShaderFolder() / (name + ".dxil"), bytes);
}

// Fixture for the pipeline tests. A test first scripts the fake and edits desc_, then calls
// Device(), creates pipelines through it and reads back what the fake recorded. Whatever has to be
// in force while the device initialises must be set before the first Device() call, since later
// calls return the same device.
class PipelineTest : public FakeRuntimeTest {
 protected:
  // The files are written again for each test because the folder is shared by the whole process
  // and another test may have changed it. The check is an EXPECT since the ASSERT macros return
  // from the function and cannot be used in a constructor.
  PipelineTest() {
    EXPECT_EQ(TestShaderFolder().string(), (ProgramScratch() / "shaders").string())
        << "another test resolved the shader folder first";
    WriteShader("t.vert", "VS bytes");
    WriteShader("t.frag", "PS bytes");
    WriteShader("c.comp", "CS bytes");
  }

  // The device, made on first use (after the test scripted the fake).
  DeviceImpl& Device() {
    // Makes the device at the first call and returns the same one until a test resets device_. A
    // failed Init is recorded as a test failure with its message, but the device is still
    // returned.
    if (!device_) {
      device_ = std::make_unique<DeviceImpl>(desc_);
      std::string error;
      EXPECT_TRUE(device_->Init(error)) << error;
    }
    return *device_;
  }

  // The smallest description the tests start from: both shader files exist, there is one colour
  // target, and depth, vertex attributes and blending keep their defaults. A test changes just the
  // fields it is about, so a difference in the recorded stream comes from those fields.
  static GraphicsPipelineDesc Basic() {
    GraphicsPipelineDesc d;
    d.vertexShader = "t.vert";
    d.fragmentShader = "t.frag";
    d.colorFormats = {Format::R8G8B8A8_UNORM};
    return d;
  }

  // The description of the last pipeline state asked for.
  const FakePipelineDesc& Last() const { return fake.pipelines.back(); }

  // Read when Device() makes a device; editing it afterwards has no effect until device_ is reset.
  DeviceDesc desc_;
  // Reset by the tests that need a second device under other capabilities. As a member of the
  // derived fixture it is destroyed before the base fixture, so the device still has its fake
  // runtime while it releases its objects.
  std::unique_ptr<DeviceImpl> device_;
};

// ------------------------------------------------------------ root signature

TEST_F(PipelineTest, TheRootSignatureAsVkd3dSerializesItReadsBackAsTheLayout) {
  // Swapped in before Device(), because the root signature is serialized while the device
  // initialises. The blob below is therefore one that vkd3d wrote.
  fake.serializer = test::d3d12::Vkd3dSerializeRootSignature;
  DeviceImpl& device = Device();
  auto* signature = test::d3d12::FakeOf<FakeRootSignature>(device.RootSignature());
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(test::d3d12::NarrowName(signature->Name()), "hv root signature");

  Microsoft::WRL::ComPtr<ID3D12VersionedRootSignatureDeserializer> reader;
  // The blob is read back with vkd3d's parser instead of being compared byte by byte, so the test
  // checks the layout a runtime would see and not one particular encoding.
  ASSERT_EQ(test::d3d12::Vkd3dDeserializeRootSignature(signature->Blob().data(), signature->Blob().size(),
                                                       reader.GetAddressOf()),
            S_OK);
  const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* read = reader->GetUnconvertedRootSignatureDesc();
  ASSERT_NE(read, nullptr);
  // The unconverted description keeps the version it was serialized with, so this proves that
  // version 1.1 was written. It must hold before the next line, which reads the 1.1 member of a
  // union.
  ASSERT_EQ(read->Version, D3D_ROOT_SIGNATURE_VERSION_1_1);
  const D3D12_ROOT_SIGNATURE_DESC1& rs = read->Desc_1_1;
  EXPECT_EQ(rs.Flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
  EXPECT_EQ(rs.NumStaticSamplers, 0u);
  // 1 block of root constants + 4 view tables + 4 sampler tables + 10 single-range tables = 19.
  // The indices used below (0, 1 to 4, 5 to 8, 9 to 18) depend on this order, and so does any code
  // that binds a table by its parameter index.
  ASSERT_EQ(rs.NumParameters, 19u);
  for (UINT i = 0; i < 19; ++i) EXPECT_EQ(rs.pParameters[i].ShaderVisibility, D3D12_SHADER_VISIBILITY_ALL) << i;

  const D3D12_ROOT_PARAMETER1& push = rs.pParameters[0];
  ASSERT_EQ(push.ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
  // 32 values of 4 bytes each are 128 bytes, the largest push block the layout test below accepts
  // without a message.
  EXPECT_EQ(push.Constants.Num32BitValues, 32u);
  EXPECT_EQ(push.Constants.ShaderRegister, 0u);
  EXPECT_EQ(push.Constants.RegisterSpace, 64u);

  // View ranges carry both volatile flags, so descriptors and the data behind them may change
  // after the table is set. The sampler ranges further down carry the descriptor flag alone: a
  // sampler has no data behind it, and D3D12 refuses the data flags on a sampler range.
  const auto views = static_cast<D3D12_DESCRIPTOR_RANGE_FLAGS>(D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE |
                                                               D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE);
  const D3D12_DESCRIPTOR_RANGE_TYPE setTypes[3] = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, D3D12_DESCRIPTOR_RANGE_TYPE_UAV,
                                                   D3D12_DESCRIPTOR_RANGE_TYPE_CBV};
  // Each set owns two parameters: its views at 1 + set and its samplers at 5 + set. Set 2, for
  // example, is parameters 3 and 7, both in register space 2. They are separate tables because
  // D3D12 does not allow samplers to share a table with other descriptor types.
  for (UINT set = 0; set < 4; ++set) {
    const D3D12_ROOT_PARAMETER1& table = rs.pParameters[1 + set];
    ASSERT_EQ(table.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(table.DescriptorTable.NumDescriptorRanges, 3u);
    for (UINT r = 0; r < 3; ++r) {
      const D3D12_DESCRIPTOR_RANGE1& range = table.DescriptorTable.pDescriptorRanges[r];
      EXPECT_EQ(range.RangeType, setTypes[r]) << set << " " << r;
      EXPECT_EQ(range.NumDescriptors, 16u);
      EXPECT_EQ(range.BaseShaderRegister, 0u);
      EXPECT_EQ(range.RegisterSpace, set);
      // The three ranges lie end to end: SRVs at 0 to 15, UAVs at 16 to 31, CBVs at 32 to 47. A
      // set thus takes 48 consecutive descriptors, and code that fills one must use the same
      // offsets.
      EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, 16 * r);
      EXPECT_EQ(range.Flags, views);
    }
    const D3D12_ROOT_PARAMETER1& samplers = rs.pParameters[5 + set];
    ASSERT_EQ(samplers.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(samplers.DescriptorTable.NumDescriptorRanges, 1u);
    const D3D12_DESCRIPTOR_RANGE1& range = samplers.DescriptorTable.pDescriptorRanges[0];
    EXPECT_EQ(range.RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    EXPECT_EQ(range.NumDescriptors, 16u);
    EXPECT_EQ(range.RegisterSpace, set);
    EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, 0u);
    EXPECT_EQ(range.Flags, D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE);
  }

  struct Row {
    UINT space;
    D3D12_DESCRIPTOR_RANGE_TYPE type;
    UINT count;
  };
  // Row i describes root parameter 9 + i, so the sampler row, i = 3, is parameter 12 and the last
  // row is parameter 18. A count of UINT_MAX is D3D12's way of writing an unbounded range; the
  // other rows have fixed sizes. Moving a row here has to go with the same move in the root
  // signature.
  const Row rows[10] = {
      {100, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, UINT_MAX},     {102, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, UINT_MAX},
      {118, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 62},           {119, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 4},
      {134, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, UINT_MAX},     {135, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, UINT_MAX},
      {141, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 15},           {142, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 2},
      {143, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 4},            {144, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 11},
  };
  for (UINT i = 0; i < 10; ++i) {
    const D3D12_ROOT_PARAMETER1& table = rs.pParameters[9 + i];
    ASSERT_EQ(table.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) << 9 + i;
    ASSERT_EQ(table.DescriptorTable.NumDescriptorRanges, 1u);
    const D3D12_DESCRIPTOR_RANGE1& range = table.DescriptorTable.pDescriptorRanges[0];
    EXPECT_EQ(range.RegisterSpace, rows[i].space) << 9 + i;
    EXPECT_EQ(range.RangeType, rows[i].type) << 9 + i;
    EXPECT_EQ(range.NumDescriptors, rows[i].count) << 9 + i;
    EXPECT_EQ(range.BaseShaderRegister, 0u);
    EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, 0u);
    // The one sampler row expects the descriptor flag alone, the others the same pair of flags as
    // the view tables.
    EXPECT_EQ(range.Flags, rows[i].type == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER
                               ? D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE
                               : views)
        << 9 + i;
  }
}

// ------------------------------------------------------------ layouts

TEST_F(PipelineTest, APushBlockAboveTheRootConstantsIsReportedAndTheLayoutMadeAllTheSame) {
  struct Case {
    std::uint32_t bytes;
    const char* message;  // null: silent
  };
  // The two sizes sit on either side of the limit: 128 bytes fill the 32 constants exactly, 132
  // bytes would need 33.
  for (const Case& c : {Case{128, nullptr},
                        Case{132, "d3d12 backend: a push block of 132 bytes is more than the 32 root constants"}}) {
    // The log keeps growing over the loop, so each case counts from where the previous one ended.
    const std::size_t before = log.Lines("error").size();
    PipelineLayoutDesc desc;
    desc.setLayouts = {11, 22};
    desc.pushConstantSize = c.bytes;
    const std::uint64_t handle = Device().CreatePipelineLayout(desc);
    ASSERT_NE(handle, 0u) << c.bytes;
    // 11 and 22 are arbitrary numbers, not handles made in this test. They come back unchanged and
    // in order, as does the full push size, even when it is over the limit.
    EXPECT_EQ(PipelineLayoutOf(handle)->setLayouts, (std::vector<std::uint64_t>{11, 22}));
    EXPECT_EQ(PipelineLayoutOf(handle)->pushConstantBytes, c.bytes);
    const std::vector<std::string> errors = log.Lines("error");
    if (c.message == nullptr) {
      EXPECT_EQ(errors.size(), before) << c.bytes;
    } else {
      ASSERT_EQ(errors.size(), before + 1);
      EXPECT_EQ(errors.back(), c.message);
    }
    Device().DestroyPipelineLayout(handle);
  }
  // Nothing is checked after this call: the test passes if destroying handle 0 simply returns.
  Device().DestroyPipelineLayout(0);
}

// ------------------------------------------------------------ bytecode

TEST_F(PipelineTest, AMissingShaderIsNamedWithItsPathAndAnEmptyOneFailsSilently) {
  DeviceImpl& device = Device();
  // Clears a file that an earlier run of the test may have left in the shared folder; removing one
  // that does not exist is no error.
  std::filesystem::remove(TestShaderFolder() / "gone.frag.dxil");
  GraphicsPipelineDesc missing = Basic();
  missing.fragmentShader = "gone.frag";
  EXPECT_EQ(device.CreateGraphicsPipeline(missing), 0u);
  // ElementsAre covers the whole error log, so the missing shader gives exactly one line, with the
  // full path and the ".dxil" suffix that the loader adds.
  EXPECT_THAT(log.Lines("error"),
              ElementsAre(fmt::format("d3d12 backend: shader {} not found",
                                      (TestShaderFolder() / "gone.frag.dxil").string())));

  WriteShader("empty.vert", "");
  GraphicsPipelineDesc empty = Basic();
  empty.vertexShader = "empty.vert";
  EXPECT_EQ(device.CreateGraphicsPipeline(empty), 0u);
  ComputePipelineDesc compute;
  // The name only selects a file, so the same empty file serves as a compute shader. This takes
  // the compute path through the loader as well.
  compute.shader = "empty.vert";
  EXPECT_EQ(device.CreateComputePipeline(compute), 0u);
  EXPECT_EQ(log.Lines("error").size(), 1u) << "an empty file fails without a message";
  // Covers all three attempts above: bytecode is loaded before the runtime is called, so a missing
  // or empty file never reaches pipeline creation.
  EXPECT_TRUE(fake.pipelines.empty()) << "no pipeline state is asked for without bytecode";

  std::vector<std::uint8_t> bytes;
  // The loader called directly returns the file's bytes as they are, with no terminator added:
  // eight bytes for "VS bytes".
  EXPECT_TRUE(LoadShaderBytecode("t.vert", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "VS bytes");
}

TEST_F(PipelineTest, TheShaderFolderIsTheOneBesideTheProgramWhenItExistsElseTheBuildsOwn) {
  // ResolveShaderFolder takes the program folder as an argument, so it can be tried on several
  // folders here without touching the one the process has already settled on.
  test::ScratchDir with;
  std::filesystem::create_directories(with / "shaders");
  EXPECT_EQ(ResolveShaderFolder(with.path()).string(), (with / "shaders").string());

  test::ScratchDir without;
  const std::filesystem::path fallback = ResolveShaderFolder(without.path());
  // Where the build's own folder lies differs between builds, so the test checks only that it is
  // called "shaders" and is not inside the program folder.
  EXPECT_EQ(fallback.filename().string(), "shaders");
  EXPECT_NE(fallback.parent_path().string(), without.path().string());
  // A file of that name is no folder.
  test::WriteFileText(without / "shaders", "x");
  // The lookup needs a directory: a plain file called "shaders" has to give the same fallback as
  // nothing at all.
  EXPECT_EQ(ResolveShaderFolder(without.path()).string(), fallback.string());
}

// ------------------------------------------------------------ streams

TEST_F(PipelineTest, AGraphicsPipelineIsMadeWithItsFirstVariantFromAStreamInOrder) {
  DeviceImpl& device = Device();
  GraphicsPipelineDesc d = Basic();
  d.depthFormat = static_cast<std::uint32_t>(Format::D32_SFLOAT);
  d.depthTest = true;
  d.depthWrite = true;
  // The description counts comparisons as Vulkan does, from NEVER = 0, while D3D12 starts NEVER at
  // 1. So 6 has to become 7, D3D12_COMPARISON_FUNC_GREATER_EQUAL; passing it through unchanged
  // would give NOT_EQUAL.
  d.depthCompareOp = 6;  // GREATER_OR_EQUAL
  const std::uint64_t before = device.PipelineStatesMade();
  const std::uint64_t handle = device.CreateGraphicsPipeline(d);
  ASSERT_NE(handle, 0u);
  Pipeline& pipeline = *PipelineOf(handle);
  EXPECT_EQ(pipeline.kind, 0u);
  EXPECT_EQ(pipeline.desc.vertexShader, "t.vert");
  // Creation builds the variant for cull mode 0 and front face 0 straight away, so broken shaders
  // or states show up here and not at the first draw. That is why one pipeline state is already
  // counted.
  EXPECT_EQ(device.PipelineStatesMade(), before + 1);
  ASSERT_EQ(fake.pipelines.size(), 1u);
  const FakePipelineDesc& s = Last();
  // The fake notes the subobjects in the order it meets them in the stream. The exact list also
  // proves that none is repeated and that no compute shader is among them.
  EXPECT_THAT(s.order, ElementsAre(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_FLAGS,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS,
                                   D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC));
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.rootSignature, device.RootSignature());
  EXPECT_EQ(s.topology, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  EXPECT_EQ(s.vs, "VS bytes");
  EXPECT_EQ(s.ps, "PS bytes");
  EXPECT_FALSE(s.blend.AlphaToCoverageEnable);
  // Without independent blending D3D12 applies target 0's blend state and write mask to all the
  // targets, and the per-target settings tested further down would be lost.
  EXPECT_TRUE(s.blend.IndependentBlendEnable);
  EXPECT_EQ(s.rasterizer.FillMode, D3D12_FILL_MODE_SOLID);
  EXPECT_EQ(s.rasterizer.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_TRUE(s.rasterizer.FrontCounterClockwise);
  EXPECT_EQ(s.rasterizer.DepthBias, 0);
  EXPECT_TRUE(s.rasterizer.DepthClipEnable);
  EXPECT_FALSE(s.rasterizer.MultisampleEnable);
  EXPECT_FALSE(s.rasterizer.AntialiasedLineEnable);
  EXPECT_EQ(s.rasterizer.ForcedSampleCount, 0u);
  EXPECT_EQ(s.rasterizer.ConservativeRaster, D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF);
  EXPECT_TRUE(s.depthStencil.DepthEnable);
  EXPECT_EQ(s.depthStencil.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(s.depthStencil.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
  // Stencil is off and both of its masks are zero even though the depth part is fully in use.
  EXPECT_FALSE(s.depthStencil.StencilEnable);
  EXPECT_EQ(s.depthStencil.StencilReadMask, 0);
  EXPECT_EQ(s.depthStencil.StencilWriteMask, 0);
  EXPECT_EQ(s.depthFormat, DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(s.renderTargets.NumRenderTargets, 1u);
  EXPECT_EQ(s.renderTargets.RTFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(s.sample.Count, 1u);
  EXPECT_EQ(s.sample.Quality, 0u);

  ASSERT_EQ(pipeline.variants.size(), 1u);
  auto* state = test::d3d12::FakeOf<FakePipelineState>(pipeline.variants.begin()->second.Get());
  EXPECT_EQ(test::d3d12::NarrowName(state->Name()), "t.vert t.frag");
  // The variant key is built from the cull mode, the front face and a static bias. All of them are
  // zero or absent here, so the first variant has key 0.
  EXPECT_EQ(pipeline.variants.begin()->first, 0u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());

  // The references pipeline and s are not used past this point, since the handle's object goes
  // away with the call. The fake records the name of each object it releases, which is how the
  // next line sees the variant go.
  device.DestroyPipeline(handle);
  EXPECT_THAT(fake.ArgsOf("released"), Contains("t.vert t.frag")) << "destruction releases the variants at once";
  device.DestroyPipeline(0);
}

// One row of the stream table. The setup function edits the basic description and may change the
// fake's capabilities; the check function gets the recorded stream and the finished pipeline. The
// name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct StreamCase {
  const char* name;
  std::function<void(GraphicsPipelineDesc&, FakeRuntime&)> setup;
  std::function<void(const FakePipelineDesc&, const Pipeline&)> check;
};

// GoogleTest finds this by its name and prints the case's name in failures. Without it the struct
// would be printed as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamTest : public PipelineTest, public ::testing::WithParamInterface<StreamCase> {};

// True for a target description that was never filled in. This differs from a target with blending
// off, which still has a write mask and valid factors: D3D12's blend factors start at 1, so a zero
// factor is none of them.
bool AllZero(const D3D12_RENDER_TARGET_BLEND_DESC& t) {
  const D3D12_RENDER_TARGET_BLEND_DESC zero{};
  return std::memcmp(&t, &zero, sizeof(t)) == 0;
}

TEST_P(StreamTest, TheDescriptionBecomesTheStream) {
  const StreamCase& c = GetParam();
  GraphicsPipelineDesc d = Basic();
  // Setup has to come before Device() on the next line, because some cases take a capability away
  // from the fake and the device must be made without it.
  c.setup(d, fake);
  const std::uint64_t handle = Device().CreateGraphicsPipeline(d);
  ASSERT_NE(handle, 0u);
  c.check(Last(), *PipelineOf(handle));
  Device().DestroyPipeline(handle);
}

// Formats and offsets of the standard vertex, index by index with kStandardOffsets. Each offset is
// the previous one plus the size of its format: 0 + 12 = 12, 12 + 12 = 24, 24 + 16 = 40, and so on
// to 80 + 8 = 88, the stride the first case expects. A change to one entry moves all the offsets
// after it.
const DXGI_FORMAT kStandardFormats[9] = {DXGI_FORMAT_R32G32B32_FLOAT,    DXGI_FORMAT_R32G32B32_FLOAT,
                                         DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
                                         DXGI_FORMAT_R32G32_FLOAT,       DXGI_FORMAT_R32G32B32A32_FLOAT,
                                         DXGI_FORMAT_R8G8B8A8_UINT,      DXGI_FORMAT_R8G8B8A8_UNORM,
                                         DXGI_FORMAT_R32G32_FLOAT};
const UINT kStandardOffsets[9] = {0, 12, 24, 40, 48, 56, 72, 76, 80};

INSTANTIATE_TEST_SUITE_P(
    Descriptions, StreamTest,
    ::testing::Values(
        StreamCase{"StandardVertexIgnoresTheAttributes",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     // The single attribute and the stride of 4 contradict the standard layout on
                     // purpose. If they were used, the check would find 1 element and a stride of
                     // 4 in place of 9 and 88.
                     d.vertexKind = kVertexStandard;
                     d.attributes = {{static_cast<std::uint32_t>(Format::R32_SFLOAT), 4}};
                     d.vertexStride = 4;
                   },
                   [](const FakePipelineDesc& s, const Pipeline& p) {
                     ASSERT_EQ(s.inputElements.size(), 9u);
                     for (UINT i = 0; i < 9; ++i) {
                       const D3D12_INPUT_ELEMENT_DESC& e = s.inputElements[i];
                       EXPECT_STREQ(e.SemanticName, "TEXCOORD");
                       EXPECT_EQ(e.SemanticIndex, i);
                       EXPECT_EQ(e.Format, kStandardFormats[i]) << i;
                       EXPECT_EQ(e.InputSlot, 0u);
                       EXPECT_EQ(e.AlignedByteOffset, kStandardOffsets[i]) << i;
                       EXPECT_EQ(e.InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
                       EXPECT_EQ(e.InstanceDataStepRate, 0u);
                     }
                     EXPECT_EQ(p.vertexStride, 88u);
                   }},
        StreamCase{"AttributesAreTexcoordsAtTheirOffsets",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     // The semantic index is the attribute's place in the list, and the offset is
                     // taken from the description: three floats fill bytes 0 to 11, the packed
                     // colour bytes 12 to 15, which gives the stride of 16.
                     d.attributes = {{static_cast<std::uint32_t>(Format::R32G32B32_SFLOAT), 0},
                                     {static_cast<std::uint32_t>(Format::R8G8B8A8_UNORM), 12}};
                     d.vertexStride = 16;
                   },
                   [](const FakePipelineDesc& s, const Pipeline& p) {
                     ASSERT_EQ(s.inputElements.size(), 2u);
                     EXPECT_STREQ(s.inputElements[1].SemanticName, "TEXCOORD");
                     EXPECT_EQ(s.inputElements[0].SemanticIndex, 0u);
                     EXPECT_EQ(s.inputElements[1].SemanticIndex, 1u);
                     EXPECT_EQ(s.inputElements[0].Format, DXGI_FORMAT_R32G32B32_FLOAT);
                     EXPECT_EQ(s.inputElements[1].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
                     EXPECT_EQ(s.inputElements[1].AlignedByteOffset, 12u);
                     EXPECT_EQ(s.inputElements[1].InputSlot, 0u);
                     EXPECT_EQ(p.vertexStride, 16u);
                   }},
        StreamCase{"TenColourFormatsMakeEightTargets",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     // D3D12 has room for eight render targets, so formats 8 and 9 are dropped.
                     // Index 7 gets a format of its own to show that the eighth entry is kept in
                     // its place.
                     d.colorFormats.assign(10, Format::R16G16B16A16_SFLOAT);
                     d.colorFormats[7] = Format::R8G8B8A8_UNORM;
                   },
                   [](const FakePipelineDesc& s, const Pipeline&) {
                     EXPECT_EQ(s.renderTargets.NumRenderTargets, 8u);
                     EXPECT_EQ(s.renderTargets.RTFormats[0], DXGI_FORMAT_R16G16B16A16_FLOAT);
                     EXPECT_EQ(s.renderTargets.RTFormats[7], DXGI_FORMAT_R8G8B8A8_UNORM);
                     for (int i = 0; i < 8; ++i) EXPECT_EQ(s.blend.RenderTarget[i].RenderTargetWriteMask, 0xF) << i;
                   }},
        StreamCase{"DepthOnlyHasNoTargetsAndZeroBlending",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     // depthWrite stays at its default here, so the test runs but the write mask
                     // is ZERO. With no colour formats the eight target descriptions stay zeroed,
                     // write masks included.
                     d.colorFormats.clear();
                     d.depthFormat = static_cast<std::uint32_t>(Format::D32_SFLOAT);
                     d.depthTest = true;
                     d.depthCompareOp = 1;  // LESS
                   },
                   [](const FakePipelineDesc& s, const Pipeline&) {
                     EXPECT_EQ(s.renderTargets.NumRenderTargets, 0u);
                     EXPECT_EQ(s.renderTargets.RTFormats[0], DXGI_FORMAT_UNKNOWN);
                     for (int i = 0; i < 8; ++i) EXPECT_TRUE(AllZero(s.blend.RenderTarget[i])) << i;
                     EXPECT_EQ(s.depthFormat, DXGI_FORMAT_D32_FLOAT);
                     EXPECT_TRUE(s.depthStencil.DepthEnable);
                     EXPECT_EQ(s.depthStencil.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
                     EXPECT_EQ(s.depthStencil.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
                   }},
        StreamCase{"NoDepthFormatTurnsTheTestOffAndKeepsTheComparison",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     // Test, writes and bounds are all asked for, but Basic() names no depth
                     // format, and that alone turns the three off. The comparison is still
                     // translated: 3 becomes D3D12_COMPARISON_FUNC_LESS_EQUAL.
                     d.depthTest = true;
                     d.depthWrite = true;
                     d.depthBounds = true;
                     d.depthCompareOp = 3;  // LESS_OR_EQUAL
                   },
                   [](const FakePipelineDesc& s, const Pipeline&) {
                     EXPECT_FALSE(s.depthStencil.DepthEnable);
                     EXPECT_EQ(s.depthStencil.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
                     EXPECT_EQ(s.depthStencil.DepthFunc, D3D12_COMPARISON_FUNC_LESS_EQUAL);
                     EXPECT_FALSE(s.depthStencil.DepthBoundsTestEnable);
                     EXPECT_EQ(s.depthFormat, DXGI_FORMAT_UNKNOWN);
                   }},
        StreamCase{"NoFragmentShaderMeansNoPixelShader",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) { d.fragmentShader.clear(); },
                   [](const FakePipelineDesc& s, const Pipeline& p) {
                     EXPECT_EQ(s.vs, "VS bytes");
                     EXPECT_TRUE(s.ps.empty());
                     auto* state = test::d3d12::FakeOf<FakePipelineState>(p.variants.begin()->second.Get());
                     // The trailing space is expected: the name is the vertex shader, a space and
                     // the fragment shader, and the last part is empty here.
                     EXPECT_EQ(test::d3d12::NarrowName(state->Name()), "t.vert ");
                   }},
        StreamCase{"DepthBoundsWhereTheDeviceHasThem",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) {
                     d.depthFormat = static_cast<std::uint32_t>(Format::D32_SFLOAT);
                     d.depthBounds = true;
                   },
                   [](const FakePipelineDesc& s, const Pipeline&) { EXPECT_TRUE(s.depthStencil.DepthBoundsTestEnable); }},
        StreamCase{"NoDepthBoundsWhereTheDeviceLacksThem",
                   [](GraphicsPipelineDesc& d, FakeRuntime& fake) {
                     // The same description as in the case before. The request is dropped quietly
                     // when the capability is missing, and the pipeline is still made.
                     fake.caps.depthBounds = false;
                     d.depthFormat = static_cast<std::uint32_t>(Format::D32_SFLOAT);
                     d.depthBounds = true;
                   },
                   [](const FakePipelineDesc& s, const Pipeline&) {
                     EXPECT_FALSE(s.depthStencil.DepthBoundsTestEnable);
                   }},
        StreamCase{"DynamicDepthBiasSetsTheFlagAndNoBias",
                   [](GraphicsPipelineDesc& d, FakeRuntime&) { d.depthBias = true; },
                   [](const FakePipelineDesc& s, const Pipeline& p) {
                     // 0x4 is D3D12_PIPELINE_STATE_FLAG_DYNAMIC_DEPTH_BIAS. With it the bias is
                     // set on the command list at draw time, so the values in the state stay zero
                     // and one state serves any bias.
                     EXPECT_EQ(s.flags, 0x4u);
                     EXPECT_EQ(p.dynamicDepthBias, 1);
                     EXPECT_EQ(s.rasterizer.DepthBias, 0);
                     EXPECT_EQ(s.rasterizer.DepthBiasClamp, 0.0f);
                     EXPECT_EQ(s.rasterizer.SlopeScaledDepthBias, 0.0f);
                   }},
        StreamCase{"WithoutDynamicDepthBiasTheBiasIsStatic",
                   [](GraphicsPipelineDesc& d, FakeRuntime& fake) {
                     // Without the capability the flag must not be set and dynamicDepthBias tells
                     // the rest of the code so. The bias then has to be part of each variant,
                     // which the static-bias tests below follow up.
                     fake.caps.dynamicDepthBias = false;
                     d.depthBias = true;
                   },
                   [](const FakePipelineDesc& s, const Pipeline& p) {
                     EXPECT_EQ(s.flags, 0u);
                     EXPECT_EQ(p.dynamicDepthBias, 0);
                   }}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// ------------------------------------------------------------ variants

TEST_F(PipelineTest, CullModeAndFrontFaceMakeTheRasterizerOfEachVariant) {
  DeviceImpl& device = Device();
  const std::uint64_t handle = device.CreateGraphicsPipeline(Basic());
  ASSERT_NE(handle, 0u);
  Pipeline& pipeline = *PipelineOf(handle);
  struct Case {
    std::uint32_t cull, face;
    D3D12_CULL_MODE mode;
    BOOL counterClockwise;
  };
  // Cull 1 is front and 2 is back; 0 and 3 both become NONE, as D3D12 has no mode that culls both
  // faces. Front face 0 means counter-clockwise, 1 clockwise.
  for (const Case& c : {Case{1, 0, D3D12_CULL_MODE_FRONT, TRUE}, Case{2, 1, D3D12_CULL_MODE_BACK, FALSE},
                        Case{3, 0, D3D12_CULL_MODE_NONE, TRUE}, Case{0, 1, D3D12_CULL_MODE_NONE, FALSE}}) {
    ASSERT_NE(BuildPipelineVariant(device, pipeline, c.cull, c.face, DepthBias{}), nullptr);
    EXPECT_EQ(Last().rasterizer.CullMode, c.mode) << c.cull << " " << c.face;
    EXPECT_EQ(Last().rasterizer.FrontCounterClockwise, c.counterClockwise) << c.cull << " " << c.face;
    // The key is the cull mode in the low two bits and the front face in the third: cull 2 with
    // face 1 gives 2 | 4 = 6.
    EXPECT_TRUE(pipeline.variants.count(c.cull | (c.face * 4))) << c.cull << " " << c.face;
  }
  // Keys 1, 6, 3 and 4 from the loop and key 0 from creation. Cull 3 and cull 0 give the same
  // rasterizer mode but are still stored as separate variants.
  EXPECT_EQ(pipeline.variants.size(), 5u);
  device.DestroyPipeline(handle);
}

TEST_F(PipelineTest, AVariantIsMadeOnceAndCountedAndTheDebugMessagesAreDrainedAfterEachCreation) {
  // The debug layer is chosen when the device is made, so this has to come before Device().
  desc_.forceDebugLayer = 1;
  DeviceImpl& device = Device();
  // Queued after the device exists, so that it is the pipeline creation, not the device's own
  // set-up, that finds the message and logs it.
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_ERROR, 7, "first creation"});
  const std::uint64_t handle = device.CreateGraphicsPipeline(Basic());
  ASSERT_NE(handle, 0u);
  EXPECT_THAT(log.Lines("error"), Contains("d3d12 debug: first creation"));
  EXPECT_TRUE(fake.messages.empty());
  Pipeline& pipeline = *PipelineOf(handle);
  const std::uint64_t made = device.PipelineStatesMade();

  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_ERROR, 7, "second creation"});
  ID3D12PipelineState* back = BuildPipelineVariant(device, pipeline, 2, 0, DepthBias{});
  ASSERT_NE(back, nullptr);
  EXPECT_THAT(log.Lines("error"), Contains("d3d12 debug: second creation"));
  // A second request with the same key returns the stored pointer. The next line asks for cull 0
  // and face 0, which creation already made, so it makes nothing either.
  EXPECT_EQ(BuildPipelineVariant(device, pipeline, 2, 0, DepthBias{}), back);
  EXPECT_EQ(BuildPipelineVariant(device, pipeline, 0, 0, DepthBias{}), pipeline.variants.at(0).Get());
  // One state from CreateGraphicsPipeline and one for cull 2; the two repeated requests never
  // reached the runtime. The device's own counter was read after creation, so it rises by just
  // one.
  EXPECT_EQ(fake.Count("ID3D12Device2::CreatePipelineState"), 2);
  EXPECT_EQ(device.PipelineStatesMade(), made + 1);
  device.DestroyPipeline(handle);
}

TEST_F(PipelineTest, TwoDrawsDifferingOnlyInBiasShareAVariantUnlessTheBiasIsStatic) {
  struct Case {
    const char* name;
    bool dynamicSupport;
    bool descriptionBias;
    std::size_t variants;
  };
  // A bias separates variants only when the description asks for one and the device cannot set it
  // at draw time. In the "no bias" case the values passed with the draw are ignored, although the
  // device lacks the capability too.
  for (const Case& c : {Case{"dynamic", true, true, 1}, Case{"no bias", false, false, 1},
                        Case{"static", false, true, 2}}) {
    fake.caps.dynamicDepthBias = c.dynamicSupport;
    // The old device goes first so that Device() makes a new one under this case's capability.
    device_.reset();
    DeviceImpl& device = Device();
    GraphicsPipelineDesc d = Basic();
    d.depthBias = c.descriptionBias;
    const std::uint64_t handle = device.CreateGraphicsPipeline(d);
    ASSERT_NE(handle, 0u) << c.name;
    Pipeline& pipeline = *PipelineOf(handle);
    const ID3D12PipelineState* a = BuildPipelineVariant(device, pipeline, 2, 0, {1.0f, 0.0f, 1.5f});
    const ID3D12PipelineState* b = BuildPipelineVariant(device, pipeline, 2, 0, {4.0f, 0.5f, 2.0f});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a == b, c.variants == 1) << c.name;
    // Creation has already stored a variant with cull 0, so the totals are 2, 2 and 3.
    EXPECT_EQ(pipeline.variants.size(), c.variants + 1) << c.name << ": besides the first variant";
    device.DestroyPipeline(handle);
  }
}

TEST_F(PipelineTest, AStaticBiasIsInTheStateAndItsHashInTheKey) {
  fake.caps.dynamicDepthBias = false;
  DeviceImpl& device = Device();
  GraphicsPipelineDesc d = Basic();
  d.depthBias = true;
  const std::uint64_t handle = device.CreateGraphicsPipeline(d);
  ASSERT_NE(handle, 0u);
  Pipeline& pipeline = *PipelineOf(handle);
  // The constant bias, the clamp and the slope-scaled bias, in that order.
  const DepthBias bias{-2.9f, 0.25f, 1.75f};
  ASSERT_NE(BuildPipelineVariant(device, pipeline, 2, 1, bias), nullptr);
  // The constant bias is an integer in D3D12, so -2.9 becomes -2; rounding down would give -3. The
  // clamp and the slope stay floats and are passed on as they are.
  EXPECT_EQ(Last().rasterizer.DepthBias, -2) << "truncated toward zero";
  EXPECT_EQ(Last().rasterizer.DepthBiasClamp, 0.25f);
  EXPECT_EQ(Last().rasterizer.SlopeScaledDepthBias, 1.75f);

  // The expected key is worked out here by hand. The hash takes the bit patterns of the three
  // floats in turn, multiplying between them, so the same values in another order give another
  // hash. Comparing bits and not values also means that 0.0 and -0.0 count as different biases.
  std::uint64_t h = 0x14650FB0739D0383ull ^ std::bit_cast<std::uint32_t>(-2.9f);
  h = (h * 0x100000001B3ull) ^ std::bit_cast<std::uint32_t>(0.25f);
  h = (h * 0x100000001B3ull) ^ std::bit_cast<std::uint32_t>(1.75f);
  // The multiplier is a multiple of 8, so the product leaves the low three bits clear, even when
  // it wraps at 64 bits. Cull mode and front face, here 2 | 4 = 6, therefore stay readable at the
  // bottom of the key.
  const std::uint64_t key = 2u | (1u * 4u) | (0x80000000D98ull * h);
  EXPECT_EQ(VariantKey(2, 1, bias, false, true), key);
  EXPECT_TRUE(pipeline.variants.count(key));
  // With a dynamic bias, or none in the description, the hash is left out and the key is the plain
  // 6. This is what lets draws with different biases share a state.
  EXPECT_EQ(VariantKey(2, 1, bias, true, true), 6u);
  EXPECT_EQ(VariantKey(2, 1, bias, false, false), 6u);

  // A bias beyond the integer's range stays at its end.
  ASSERT_NE(BuildPipelineVariant(device, pipeline, 0, 0, {1e20f, 0.0f, 0.0f}), nullptr);
  // Converting a float outside the range of int is undefined in C++, so the value has to be
  // limited before the conversion. 1e20 ends up at INT_MAX.
  EXPECT_EQ(Last().rasterizer.DepthBias, INT_MAX);
  device.DestroyPipeline(handle);
}

// ------------------------------------------------------------ blending

struct BlendRow {
  BOOL enable;
  D3D12_BLEND src, dst, srcAlpha, dstAlpha;
};

TEST_F(PipelineTest, BlendPresetsAreTheTablesRowsWithEachTargetsMask) {
  constexpr D3D12_BLEND Z = D3D12_BLEND_ZERO, O = D3D12_BLEND_ONE, SA = D3D12_BLEND_SRC_ALPHA,
                        ISA = D3D12_BLEND_INV_SRC_ALPHA, SC = D3D12_BLEND_SRC_COLOR;
  // Row i belongs to presets[i]. Presets 8, 9 and 255 are past the last defined one and share a
  // row: blending on with ONE and ZERO, which writes the source unchanged. Preset 0 has the same
  // factors but blending off.
  const BlendRow rows[11] = {{FALSE, O, Z, O, Z},  {TRUE, SA, ISA, Z, O}, {TRUE, O, ISA, Z, ISA}, {TRUE, O, O, Z, O},
                             {TRUE, O, SA, Z, O},  {TRUE, O, SA, Z, SA},  {TRUE, Z, SC, Z, O},    {TRUE, O, O, O, O},
                             {TRUE, O, Z, O, Z},   {TRUE, O, Z, O, Z},    {TRUE, O, Z, O, Z}};
  const std::uint8_t presets[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
  DeviceImpl& device = Device();
  // A pipeline has at most eight targets, so the eleven presets need two: the first covers presets
  // 0 to 7, the second the remaining three.
  for (int first = 0; first < 11; first += 8) {
    GraphicsPipelineDesc d = Basic();
    const int n = std::min(8, 11 - first);
    d.colorFormats.assign(static_cast<std::size_t>(n), Format::R8G8B8A8_UNORM);
    d.blendModes.assign(presets + first, presets + first + n);
    // Only the first two targets have a mask of their own; the others take defaultWriteMask. The
    // three values differ, so the check can tell which source a mask came from.
    d.writeMasks = {0x1, 0x3};
    d.defaultWriteMask = 0x7;
    const std::uint64_t handle = device.CreateGraphicsPipeline(d);
    ASSERT_NE(handle, 0u);
    for (int i = 0; i < n; ++i) {
      const D3D12_RENDER_TARGET_BLEND_DESC& t = Last().blend.RenderTarget[i];
      const BlendRow& row = rows[first + i];
      const int preset = presets[first + i];
      EXPECT_EQ(t.BlendEnable, row.enable) << preset;
      EXPECT_EQ(t.SrcBlend, row.src) << preset;
      EXPECT_EQ(t.DestBlend, row.dst) << preset;
      EXPECT_EQ(t.SrcBlendAlpha, row.srcAlpha) << preset;
      EXPECT_EQ(t.DestBlendAlpha, row.dstAlpha) << preset;
      EXPECT_EQ(t.BlendOp, D3D12_BLEND_OP_ADD);
      EXPECT_EQ(t.BlendOpAlpha, D3D12_BLEND_OP_ADD);
      EXPECT_FALSE(t.LogicOpEnable);
      EXPECT_EQ(t.LogicOp, D3D12_LOGIC_OP_NOOP);
      EXPECT_EQ(t.RenderTargetWriteMask, i == 0 ? 0x1 : i == 1 ? 0x3 : 0x7) << preset;
    }
    device.DestroyPipeline(handle);
  }
  // Targets past the mode list take the default mode.
  GraphicsPipelineDesc d = Basic();
  d.colorFormats.assign(2, Format::R8G8B8A8_UNORM);
  d.blendModes = {0};
  // The second target has no entry in blendModes and takes preset 3, whose destination factor ONE
  // tells it apart from preset 0 on the first target.
  d.defaultBlendMode = 3;
  const std::uint64_t handle = device.CreateGraphicsPipeline(d);
  ASSERT_NE(handle, 0u);
  EXPECT_FALSE(Last().blend.RenderTarget[0].BlendEnable);
  EXPECT_TRUE(Last().blend.RenderTarget[1].BlendEnable);
  EXPECT_EQ(Last().blend.RenderTarget[1].DestBlend, D3D12_BLEND_ONE);
  device.DestroyPipeline(handle);
}

TEST_F(PipelineTest, ExplicitBlendStatesFollowTheFactorAndOperationTables) {
  struct Factor {
    std::uint32_t vulkan;
    D3D12_BLEND colour, alpha;
  };
  // Factors 0 to 9 are numbered as in Vulkan. D3D12 does not accept colour factors for the alpha
  // channel, so in the alpha column each becomes its alpha counterpart: 2 is SRC_COLOR for colour
  // and SRC_ALPHA for alpha. 10 and 1000 stand for numbers outside the table, which become ONE.
  const Factor factors[] = {
      {0, D3D12_BLEND_ZERO, D3D12_BLEND_ZERO},
      {1, D3D12_BLEND_ONE, D3D12_BLEND_ONE},
      {2, D3D12_BLEND_SRC_COLOR, D3D12_BLEND_SRC_ALPHA},
      {3, D3D12_BLEND_INV_SRC_COLOR, D3D12_BLEND_INV_SRC_ALPHA},
      {4, D3D12_BLEND_DEST_COLOR, D3D12_BLEND_DEST_ALPHA},
      {5, D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_INV_DEST_ALPHA},
      {6, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_SRC_ALPHA},
      {7, D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA},
      {8, D3D12_BLEND_DEST_ALPHA, D3D12_BLEND_DEST_ALPHA},
      {9, D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_INV_DEST_ALPHA},
      {10, D3D12_BLEND_ONE, D3D12_BLEND_ONE},
      {1000, D3D12_BLEND_ONE, D3D12_BLEND_ONE},
  };
  // Indexed by the operation's number, again in Vulkan's order. The sixth entry is for 5, a number
  // past the table, which falls back to ADD.
  const D3D12_BLEND_OP operations[] = {D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_OP_REV_SUBTRACT,
                                       D3D12_BLEND_OP_MIN, D3D12_BLEND_OP_MAX,      D3D12_BLEND_OP_ADD};
  DeviceImpl& device = Device();
  const std::size_t kCount = std::size(factors);
  for (std::size_t first = 0; first < kCount; first += 8) {
    const std::size_t n = std::min<std::size_t>(8, kCount - first);
    GraphicsPipelineDesc d = Basic();
    d.explicitBlending = true;
    d.colorFormats.assign(n, Format::R8G8B8A8_UNORM);
    for (std::size_t i = 0; i < n; ++i) {
      const Factor& f = factors[first + i];
      BlendState b;
      // Every other target has blending off, yet its factors and operations are still expected
      // below: they are translated whether or not blending is enabled.
      b.enable = (i % 2) == 0;
      b.srcColor = f.vulkan;
      b.dstColor = f.vulkan;
      b.srcAlpha = f.vulkan;
      b.dstAlpha = f.vulkan;
      // The alpha operation runs one step ahead of the colour one, so mixing the two up would
      // show: target 1 has SUBTRACT for colour and REV_SUBTRACT for alpha.
      b.colorOp = static_cast<std::uint32_t>((first + i) % 6);
      b.alphaOp = static_cast<std::uint32_t>((first + i + 1) % 6);
      b.writeMask = static_cast<std::uint32_t>(i + 1);
      d.blendStates.push_back(b);
    }
    const std::uint64_t handle = device.CreateGraphicsPipeline(d);
    ASSERT_NE(handle, 0u);
    for (std::size_t i = 0; i < n; ++i) {
      const D3D12_RENDER_TARGET_BLEND_DESC& t = Last().blend.RenderTarget[i];
      const Factor& f = factors[first + i];
      EXPECT_EQ(t.BlendEnable, (i % 2) == 0 ? TRUE : FALSE);
      EXPECT_EQ(t.SrcBlend, f.colour) << f.vulkan;
      EXPECT_EQ(t.DestBlend, f.colour) << f.vulkan;
      EXPECT_EQ(t.SrcBlendAlpha, f.alpha) << f.vulkan;
      EXPECT_EQ(t.DestBlendAlpha, f.alpha) << f.vulkan;
      EXPECT_EQ(t.BlendOp, operations[(first + i) % 6]) << first + i;
      EXPECT_EQ(t.BlendOpAlpha, operations[(first + i + 1) % 6]) << first + i;
      EXPECT_EQ(t.LogicOp, D3D12_LOGIC_OP_NOOP);
      EXPECT_EQ(t.RenderTargetWriteMask, i + 1);
    }
    device.DestroyPipeline(handle);
  }

  // A target past the explicit list: off, ONE, ZERO, ADD, every channel.
  GraphicsPipelineDesc d = Basic();
  d.explicitBlending = true;
  d.colorFormats.assign(2, Format::R8G8B8A8_UNORM);
  d.blendStates = {BlendState{true, 6, 7, 0, 1, 0, 0, 0x3}};
  // Preset 7 would turn blending on for both targets. The second one is still expected to be off,
  // which shows that the preset list is not consulted once explicitBlending is set.
  d.blendModes = {7, 7};
  const std::uint64_t handle = device.CreateGraphicsPipeline(d);
  ASSERT_NE(handle, 0u);
  const D3D12_RENDER_TARGET_BLEND_DESC& past = Last().blend.RenderTarget[1];
  EXPECT_FALSE(past.BlendEnable);
  EXPECT_EQ(past.SrcBlend, D3D12_BLEND_ONE);
  EXPECT_EQ(past.DestBlend, D3D12_BLEND_ZERO);
  EXPECT_EQ(past.BlendOp, D3D12_BLEND_OP_ADD);
  EXPECT_EQ(past.SrcBlendAlpha, D3D12_BLEND_ONE);
  EXPECT_EQ(past.DestBlendAlpha, D3D12_BLEND_ZERO);
  EXPECT_EQ(past.BlendOpAlpha, D3D12_BLEND_OP_ADD);
  EXPECT_EQ(past.RenderTargetWriteMask, 0xF);
  device.DestroyPipeline(handle);
}

// ------------------------------------------------------------ compute

TEST_F(PipelineTest, AComputePipelineIsItsShaderOnTheRootSignature) {
  DeviceImpl& device = Device();
  const std::uint64_t before = device.PipelineStatesMade();
  ComputePipelineDesc desc;
  desc.shader = "c.comp";
  desc.layout = 1234;  // not read
  const std::uint64_t handle = device.CreateComputePipeline(desc);
  ASSERT_NE(handle, 0u);
  const Pipeline& pipeline = *PipelineOf(handle);
  EXPECT_EQ(pipeline.kind, 1u);
  // A compute pipeline keeps its shader's name in the vertexShader field, so code that reads the
  // field must look at kind first.
  EXPECT_EQ(pipeline.vertexShader, "c.comp");
  // Cull mode, front face and bias mean nothing to a compute shader, so there is a single state in
  // computeState and the variant map stays empty.
  EXPECT_TRUE(pipeline.variants.empty());
  ASSERT_NE(pipeline.computeState, nullptr);
  EXPECT_EQ(test::d3d12::NarrowName(test::d3d12::FakeOf<FakePipelineState>(pipeline.computeState.Get())->Name()),
            "c.comp");
  EXPECT_EQ(device.PipelineStatesMade(), before + 1);
  const FakePipelineDesc& s = Last();
  EXPECT_TRUE(s.compute);
  EXPECT_EQ(s.cs, "CS bytes");
  EXPECT_EQ(s.rootSignature, device.RootSignature());
  EXPECT_EQ(s.nodeMask, 0u);
  EXPECT_FALSE(s.cachedState);
  EXPECT_EQ(s.flags, 0u);
  device.DestroyPipeline(handle);
  // The state carries the shader's name, and its release shows that destroying the pipeline also
  // drops the compute state.
  EXPECT_THAT(fake.ArgsOf("released"), Contains("c.comp"));
}

// ------------------------------------------------------------ failures

TEST_F(PipelineTest, AFailedPipelineIsReportedWithItsShadersAndCheckedForLoss) {
  struct Case {
    const char* fragment;
    HRESULT result;
    const char* message;
    bool lost;
  };
  // The third case returns DXGI_ERROR_DEVICE_REMOVED, the only one of the three that means the
  // device is gone. The second has no fragment shader, which the message spells out instead of
  // leaving a gap after the plus sign.
  for (const Case& c :
       {Case{"t.frag", E_INVALIDARG, "d3d12 backend: pipeline t.vert + t.frag failed: 0x80070057", false},
        Case{"", E_OUTOFMEMORY, "d3d12 backend: pipeline t.vert + (no fragment) failed: 0x8007000e", false},
        Case{"t.frag", static_cast<HRESULT>(0x887A0005), "d3d12 backend: pipeline t.vert + t.frag failed: 0x887a0005",
             true}}) {
    // A fresh device for each case, so that a loss seen by one does not carry over, and a cleared
    // call list, so that the SetName count below belongs to this case alone.
    device_.reset();
    fake.calls.clear();
    DeviceImpl& device = Device();
    // Read after the device is made, so anything logged during set-up lies before it and
    // errors[before] is the first line from the failed creation.
    const std::size_t before = log.Lines("error").size();
    fake.FailCall("ID3D12Device2::CreatePipelineState", c.result);
    GraphicsPipelineDesc d = Basic();
    d.fragmentShader = c.fragment;
    EXPECT_EQ(device.CreateGraphicsPipeline(d), 0u) << c.message;
    const std::vector<std::string> errors = log.Lines("error");
    ASSERT_GT(errors.size(), before);
    EXPECT_EQ(errors[before], c.message);
    // The loss line must come after the pipeline's own message, so a reader of the log sees what
    // was being made when the device went. No frame has been recorded here, so the loss is only
    // logged and the test program goes on.
    const bool lost = errors.size() > before + 1 &&
                      errors[before + 1].starts_with("d3d12 backend: device lost at a pipeline creation: ");
    EXPECT_EQ(lost, c.lost) << c.message;
    // A failed call gives no object, so there must be no attempt to name one.
    EXPECT_EQ(fake.Count("ID3D12PipelineState::SetName"), 0);
    // Takes the scripted failure away again before the next case starts.
    fake.FailCall("ID3D12Device2::CreatePipelineState", S_OK, 0, 0);
  }
  device_.reset();
  EXPECT_EQ(fake.LiveObjects(), 0) << "a failed first variant leaves no pipeline behind";
}

TEST_F(PipelineTest, AFailedVariantKeepsNothingAndALaterRequestTriesAgain) {
  DeviceImpl& device = Device();
  const std::uint64_t handle = device.CreateGraphicsPipeline(Basic());
  ASSERT_NE(handle, 0u);
  Pipeline& pipeline = *PipelineOf(handle);
  // Scripts one failure only: the next creation fails and the one after it succeeds.
  fake.FailCall("ID3D12Device2::CreatePipelineState", E_OUTOFMEMORY, 0, 1);
  EXPECT_EQ(BuildPipelineVariant(device, pipeline, 2, 0, DepthBias{}), nullptr);
  // Just the variant from creation remains. An empty entry left under the key would be returned to
  // later requests as if it were a finished state, and the retry below would never reach the
  // runtime.
  EXPECT_EQ(pipeline.variants.size(), 1u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 backend: pipeline t.vert + t.frag failed: 0x8007000e"));
  EXPECT_NE(BuildPipelineVariant(device, pipeline, 2, 0, DepthBias{}), nullptr);
  EXPECT_EQ(pipeline.variants.size(), 2u);
  // Creation, the failed attempt and the successful retry.
  EXPECT_EQ(fake.Count("ID3D12Device2::CreatePipelineState"), 3);
  device.DestroyPipeline(handle);
}

TEST_F(PipelineTest, AFailedComputePipelineIsReportedAndCheckedForLoss) {
  struct Case {
    HRESULT result;
    const char* message;
    bool lost;
  };
  // Compute states are made through ID3D12Device::CreateComputePipelineState and not through a
  // stream, so this failure path needs a test of its own. The second result is
  // DXGI_ERROR_DEVICE_HUNG, another code that means a lost device.
  for (const Case& c : {Case{E_INVALIDARG, "d3d12 backend: compute pipeline c.comp failed: 0x80070057", false},
                        Case{static_cast<HRESULT>(0x887A0006),
                             "d3d12 backend: compute pipeline c.comp failed: 0x887a0006", true}}) {
    device_.reset();
    DeviceImpl& device = Device();
    const std::size_t before = log.Lines("error").size();
    fake.FailCall("ID3D12Device::CreateComputePipelineState", c.result);
    ComputePipelineDesc desc;
    desc.shader = "c.comp";
    EXPECT_EQ(device.CreateComputePipeline(desc), 0u);
    const std::vector<std::string> errors = log.Lines("error");
    ASSERT_GT(errors.size(), before);
    EXPECT_EQ(errors[before], c.message);
    const bool lost = errors.size() > before + 1 &&
                      errors[before + 1].starts_with("d3d12 backend: device lost at a pipeline creation: ");
    EXPECT_EQ(lost, c.lost) << c.message;
    fake.FailCall("ID3D12Device::CreateComputePipelineState", S_OK, 0, 0);
  }
  device_.reset();
  // With the device gone as well, a live object could only be something the failed creations had
  // left behind.
  EXPECT_EQ(fake.LiveObjects(), 0);
}

}  // namespace
}  // namespace hv::gpu::d3d12
