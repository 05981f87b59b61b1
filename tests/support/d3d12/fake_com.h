// The COM plumbing of the recording fake Direct3D 12 runtime: reference
// counts, QueryInterface over the identifiers an object answers, the debug
// name and private data of ID3D12Object, and GetDevice of a device child.
// Every object counts itself live in its runtime, so a test can see that
// nothing was left behind.
#pragma once

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "gpu/d3d12/native.h"

namespace hv::test::d3d12 {

class FakeRuntime;

// Counts itself in the runtime's live objects; the base of every fake object.
class FakeLife {
 public:
  explicit FakeLife(FakeRuntime& runtime);
  virtual ~FakeLife();
  FakeLife(const FakeLife&) = delete;
  FakeLife& operator=(const FakeLife&) = delete;

 protected:
  FakeRuntime& runtime_;
};

inline bool SameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

// IUnknown of an object that implements the interface I (and its bases).
// `answers` lists the identifiers QueryInterface gives this object out for,
// besides IUnknown's.
template <class I>
class FakeUnknown : public I, public FakeLife {
 public:
  FakeUnknown(FakeRuntime& runtime, std::initializer_list<GUID> answers) : FakeLife(runtime), answers_(answers) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Answers(iid)) {
      AddRef();
      *out = static_cast<I*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  ULONG References() const { return references_; }

 protected:
  virtual bool Answers(const GUID& iid) const {
    if (SameGuid(iid, __uuidof(IUnknown))) return true;
    for (const GUID& g : answers_) {
      if (SameGuid(iid, g)) return true;
    }
    return false;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::vector<GUID> answers_;
};

// Records "released" with the object's name in the runtime's calls (a named
// object's last reference went), so tests can read the order of release.
void RecordRelease(FakeRuntime& runtime, const std::wstring& name);

// ID3D12Object's methods: the name is kept (as UTF-8 of its code units, one
// byte each below 0x100), private data is refused.
template <class I>
class FakeNamed : public FakeUnknown<I> {
 public:
  using FakeUnknown<I>::FakeUnknown;
  ~FakeNamed() override {
    if (!name_.empty()) RecordRelease(this->runtime_, name_);
  }

  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR name) override {
    name_.assign(name != nullptr ? name : L"");
    return S_OK;
  }
  const std::wstring& Name() const { return name_; }

 private:
  std::wstring name_;
};

// A device child: GetDevice answers the runtime's device of the object.
template <class I>
class FakeChild : public FakeNamed<I> {
 public:
  FakeChild(FakeRuntime& runtime, std::initializer_list<GUID> answers, ID3D12Device* device)
      : FakeNamed<I>(runtime, answers), device_(device) {
    if (device_ != nullptr) device_->AddRef();
  }
  ~FakeChild() override {
    if (device_ != nullptr) device_->Release();
  }

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** out) override {
    if (device_ == nullptr) return E_FAIL;
    return device_->QueryInterface(iid, out);
  }

 protected:
  ID3D12Device* device_;  // referenced, as a real child holds its device
};

// UTF-8 of a name set through SetName, for assertions (each code unit below
// 0x80 as one byte, others as '?').
std::string NarrowName(const std::wstring& name);

}  // namespace hv::test::d3d12
