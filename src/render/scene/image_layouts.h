// The Vulkan image layouts the scene passes move their targets between
// (the command lists take them as plain numbers).
#pragma once

#include <cstdint>

namespace hv {

inline constexpr std::uint32_t kImageLayoutColorAttachment = 2;
inline constexpr std::uint32_t kImageLayoutShaderRead = 5;
inline constexpr std::uint32_t kImageLayoutTransferSrc = 6;
inline constexpr std::uint32_t kImageLayoutTransferDst = 7;
inline constexpr std::uint32_t kImageLayoutDepthAttachment = 1000241000;
inline constexpr std::uint32_t kImageLayoutDepthReadOnly = 1000241001;
inline constexpr std::uint32_t kImageAspectColour = 1;
inline constexpr std::uint32_t kImageAspectDepth = 2;

}  // namespace hv
