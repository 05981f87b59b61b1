// The calling thread's allocation label: a short text that says what the GPU
// allocations made on this thread are for ("shadow maps", "address
// self-test"). The memory report groups allocations by it and the address
// trace names objects with it. Back ends read it when they create a buffer or
// an image; any back end and any caller may set it.
//
// The label is a pointer kept per thread; the text must outlive every
// allocation made under it (a string literal, as a rule).
#pragma once

namespace hv::gpu {

// The calling thread's label; "other" on a thread that never set one.
const char* CurrentAllocationLabel();

// Makes `label` the calling thread's label for the scope's life and restores
// the previous one at its end. Scopes nest; a null label stands for "other".
class AllocationScope {
 public:
  explicit AllocationScope(const char* label);
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

 private:
  const char* previous_;
};

}  // namespace hv::gpu
