// A FidelityFX API library for tests. It exports the five entry points
// (ffxDispatch left out with HV_FAKE_FFX_WITHOUT_DISPATCH), records each call
// as one line of text and answers as the test scripted it through the
// HvFakeFfx* functions.
//
// A call line: "<entry> context=<0|1> chain=<type,type,...> end=<null|open>"
// (the chain walked up to 16 descriptors), and for a version-list query
// " count=<set|null> ids=<set|null> names=<set|null> capacity=<n>".
#include <cstdint>
#include <string>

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

std::string gLog;
std::uint64_t gVersionCount = 0;
std::uint32_t gCodes[2] = {0, 0};  // the first and every later query's code
int gQueries = 0;
const char* const kNames[] = {"3.1.4", "3.1.5", "4.0.2"};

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
}

HV_EXPORT const char* HvFakeFfxLog() { return gLog.c_str(); }

HV_EXPORT std::uint32_t ffxCreateContext(void** context, Header* desc, const void*) {
  Record("ffxCreateContext", context, desc);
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
    q->names[i] = kNames[i % 3];
  }
  return code;
}

#ifndef HV_FAKE_FFX_WITHOUT_DISPATCH
HV_EXPORT std::uint32_t ffxDispatch(void** context, const Header* desc) {
  Record("ffxDispatch", context, desc);
  return 0;
}
#endif
