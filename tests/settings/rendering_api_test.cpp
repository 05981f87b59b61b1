/*
 * Checks the mapping in both directions, from text to an optional number and from a number to its
 * id or display name.
 */
#include "settings/rendering_api.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(RenderingApi, Names) {
  struct Case {
    const char* text;
    std::optional<int> api;
  };
  // Case, spaces and tabs are ignored, even inside a word.
  const Case cases[] = {{"vulkan", 0},   {"Vulkan", 0},        {" v u l k a n\t", 0}, {"d3d12", 1},
                        {"DX12", 1},      {"DirectX 12", 1},   {"directx12", 1},      {"metal", std::nullopt},
                        {"", std::nullopt}, {"d3d11", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseRenderingApi(c.text), c.api) << c.text;
  EXPECT_STREQ(RenderingApiId(1), "d3d12");
  // An unknown number falls back to vulkan, while unknown text gives no value.
  EXPECT_STREQ(RenderingApiId(7), "vulkan");
  EXPECT_STREQ(RenderingApiName(0), "Vulkan");
  EXPECT_STREQ(RenderingApiName(1), "DirectX 12");
}

}  // namespace
}  // namespace hv
