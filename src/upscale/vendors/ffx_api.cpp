/*
 * Loads an FFX library from the program folder, resolves its five entry points and wraps the calls
 * for listing versions and destroying contexts. Load has to succeed before the pointers can be
 * used, and Unload clears them again. An entry the caller did not ask for may be null after a
 * successful load, so the helpers test the pointer they use.
 */
#include "upscale/vendors/ffx_api.h"

#include <cctype>
#include <system_error>
#include <utility>

#include "platform/env.h"
#include "platform/signed_module.h"

namespace hv {

// Links the descriptors in order and skips nulls: {a, null, b} gives a -> b -> null and returns a.
// Old `next` values are overwritten; with nothing to link the result is null.
FfxDescHeader* FfxChain(std::initializer_list<FfxDescHeader*> descriptors) {
  FfxDescHeader* first = nullptr;
  FfxDescHeader* last = nullptr;
  for (FfxDescHeader* d : descriptors) {
    if (d == nullptr) continue;
    if (last != nullptr) last->next = d;
    if (first == nullptr) first = d;
    last = d;
  }
  if (last != nullptr) last->next = nullptr;
  return first;
}

bool FfxLibrary::Load(const char* fileName, std::uint32_t needed, std::string& reason, int* errorNumber) {
  // Dropping the old library first means that a failed load leaves all five pointers null.
  Unload();
  if (errorNumber != nullptr) *errorNumber = 0;
  const std::filesystem::path path = ProgramFolder() / fileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    reason = std::string(fileName) + " is missing next to " + kProgramFileName;
    return false;
  }
  LoadedModule module = LoadModuleByPath(path, reason, errorNumber);
  if (!module) return false;

  struct Entry {
    std::uint32_t bit;
    const char* name;
    void** slot;
  };
  void* found[5] = {};
  const Entry entries[] = {{kFfxEntryCreateContext, "ffxCreateContext", &found[0]},
                           {kFfxEntryDestroyContext, "ffxDestroyContext", &found[1]},
                           {kFfxEntryConfigure, "ffxConfigure", &found[2]},
                           {kFfxEntryQuery, "ffxQuery", &found[3]},
                           {kFfxEntryDispatch, "ffxDispatch", &found[4]}};
  for (const Entry& e : entries) {
    *e.slot = FindModuleExport(module.handle(), e.name);
    // Only an entry whose bit is in `needed` makes the load fail.
    if (*e.slot == nullptr && (needed & e.bit) != 0) {
      reason = std::string(fileName) + " has no " + e.name;
      return false;
    }
  }
  createContext = reinterpret_cast<PfnFfxCreateContext>(found[0]);
  destroyContext = reinterpret_cast<PfnFfxDestroyContext>(found[1]);
  configure = reinterpret_cast<PfnFfxConfigure>(found[2]);
  query = reinterpret_cast<PfnFfxQuery>(found[3]);
  dispatch = reinterpret_cast<PfnFfxDispatch>(found[4]);
  module_ = std::move(module);
  reason.clear();
  return true;
}

// The pointers lead into the module, so they are cleared before it is let go.
void FfxLibrary::Unload() {
  createContext = nullptr;
  destroyContext = nullptr;
  configure = nullptr;
  query = nullptr;
  dispatch = nullptr;
  module_.Reset();
}

// Asks twice: first for the count alone, then with arrays of that size. A count of 300 gives
// kFfxOk with an empty list, while `reportedCount` still says 300.
FfxReturnCode FfxQueryVersions(const FfxLibrary& library, std::uint64_t createType, void* d3d12Device,
                               std::vector<FfxVersion>& out, std::uint64_t* reportedCount) {
  out.clear();
  if (reportedCount != nullptr) *reportedCount = 0;
  if (library.query == nullptr) return kFfxOk;
  std::uint64_t count = 0;
  FfxDescQueryVersions ask;
  ask.createType = createType;
  ask.device = d3d12Device;
  ask.count = &count;
  FfxReturnCode code = library.query(nullptr, FfxChain({&ask.header}));
  if (code != kFfxOk) return code;
  if (reportedCount != nullptr) *reportedCount = count;
  // The count comes from the library: only a plausible one sizes the arrays.
  if (count < 1 || count > 255) return kFfxOk;
  std::vector<std::uint64_t> ids(count, 0);
  std::vector<const char*> names(count, nullptr);
  FfxDescQueryVersions fill = ask;
  fill.ids = ids.data();
  fill.names = names.data();
  // A separate variable keeps the array size intact: after a first answer of 3, a second of 2
  // yields two entries and a second of 5 yields three.
  std::uint64_t filled = count;
  fill.count = &filled;
  code = library.query(nullptr, FfxChain({&fill.header}));
  if (code != kFfxOk) return code;
  // A second answer may only shrink the list: the arrays hold `count`.
  if (filled < count) count = filled;
  for (std::uint64_t i = 0; i < count; ++i) out.push_back({ids[i], names[i] != nullptr ? names[i] : ""});
  return kFfxOk;
}

// "3.1.4" gives 3 and "v2" gives -1. Reading stops after nine digits, so the value, at most
// 999999999, fits an int.
int FfxVersionMajor(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) == 0) return -1;
  int major = 0;
  for (std::size_t i = 0; i < name.size() && i < 9 && std::isdigit(static_cast<unsigned char>(name[i])) != 0; ++i) {
    major = major * 10 + (name[i] - '0');
  }
  return major;
}

// The context becomes null even if the library reports an error, so a repeated call does nothing.
FfxReturnCode FfxDestroy(const FfxLibrary& library, FfxContext& context, const std::function<void()>& waitIdle) {
  if (context == nullptr) return kFfxOk;
  if (waitIdle) waitIdle();
  const FfxReturnCode code = library.destroyContext != nullptr ? library.destroyContext(&context, nullptr) : kFfxOk;
  context = nullptr;
  return code;
}

}  // namespace hv
