// Buffers and images of the Vulkan context and the GPU memory bookkeeping:
// the table of live allocations by label, the allocation-failure test switch,
// the rate-limited failure report and the video-memory report.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/address_trace.h"
#include "gpu/vk/check.h"
#include "gpu/vulkan/context.h"

namespace hv::vk {
namespace {

// Divisor for turning bytes into the figures the log prints as MB, so one MB here is 1,048,576
// bytes.
constexpr double kMiB = 1024.0 * 1024.0;
// Compared with a strict greater-than, so a gap of exactly one second between failure lines is
// already enough to write the next one.
constexpr std::int64_t kFailureLineInterval = 999'999'999;   // ns
constexpr std::int64_t kMemoryReportInterval = 10'000'000'000;  // ns
// The first 64 failures each get their own line whatever their timing. From the 65th on, the
// interval above decides.
constexpr std::uint64_t kLoggedFailures = 64;

// Turns a Vulkan handle into the integer key the address trace takes. It accepts a pointer, so it
// relies on a platform where buffer and image handles are pointer types, as on 64-bit builds.
std::uint64_t Handle(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// Empty text is refused explicitly, because all_of is true for an empty range.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// An installed clock replaces the real one, so the intervals in ReportAllocationFailure can be
// driven by hand. The fallback is the steady clock, which wall-clock changes don't move; its
// values are only good for differences.
std::int64_t Context::NowNs() const {
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ------------------------------------------------------------------ buffers

bool Context::CreateBuffer(Buffer& out, std::uint64_t size, VkBufferUsageFlags usage, bool hostVisible) {
  // The old contents are overwritten, not released, so a buffer still held in out has to go
  // through DestroyBuffer first. From here on every failing path leaves out in its default state.
  out = Buffer{};
  if (allocator == nullptr) {
    LogError("vulkan: buffer of {} bytes asked for without a device", size);
    return false;
  }
  if (size == 0) {
    LogError("vulkan: buffer of 0 bytes asked for (usage {:#x})", usage);
    return false;
  }
  // Placed after the argument checks, so refused requests don't advance the injection call count.
  // An injected failure returns without going through ReportAllocationFailure and so adds nothing
  // to the failure count there.
  if (InjectAllocationFailure("vmaCreateBuffer")) return false;

  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  MemoryRequest request;
  request.use = hostVisible ? MemoryUse::HostAccess : MemoryUse::GpuOnly;
  // Device-local memory is demanded only while a test budget is set, and not for host visible
  // buffers, which the CPU must be able to map.
  request.requireDeviceLocal = !hostVisible && testVramBudgetMb > 0;
  const VkResult result = allocator->CreateBuffer(info, request, &out.buffer, &out.allocation);
  if (result != VK_SUCCESS) {
    out = Buffer{};
    ReportAllocationFailure(
        "vmaCreateBuffer", result,
        fmt::format("{:.2f} MB usage {:#x}{}", static_cast<double>(size) / kMiB, usage, hostVisible ? " host visible" : ""));
    return false;
  }
  // Recorded before the mapping check below, so that DestroyBuffer on that failing path finds a
  // table entry to remove.
  TrackAllocation(out.allocation);
  if (addressBindingReportExt) {
    AddressTrace::Instance().LabelObject(Handle(out.buffer),
                                         fmt::format("{} buffer {} bytes usage {:#x}{}", gpu::CurrentAllocationLabel(),
                                                     size, usage, hostVisible ? " host visible" : ""));
  }
  out.mapped = allocator->Info(out.allocation).mapped;
  out.size = size;
  // Callers that asked for host access may write through mapped without testing it, since success
  // guarantees a pointer. Without one the new buffer is given back and the call fails.
  if (hostVisible && out.mapped == nullptr) {
    LogError("vulkan: host visible buffer of {} bytes is not mapped", size);
    DestroyBuffer(out);
    return false;
  }
  return true;
}

void Context::DestroyBuffer(Buffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE && allocator != nullptr) {
    // The record goes before the memory does. Once the allocator has freed the allocation it may
    // hand out the same address to another thread, and a late erase would then remove that newer
    // record.
    ForgetAllocation(buffer.allocation);
    allocator->DestroyBuffer(buffer.buffer, buffer.allocation);
  }
  // Resetting the handles makes a second call on the same object do nothing.
  buffer = Buffer{};
}

// ------------------------------------------------------------------- images

VkImageViewType ViewTypeFor(std::uint32_t depth, std::uint32_t layers, bool cube) {
  // The cube flag wins over depth and layer count, and the layer count is not checked: a cube view
  // needs 6 layers, which the caller must pass. Otherwise depth 4 gives a 3D view, depth 1 with 1
  // layer a 2D view, and depth 1 with 3 layers a 2D array.
  if (cube) return VK_IMAGE_VIEW_TYPE_CUBE;
  if (depth > 1) return VK_IMAGE_VIEW_TYPE_3D;
  return layers == 1 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
}

bool Context::CreateImage(Image& out, VkFormat format, VkExtent3D extent, VkImageUsageFlags usage,
                          std::uint32_t mipLevels, std::uint32_t arrayLayers, VkImageAspectFlags aspect, bool cube) {
  // As with buffers, earlier handles in out are dropped without being destroyed.
  out = Image{};
  if (allocator == nullptr) {
    LogError("vulkan: image asked for without a device");
    return false;
  }
  if (extent.width == 0 || extent.height == 0 || extent.depth == 0 || mipLevels == 0 || arrayLayers == 0) {
    LogError("vulkan: image of {}x{}x{} with {} mips and {} layers asked for (format {})", extent.width,
             extent.height, extent.depth, mipLevels, arrayLayers, static_cast<int>(format));
    return false;
  }
  if (InjectAllocationFailure("vmaCreateImage")) return false;

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  // Splits at the same depth as ViewTypeFor, so a 3D view is only ever made on a 3D image. The two
  // tests have to change together.
  info.imageType = extent.depth >= 2 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  // Vulkan allows a cube view only on an image created with this flag.
  info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  info.format = format;
  info.extent = extent;
  info.mipLevels = mipLevels;
  info.arrayLayers = arrayLayers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  MemoryRequest request;
  request.use = MemoryUse::GpuOnly;
  request.requireDeviceLocal = testVramBudgetMb > 0;
  const VkResult result = allocator->CreateImage(info, request, &out.image, &out.allocation);
  if (result != VK_SUCCESS) {
    out = Image{};
    ReportAllocationFailure("vmaCreateImage", result,
                            fmt::format("{}x{}x{} format {} mips {} layers {}", extent.width, extent.height,
                                        extent.depth, static_cast<int>(format), mipLevels, arrayLayers));
    return false;
  }
  TrackAllocation(out.allocation);
  if (addressBindingReportExt) {
    AddressTrace::Instance().LabelObject(
        Handle(out.image), fmt::format("{} image {}x{}x{} format {} mips {} layers {} usage {:#x}",
                                       gpu::CurrentAllocationLabel(), extent.width, extent.height, extent.depth,
                                       static_cast<int>(format), mipLevels, arrayLayers, usage));
  }

  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = out.image;
  view.viewType = ViewTypeFor(extent.depth, arrayLayers, cube);
  view.format = format;
  // The view spans every mip level and every layer of the image.
  view.subresourceRange = {aspect, 0, mipLevels, 0, arrayLayers};
  // Filled in before the view is considered, so an image that ends up without a view still carries
  // its full description.
  out.format = format;
  out.extent = extent;
  out.mipLevels = mipLevels;
  out.arrayLayers = arrayLayers;
  out.usage = usage;
  // An image only copied to and from (a staging image) cannot have a view.
  constexpr VkImageUsageFlags kViewUsages =
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT |
      VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  // Success with a null view is a valid outcome here, so callers must not use the view as the sign
  // that creation worked.
  if ((usage & kViewUsages) == 0) return true;
  if (!Check(vkCreateImageView(device, &view, nullptr, &out.view), "vkCreateImageView")) {
    // The view is cleared so that DestroyImage doesn't pass an undefined handle to
    // vkDestroyImageView. DestroyImage then frees the image, its memory and its table entry.
    out.view = VK_NULL_HANDLE;
    DestroyImage(out);
    return false;
  }
  return true;
}

Image Context::CreateImage(VkFormat format, VkExtent3D extent, VkImageUsageFlags usage, std::uint32_t mipLevels,
                           std::uint32_t arrayLayers, VkImageAspectFlags aspect, bool cube) {
  Image image;
  // The result is dropped because the object itself carries it: after any failure the returned
  // image is a default one with a null image handle.
  CreateImage(image, format, extent, usage, mipLevels, arrayLayers, aspect, cube);
  return image;
}

void Context::DestroyImage(Image& image) {
  // The view refers to the image, so it is destroyed first. Images made without a view skip this
  // step.
  if (image.view != VK_NULL_HANDLE && device != VK_NULL_HANDLE) vkDestroyImageView(device, image.view, nullptr);
  if (image.image != VK_NULL_HANDLE && allocator != nullptr) {
    ForgetAllocation(image.allocation);
    allocator->DestroyImage(image.image, image.allocation);
  }
  image = Image{};
}

// ------------------------------------------------------------- bookkeeping

void Context::TrackAllocation(const Allocation* allocation) {
  if (allocation == nullptr || allocator == nullptr) return;
  const AllocationInfo info = allocator->Info(allocation);
  const char* label = gpu::CurrentAllocationLabel();
  std::lock_guard lock(allocationMutex);
  // The label pointer is stored, not its text, so label strings must outlive the allocations made
  // under them. Assignment also replaces any record left under the same address.
  allocationMap[allocation] = AllocationRecord{label, info.size, info.memoryType};
}

void Context::ForgetAllocation(const Allocation* allocation) {
  std::lock_guard lock(allocationMutex);
  allocationMap.erase(allocation);
}

// Decides whether the current allocation should fail. Buffers and images share one counter, which
// advances even when injection is off, so SetAllocationFailureInjection can count from the present
// call. A chosen call number takes precedence over a probability.
bool Context::InjectAllocationFailure(const char* operation) {
  std::lock_guard lock(allocationMutex);
  const std::uint64_t n = ++allocationCalls;
  bool fail = false;
  if (failAtCall != 0) {
    fail = failEveryLater ? n >= failAtCall : n == failAtCall;
  } else if (failProbability > 0.0) {
    // One xorshift step. The state must not be zero, because zero maps to itself and would yield u
    // = 0 every time.
    std::uint64_t x = failRandomState;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    failRandomState = x;
    // The top 53 bits, as many as a double holds exactly, are scaled into the range from 0 up to
    // but not including 1. A probability of 1.0 therefore fails every call, and 0.25 fails about
    // one in four.
    const double u = static_cast<double>((x * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    fail = failProbability > u;
  }
  if (fail) {
    LogWarn("vulkan: {} call {} failed on purpose (allocation failure injection, tag {})", operation, n,
            gpu::CurrentAllocationLabel());
  }
  return fail;
}

// Accepts "0" or nothing for off, a number with a point for a probability, "5" for the fifth
// allocation from now, and "5+" for that one and all later ones. It returns false for anything
// else.
bool Context::SetAllocationFailureInjection(std::string_view text) {
  std::lock_guard lock(allocationMutex);
  // Cleared before parsing, so rejected text leaves injection off and doesn't keep the previous
  // setting.
  failAtCall = 0;
  failEveryLater = false;
  failProbability = 0.0;
  if (text.empty() || text == "0") {
    LogInfo("vulkan: allocation failure injection off");
    return true;
  }
  if (text.find('.') != std::string_view::npos) {
    // Digits with one point, nothing else: "0.25", ".5", "1.".
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = text.substr(point + 1);
    const bool shape = (whole.empty() || AllDigits(whole)) && (fraction.empty() || AllDigits(fraction)) &&
                       whole.size() + fraction.size() > 0;
    // The shape is checked because strtod alone would take signs, exponents and leading spaces,
    // and would ignore trailing text. A lone "." has no digits and is refused as well.
    if (!shape) return false;
    const std::string copy(text);
    const double p = std::strtod(copy.c_str(), nullptr);
    // Range is above 0 up to and including 1, so "0.0" and "1.5" are refused.
    if (!(p > 0.0 && p <= 1.0)) return false;
    failProbability = p;
    LogWarn("vulkan: allocation failure injection: each allocation fails with probability {}", p);
    return true;
  }
  const bool plus = text.back() == '+';
  const std::string_view digits = plus ? text.substr(0, text.size() - 1) : text;
  // Eighteen digits stay below 10^18, which fits in 64 bits with ample room for adding the call
  // count. A bare "+" leaves no digits and fails here too.
  if (!AllDigits(digits) || digits.size() > 18) return false;
  std::uint64_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  if (n == 0) return false;
  // Turns the relative number into an absolute one. With 10 calls already made, "3" gives 13, and
  // the third allocation from now is the one that fails.
  failAtCall = n + allocationCalls;
  failEveryLater = plus;
  LogWarn("vulkan: allocation failure injection: allocation {}{} from now (call {}) fails", n,
          plus ? " and every later one" : "", failAtCall);
  return true;
}

// Counts the failure and decides under the mutex what to write, so concurrent failures can't both
// claim the same interval. The line and the memory report are limited separately.
void Context::ReportAllocationFailure(const char* operation, VkResult result, const std::string& description) {
  const std::int64_t now = NowNs();
  bool writeLine = false;
  bool writeReport = false;
  std::uint64_t suppressed = 0;
  {
    std::lock_guard lock(allocationMutex);
    ++failureCount;
    if (failureCount <= kLoggedFailures || now - lastFailureLineNs > kFailureLineInterval) {
      writeLine = true;
      // Takes the number of silent failures and restarts it. If 100 failures were held back, the
      // next line written ends with ", 100 more failures since the last line".
      suppressed = failuresSuppressed;
      lastFailureLineNs = now;
      failuresSuppressed = 0;
    } else {
      ++failuresSuppressed;
    }
    // Zero stands for no report yet, so the first failure gets one at once; later ones need more
    // than ten seconds since the last.
    if (lastMemoryReportNs == 0 || now - lastMemoryReportNs > kMemoryReportInterval) {
      lastMemoryReportNs = now;
      writeReport = true;
    }
  }
  // The lines are written after the mutex is released: the memory report
  // takes it again.
  if (writeLine) {
    LogError("vulkan: {} failed: {} ({}) for {} (tag {}){}", operation, ResultName(result), static_cast<int>(result),
             description, gpu::CurrentAllocationLabel(),
             suppressed > 0 ? fmt::format(", {} more failures since the last line", suppressed) : std::string());
  }
  if (writeReport) LogVideoMemory("allocation failed");
}

// Sums usage and budget, in bytes, over the device-local heaps. Both stay 0 without an allocator.
void Context::VideoMemoryUsage(double& used, double& budget) const {
  used = 0.0;
  budget = 0.0;
  if (allocator == nullptr) return;
  const VkPhysicalDeviceMemoryProperties& memory = allocator->Properties();
  const std::vector<HeapBudget> budgets = allocator->Budgets();
  for (std::size_t h = 0; h < budgets.size(); ++h) {
    // The same index is used for both arrays, so Budgets must return its entries in heap order and
    // no more of them than there are heaps.
    if ((memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) == 0) continue;
    used += static_cast<double>(budgets[h].usage);
    budget += static_cast<double>(budgets[h].budget);
  }
}

// Gives the heap's full size, not its current budget, and 0 when there is no allocator or no
// device-local heap.
std::uint64_t Context::LargestDeviceLocalHeap() const {
  if (allocator == nullptr) return 0;
  const VkPhysicalDeviceMemoryProperties& memory = allocator->Properties();
  std::uint64_t largest = 0;
  for (std::uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
    if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
      largest = std::max<std::uint64_t>(largest, memory.memoryHeaps[h].size);
    }
  }
  return largest;
}

// Takes allocationMutex itself, so it must not be called with that mutex held.
void Context::LogVideoMemory(std::string_view reason) {
  if (allocator == nullptr) return;
  double used = 0.0;
  double budget = 0.0;
  VideoMemoryUsage(used, budget);
  struct Group {
    std::string label;
    double video = 0.0;
    double system = 0.0;
    std::uint64_t count = 0;
  };
  std::vector<Group> groups;
  const VkPhysicalDeviceMemoryProperties& memory = allocator->Properties();
  {
    std::lock_guard lock(allocationMutex);
    // Keyed by label text, so equal labels at different addresses fall into one group. The keys
    // view the records' text and not the strings in groups, which may move when that vector grows.
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& [allocation, record] : allocationMap) {
      const std::string_view label = record.label ? record.label : "other";
      // The proposed index is the position the new group will get. If the label is already known,
      // emplace changes nothing and returns the existing position.
      auto [it, inserted] = index.emplace(label, groups.size());
      if (inserted) groups.push_back(Group{std::string(label)});
      Group& g = groups[it->second];
      // Memory type leads to heap, and the heap's flag decides between video and system. A type
      // outside the table counts as system memory and is never used as an index.
      const bool video = record.memoryType < memory.memoryTypeCount &&
                         (memory.memoryHeaps[memory.memoryTypes[record.memoryType].heapIndex].flags &
                          VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
      (video ? g.video : g.system) += static_cast<double>(record.size) / kMiB;
      ++g.count;
    }
  }
  // Largest video memory user first.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.video > b.video; });
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    // System memory is shown only from half a MB, since smaller amounts would print as 0.
    text += fmt::format("{}{} {:.0f} MB ({}{})", i == 0 ? "" : ", ", g.label, g.video, g.count,
                        g.system >= 0.5 ? fmt::format(", {:.0f} MB system", g.system) : std::string());
  }
  // The totals are still in bytes and are divided here, while the group figures were converted as
  // they were added up.
  LogInfo("vulkan: video memory ({}): device local {:.0f} of {:.0f} MB budget; allocations in video memory: {}",
          reason, used / kMiB, budget / kMiB, text);
}

}  // namespace hv::vk
