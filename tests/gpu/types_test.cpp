/*
 * Pins the value types that the GPU code shares, with no device involved: packed format
 * information, the initial state of resource records, typed handles, and the choice of list in a
 * descriptor write. Two tables of cases feed parameterised tests, which call the free functions
 * and compare the results with the row's expected values. The plain tests beside them fix exact
 * bit patterns and defaults. No state passes between tests, so they can run in any order.
 */
#include "gpu/types.h"

#include <gtest/gtest.h>

namespace hv::gpu {
namespace {

// The format is held as a raw number, so a row can also name values outside the table, such as
// 0xFFFFFFFF, which must give size 0 and no flags. For block-compressed formats, bytes is the size
// of one block, not of one pixel: 131 expects 8.
struct FormatCase {
  std::uint32_t format;
  std::uint32_t bytes;
  bool block;
  bool depth;
  bool srgb;
};

class FormatInfoTest : public ::testing::TestWithParam<FormatCase> {};

// Expectations do not stop the test, so a wrong row reports its size and each wrong flag together.
TEST_P(FormatInfoTest, SizeAndFlags) {
  const FormatCase c = GetParam();
  const std::uint64_t info = FormatInfo(c.format);
  EXPECT_EQ(FormatBytes(info), c.bytes);
  EXPECT_EQ(FormatIsBlock(info), c.block);
  EXPECT_EQ(FormatIsDepth(info), c.depth);
  EXPECT_EQ(FormatIsSrgb(info), c.srgb);
  // Nothing but the size and the three flag bits is ever set.
  EXPECT_EQ(info & ~(0xFFFFFFFFull | kFormatBlock | kFormatDepth | kFormatSrgb), 0u);
}

// Every format the program uses, plus neighbours that it does not.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatInfoTest,
    ::testing::Values(FormatCase{9, 1, false, false, false}, FormatCase{16, 2, false, false, false},
                      FormatCase{37, 4, false, false, false}, FormatCase{41, 4, false, false, false},
                      FormatCase{43, 4, false, false, true}, FormatCase{44, 4, false, false, false},
                      FormatCase{50, 4, false, false, true}, FormatCase{64, 4, false, false, false},
                      FormatCase{76, 2, false, false, false}, FormatCase{83, 4, false, false, false},
                      FormatCase{97, 8, false, false, false}, FormatCase{98, 4, false, false, false},
                      FormatCase{100, 4, false, false, false}, FormatCase{103, 8, false, false, false},
                      FormatCase{106, 12, false, false, false}, FormatCase{109, 16, false, false, false},
                      FormatCase{126, 4, false, true, false}, FormatCase{131, 8, true, false, false},
                      FormatCase{132, 8, true, false, true}, FormatCase{133, 8, true, false, false},
                      FormatCase{134, 8, true, false, true}, FormatCase{135, 16, true, false, false},
                      FormatCase{136, 16, true, false, true}, FormatCase{137, 16, true, false, false},
                      FormatCase{138, 16, true, false, true}, FormatCase{139, 8, true, false, false},
                      FormatCase{140, 8, true, false, false}, FormatCase{141, 16, true, false, false},
                      FormatCase{142, 16, true, false, false}, FormatCase{143, 16, true, false, false},
                      FormatCase{144, 16, true, false, false}, FormatCase{145, 16, true, false, false},
                      FormatCase{146, 16, true, false, true},
                      // not in the table: no size, no flags
                      FormatCase{0, 0, false, false, false}, FormatCase{8, 0, false, false, false},
                      FormatCase{38, 0, false, false, false}, FormatCase{124, 0, false, false, false},
                      FormatCase{130, 0, false, false, false}, FormatCase{147, 0, false, false, false},
                      FormatCase{0xFFFFFFFFu, 0, false, false, false}));

// The table test reads through the accessors and flag constants; these literals also fix the bit
// positions. The size sits in the low 32 bits, block is bit 32, depth bit 40 and sRGB bit 48, so
// BC1 sRGB is 0x0001000100000008.
TEST(FormatInfo, ExamplesAsWholeValues) {
  EXPECT_EQ(FormatInfo(Format::BC1_RGBA_SRGB_BLOCK), 8u | (1ull << 32) | (1ull << 48));
  EXPECT_EQ(FormatInfo(Format::D32_SFLOAT), 4u | (1ull << 40));
  EXPECT_EQ(FormatInfo(Format::UNDEFINED), 0u);
}

TEST(SharedTypes, EmptyRecordsAndInitialDeviceInfo) {
  const ImageResource image;
  EXPECT_TRUE(image.Empty());
  // An empty image still counts one mip and one layer, so neither count can tell an empty record
  // from a live one.
  EXPECT_EQ(image.mipCount, 1u);
  EXPECT_EQ(image.layerCount, 1u);
  EXPECT_EQ(image.view, 0u);

  const BufferResource buffer;
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(buffer.mapped, nullptr);

  const DeviceInfo info;
  EXPECT_EQ(info.backend, Backend::Vulkan);
  EXPECT_TRUE(info.adapterName.empty());
  EXPECT_EQ(info.timestampPeriodNs, 1.0);
  EXPECT_EQ(info.descriptorLimit, 8192u);
  EXPECT_EQ(info.maxAnisotropy, 16.0f);

  // A render target is an image record followed by its layout and aspect.
  RenderTarget target;
  target.image = 5;
  // Binding the base reference needs no cast, which lets a render target go wherever an image
  // record is taken.
  const ImageResource& asImage = target;
  EXPECT_EQ(asImage.image, 5u);
  EXPECT_EQ(target.layout, 0u);
}

TEST(SharedTypes, HandlesCompareByValueAndKeepKindsApart) {
  struct OtherTag {};
  const ImageViewHandle a{7};
  const ImageViewHandle b{7};
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a);
  EXPECT_FALSE(ImageViewHandle{});
  // Checked at compile time: a handle of another kind must not convert implicitly, or the two
  // could be swapped unnoticed in a call.
  static_assert(!std::is_convertible_v<Handle<OtherTag>, ImageViewHandle>);
  ImageResource image;
  image.view = 42;
  EXPECT_EQ(image.ViewHandle().value, 42u);
}

// The three sizes are the lengths of the lists given to the write; count is the expected length of
// the chosen one, or 1 for an acceleration structure.
struct WriteCase {
  const char* what;
  std::uint32_t type;
  std::size_t images, buffers, samplers;
  DescriptorList list;
  std::uint32_t count;
};

class WriteListTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteListTest, PicksTheListByType) {
  const WriteCase c = GetParam();
  // Only the lengths matter here, so the elements keep their initial values.
  std::vector<DescriptorImageInfo> images(c.images);
  std::vector<DescriptorBufferInfo> buffers(c.buffers);
  std::vector<std::uint64_t> samplers(c.samplers);
  DescriptorWrite w;
  w.descriptorType = c.type;
  w.images = images;
  w.buffers = buffers;
  w.samplers = samplers;
  EXPECT_EQ(WriteList(w), c.list) << c.what;
  EXPECT_EQ(WriteCount(w), c.count) << c.what;
}

// The rows fix the precedence: the acceleration structure type first, then a non-empty buffer
// list, then samplers for type 0, and otherwise images. Type 0 with one buffer and four samplers
// therefore gives Buffers and 1, while type 7 with no buffers and three images gives Images and 3.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteListTest,
    ::testing::Values(
        WriteCase{"acceleration structure ignores the lists", 1000150000, 3, 2, 1, DescriptorList::AccelerationStructure, 1},
        WriteCase{"storage buffer with buffers", 7, 0, 2, 0, DescriptorList::Buffers, 2},
        WriteCase{"storage buffer without buffers writes images", 7, 3, 0, 0, DescriptorList::Images, 3},
        WriteCase{"a buffer list wins over a sampler type", 0, 0, 1, 4, DescriptorList::Buffers, 1},
        WriteCase{"sampler type uses samplers", 0, 2, 0, 4, DescriptorList::Samplers, 4},
        WriteCase{"sampled image uses images", 2, 5, 0, 1, DescriptorList::Images, 5},
        WriteCase{"empty lists write nothing", 1, 0, 0, 0, DescriptorList::Images, 0}));

}  // namespace
}  // namespace hv::gpu
