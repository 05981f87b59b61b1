/*
 * Captureless lambdas fill an entry-point table, and since they carry no object of their own, they
 * reach the recorder through the file-wide gFake pointer. Install() sets that pointer and
 * registers the table and the guard, so it must run before a table entry is called: the entries
 * dereference gFake without a check. Each entry first writes down what it was handed, then answers
 * from the scripted fields. The destructor unhooks everything, but only for the object that is
 * currently installed.
 */
#include "fake_ngx_d3d12.h"

#include <algorithm>
#include <cstring>

namespace hv::test {
namespace {

FakeNgxD3d12* gFake = nullptr;
// Only the addresses of these two ints matter: they serve as distinct, non-null opaque pointers
// for the parameter block and the feature.
int gParameterToken = 0;
int gFeatureToken = 0;

NgxParameter* Parameters() { return reinterpret_cast<NgxParameter*>(&gParameterToken); }
NgxHandle* Feature() { return reinterpret_cast<NgxHandle*>(&gFeatureToken); }

std::uint32_t FakeGuard(void (*call)(void*), void* data) {
  // A scripted fault returns before the call runs, so the skipped entry leaves nothing in the
  // record.
  if (gFake != nullptr && gFake->fault != 0) return gFake->fault;
  call(data);
  return 0;
}

}  // namespace

FakeNgxD3d12::FakeNgxD3d12() {
  table.init = [](const char* projectId, std::int32_t, const char* engineVersion, const wchar_t* dataPath,
                  ID3D12Device* device, const NgxCommonInfo* common, std::uint32_t sdk) {
    FakeNgxD3d12& f = *gFake;
    f.calls.push_back("init");
    f.projectId = projectId != nullptr ? projectId : "";
    f.engineVersion = engineVersion != nullptr ? engineVersion : "";
    f.dataPath = WideToUtf8(dataPath);
    f.sdkVersion = sdk;
    f.initDevice = device;
    f.searchPaths.clear();
    for (std::uint32_t i = 0; i < common->searchPathCount; ++i) f.searchPaths.push_back(WideToUtf8(common->searchPaths[i]));
    return f.initResult;
  };
  table.getCapabilityParameters = [](NgxParameter** out) {
    FakeNgxD3d12& f = *gFake;
    // The null pointer and the result code are scripted separately, so a test can combine success
    // with a null block.
    f.calls.push_back("capability");
    *out = f.capabilityNull ? nullptr : Parameters();
    return f.capabilityResult;
  };
  table.createFeature = [](ID3D12GraphicsCommandList* list, std::uint32_t feature, NgxParameter*, NgxHandle** out) {
    FakeNgxD3d12& f = *gFake;
    // The feature number is part of the entry, so feature 1 is logged as "create 1".
    f.calls.push_back("create " + std::to_string(feature));
    f.createList = list;
    *out = NgxFailed(f.createResult) ? nullptr : Feature();
    return f.createResult;
  };
  table.evaluateFeature = [](ID3D12GraphicsCommandList* list, const NgxHandle*, const NgxParameter*, void*) {
    FakeNgxD3d12& f = *gFake;
    f.calls.push_back("evaluate");
    f.evaluateList = list;
    // The matrices are copied out here because the stored pointers may dangle once the call
    // returns. Clearing first keeps only the latest evaluation, and a name that was unset or null
    // gets no entry.
    f.matrices.clear();
    for (const char* name : {"WorldToViewMatrix", "ViewToClipMatrix"}) {
      auto it = f.pointers.find(name);
      if (it != f.pointers.end() && it->second != nullptr) {
        std::array<float, 16> m{};
        std::memcpy(m.data(), it->second, sizeof(m));
        f.matrices[name] = m;
      }
    }
    return f.evaluateResult;
  };
  table.releaseFeature = [](NgxHandle*) {
    gFake->calls.push_back("release");
    return kNgxResultSuccess;
  };
  table.destroyParameters = [](NgxParameter*) {
    gFake->calls.push_back("destroy");
    return kNgxResultSuccess;
  };
  table.shutdown1 = [](ID3D12Device* device) {
    gFake->calls.push_back("shutdown");
    gFake->shutdownDevice = device;
    return kNgxResultSuccess;
  };
  // A double holds every 32-bit integer and float exactly, so one map serves all the setters.
  table.setInt = [](NgxParameter*, const char* name, std::int32_t v) { gFake->values[name] = v; };
  table.setUnsigned = [](NgxParameter*, const char* name, std::uint32_t v) { gFake->values[name] = v; };
  table.setFloat = [](NgxParameter*, const char* name, float v) { gFake->values[name] = v; };
  table.setResource = [](NgxParameter*, const char* name, ID3D12Resource* v) {
    gFake->values[name] = v != nullptr ? 1 : 0;
    gFake->resources[name] = v;
  };
  table.setPointer = [](NgxParameter*, const char* name, void* v) {
    gFake->values[name] = v != nullptr ? 1 : 0;
    gFake->pointers[name] = v;
  };
  table.getInt = [](const NgxParameter*, const char* name, std::int32_t* v) {
    // Answers are stored unsigned, so -1 is scripted as 0xFFFFFFFF. An unscripted name fails and
    // leaves the output untouched.
    auto it = gFake->answers.find(name);
    if (it == gFake->answers.end()) return kNgxResultFail;
    *v = static_cast<std::int32_t>(it->second);
    return kNgxResultSuccess;
  };
  table.getUnsigned = [](const NgxParameter*, const char* name, std::uint32_t* v) {
    auto it = gFake->answers.find(name);
    if (it == gFake->answers.end()) return kNgxResultFail;
    *v = it->second;
    return kNgxResultSuccess;
  };
}

FakeNgxD3d12::~FakeNgxD3d12() {
  // If another object was installed later, destroying this one must leave that one's hooks in
  // place.
  if (gFake == this) {
    UseNgxD3d12(nullptr);
    UseNgxGuard(nullptr);
    gFake = nullptr;
  }
}

void FakeNgxD3d12::Install() {
  gFake = this;
  UseNgxD3d12(&table);
  UseNgxGuard(FakeGuard);
}

int FakeNgxD3d12::Count(const std::string& name) const {
  // Whole entries are compared, so "create" alone matches nothing while "create 1" does.
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

}  // namespace hv::test
