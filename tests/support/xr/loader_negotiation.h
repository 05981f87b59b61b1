// The records a runtime library and the OpenXR loader exchange when the
// loader first loads it (the loader's runtime interface, version 1). The
// SDK of this system ships no header for them.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef XR_NO_PROTOTYPES
#define XR_NO_PROTOTYPES 1
#endif
#include <openxr/openxr.h>

namespace hv::test::xr {

enum LoaderInterfaceStruct : std::uint32_t {
  kLoaderInterfaceStructUninitialized = 0,
  kLoaderInterfaceStructLoaderInfo = 1,
  kLoaderInterfaceStructApiLayerRequest = 2,
  kLoaderInterfaceStructRuntimeRequest = 3,
};

inline constexpr std::uint32_t kLoaderInfoStructVersion = 1;
inline constexpr std::uint32_t kRuntimeInfoStructVersion = 1;
inline constexpr std::uint32_t kLoaderRuntimeInterfaceVersion = 1;

// What the loader offers.
struct NegotiateLoaderInfo {
  LoaderInterfaceStruct structType;  // kLoaderInterfaceStructLoaderInfo
  std::uint32_t structVersion;       // kLoaderInfoStructVersion
  std::size_t structSize;            // sizeof(NegotiateLoaderInfo)
  std::uint32_t minInterfaceVersion;
  std::uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
};

// What the runtime answers.
struct NegotiateRuntimeRequest {
  LoaderInterfaceStruct structType;  // kLoaderInterfaceStructRuntimeRequest
  std::uint32_t structVersion;       // kRuntimeInfoStructVersion
  std::size_t structSize;            // sizeof(NegotiateRuntimeRequest)
  std::uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

}  // namespace hv::test::xr
