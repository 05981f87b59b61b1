/*
 * Keeps one label pointer per thread; nested scopes save and restore it, so they must end in
 * reverse order.
 */
#include "gpu/allocation_scope.h"

namespace hv::gpu {
namespace {

thread_local const char* tLabel = nullptr;

}  // namespace

const char* CurrentAllocationLabel() { return tLabel ? tLabel : "other"; }

AllocationScope::AllocationScope(const char* label) : previous_(tLabel) { tLabel = label; }

AllocationScope::~AllocationScope() { tLabel = previous_; }

}  // namespace hv::gpu
