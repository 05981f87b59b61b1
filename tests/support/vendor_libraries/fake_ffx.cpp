// A FidelityFX API library for tests. It exports the five entry points
// (ffxDispatch left out with HV_FAKE_FFX_WITHOUT_DISPATCH), records each call
// as one line of text and answers as the test scripted it through the
// HvFakeFfx* functions.
//
// A call line: "<entry> context=<0|1> chain=<type,type,...> end=<null|open>"
// (the chain walked up to 16 descriptors), and for a version-list query
// " count=<set|null> ids=<set|null> names=<set|null> capacity=<n>"; a create
// call with the upscale descriptors adds " flags=<n> render=<w>x<h>
// upscale=<w>x<h> message=<set|null>", then " device=<set|null>
// physical=<set|null> proc=<set|null>" for the Vulkan backend descriptor and
// " override=<id>" for the version override.
//
// Besides the version names it was reset with, the script holds the codes of
// ffxCreateContext and ffxDispatch, the provider a created context reports
// (type 6 query) and the last dispatch descriptor, kept for the test to read.
#include <cstdint>
#include <string>
#include <vector>

#include "upscale/vendors/ffx_upscale.h"

namespace {

struct Header {
  std::uint64_t type;
  Header* next;
};

struct QueryVersions {
  Header header;
  std::uint64_t createType;
  void* device;
  std::uint64_t* count;
  std::uint64_t* ids;
  const char** names;
};

struct Provider {
  Header header;
  std::uint64_t id;
  const char* name;
};

struct BackendVulkan {
  Header header;
  void* device;
  void* physicalDevice;
  void* getDeviceProcAddr;
};

struct OverrideVersion {
  Header header;
  std::uint64_t id;
};

std::string gLog;
std::uint64_t gVersionCount = 0;
std::uint32_t gCodes[2] = {0, 0};  // the first and every later query's code
int gQueries = 0;
const char* const kNames[] = {"3.1.4", "3.1.5", "4.0.2"};
// Names set by HvFakeFfxSetNames (a null entry answers a null name).
bool gOwnNames = false;
std::vector<std::string> gNames;
std::vector<bool> gNullNames;
std::uint32_t gCreateCode = 0;
std::uint32_t gDispatchCode = 0;
std::uint32_t gProviderCode = 0;
bool gProviderNamed = false;
std::string gProviderName;
std::uint64_t gLastOverride = 0;
hv::FfxMessageCallback gMessage = nullptr;
hv::FfxDispatchUpscaleDesc gLastDispatch;

std::string Chain(const Header* desc) {
  std::string text = " chain=";
  int n = 0;
  for (; desc != nullptr && n < 16; desc = desc->next, ++n) {
    if (n > 0) text += ',';
    text += std::to_string(desc->type);
  }
  text += desc == nullptr ? " end=null" : " end=open";
  return text;
}

void Record(const char* entry, void* const* context, const Header* desc) {
  gLog += entry;
  gLog += " context=";
  gLog += (context != nullptr && *context != nullptr) ? "1" : "0";
  gLog += Chain(desc);
  gLog += '\n';
}

}  // namespace

#define HV_EXPORT extern "C" __attribute__((visibility("default")))

HV_EXPORT void HvFakeFfxReset(std::uint64_t versionCount, std::uint32_t firstCode, std::uint32_t laterCode) {
  gLog.clear();
  gVersionCount = versionCount;
  gCodes[0] = firstCode;
  gCodes[1] = laterCode;
  gQueries = 0;
  gOwnNames = false;
  gNames.clear();
  gNullNames.clear();
  gCreateCode = 0;
  gDispatchCode = 0;
  gProviderCode = 0;
  gProviderNamed = false;
  gProviderName.clear();
  gLastOverride = 0;
  gMessage = nullptr;
  gLastDispatch = hv::FfxDispatchUpscaleDesc{};
}

// The version list answers these names, ids 100, 101, ... (the count too).
HV_EXPORT void HvFakeFfxSetNames(const char* const* names, std::uint64_t count) {
  gOwnNames = true;
  gNames.assign(count, std::string());
  gNullNames.assign(count, false);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (names[i] == nullptr) {
      gNullNames[i] = true;
    } else {
      gNames[i] = names[i];
    }
  }
  gVersionCount = count;
}

// ffxCreateContext answers `createCode`; a provider query on the context
// answers `providerCode` and `providerName` (null: no name).
HV_EXPORT void HvFakeFfxSetCreate(std::uint32_t createCode, const char* providerName, std::uint32_t providerCode) {
  gCreateCode = createCode;
  gProviderNamed = providerName != nullptr;
  gProviderName = providerName != nullptr ? providerName : "";
  gProviderCode = providerCode;
}

HV_EXPORT void HvFakeFfxSetDispatchCode(std::uint32_t code) { gDispatchCode = code; }

// Calls the message callback of the last create descriptor; false without one.
HV_EXPORT bool HvFakeFfxEmit(std::uint32_t type, const wchar_t* text) {
  if (gMessage == nullptr) return false;
  gMessage(type, text);
  return true;
}

HV_EXPORT const hv::FfxDispatchUpscaleDesc* HvFakeFfxLastDispatch() { return &gLastDispatch; }

HV_EXPORT const char* HvFakeFfxLog() { return gLog.c_str(); }

HV_EXPORT std::uint32_t ffxCreateContext(void** context, Header* desc, const void*) {
  Record("ffxCreateContext", context, desc);
  gLog.pop_back();
  for (const Header* d = desc; d != nullptr; d = d->next) {
    if (d->type == hv::kFfxDescCreateUpscale) {
      const auto* c = reinterpret_cast<const hv::FfxCreateUpscaleDesc*>(d);
      gMessage = c->message;
      gLog += " flags=" + std::to_string(c->flags) + " render=" + std::to_string(c->maxRenderSize.width) + "x" +
              std::to_string(c->maxRenderSize.height) + " upscale=" + std::to_string(c->maxUpscaleSize.width) + "x" +
              std::to_string(c->maxUpscaleSize.height) + " message=" + (c->message != nullptr ? "set" : "null");
    } else if (d->type == 3) {
      const auto* b = reinterpret_cast<const BackendVulkan*>(d);
      gLog += std::string(" device=") + (b->device != nullptr ? "set" : "null") +
              " physical=" + (b->physicalDevice != nullptr ? "set" : "null") +
              " proc=" + (b->getDeviceProcAddr != nullptr ? "set" : "null");
    } else if (d->type == 5) {
      gLastOverride = reinterpret_cast<const OverrideVersion*>(d)->id;
      gLog += " override=" + std::to_string(gLastOverride);
    }
  }
  gLog += '\n';
  if (gCreateCode != 0) return gCreateCode;
  *context = &gLog;
  return 0;
}

HV_EXPORT std::uint32_t ffxDestroyContext(void** context, const void*) {
  Record("ffxDestroyContext", context, nullptr);
  *context = nullptr;
  return 0;
}

HV_EXPORT std::uint32_t ffxConfigure(void** context, const Header* desc) {
  Record("ffxConfigure", context, desc);
  return 0;
}

HV_EXPORT std::uint32_t ffxQuery(void** context, Header* desc) {
  Record("ffxQuery", context, desc);
  if (desc != nullptr && desc->type == 6) {
    auto* p = reinterpret_cast<Provider*>(desc);
    if (gProviderCode == 0) {
      p->id = gLastOverride;
      p->name = gProviderNamed ? gProviderName.c_str() : nullptr;
    }
    return gProviderCode;
  }
  const std::uint32_t code = gCodes[gQueries++ == 0 ? 0 : 1];
  if (desc == nullptr || desc->type != 4) return code;
  auto* q = reinterpret_cast<QueryVersions*>(desc);
  const std::uint64_t capacity = q->count != nullptr ? *q->count : 0;
  gLog.pop_back();
  gLog += std::string(" count=") + (q->count != nullptr ? "set" : "null") + " ids=" +
          (q->ids != nullptr ? "set" : "null") + " names=" + (q->names != nullptr ? "set" : "null") +
          " capacity=" + std::to_string(capacity) + "\n";
  if (code != 0 || q->count == nullptr) return code;
  if (q->ids == nullptr || q->names == nullptr) {
    *q->count = gVersionCount;
    return code;
  }
  for (std::uint64_t i = 0; i < capacity && i < gVersionCount; ++i) {
    q->ids[i] = 100 + i;
    if (gOwnNames) {
      q->names[i] = gNullNames[i] ? nullptr : gNames[i].c_str();
    } else {
      q->names[i] = kNames[i % 3];
    }
  }
  return code;
}

#ifndef HV_FAKE_FFX_WITHOUT_DISPATCH
HV_EXPORT std::uint32_t ffxDispatch(void** context, const Header* desc) {
  Record("ffxDispatch", context, desc);
  if (desc != nullptr && desc->type == hv::kFfxDescDispatchUpscale) {
    gLastDispatch = *reinterpret_cast<const hv::FfxDispatchUpscaleDesc*>(desc);
  }
  return gDispatchCode;
}
#endif
