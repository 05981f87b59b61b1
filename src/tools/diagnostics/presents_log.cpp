// The presentation timing log: each presentation when it is queued and,
// where the driver reports past presentation timing, when it was displayed,
// so that presentation ids pair with the scene frames of the sample logs.
#include <fmt/format.h>

#include "core/log.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

// Counted from presentation 1: ids 1 to 4096 fill generation 0, id 4097 opens generation 1, id
// 8193 generation 2, and id 12289 generation 3, which LogSuffix maps back onto file 1.
constexpr std::uint32_t kPresentsPerLog = 4096;
constexpr const char* kPresentsHeader =
    "event,present_id,swapchain,sequence,kind,image,present_mode,submit_seconds,result,actual_ns,earliest_ns,"
    "margin_ns\n";

}  // namespace

void LampDiagnostics::Presented(vk::Context& context, std::uint32_t number, std::uint32_t imageIndex,
                                std::string_view kind, double seconds, VkResult result) {
  // The renderer's kinds are these three names; any other is logged empty.
  const char* name = "";
  // The loop swaps the view for one of its own literals, because LogQueuedPresent takes a C string
  // and a string_view need not end in a null.
  for (const char* known : {"rendered", "generated", "repeat"}) {
    if (kind == known) name = known;
  }
  LogQueuedPresent(context, number, imageIndex, name, seconds, static_cast<std::int32_t>(result));
}

void LampDiagnostics::LogQueuedPresent(vk::Context& context, std::uint32_t presentId, std::uint32_t imageIndex,
                                       const char* kind, double seconds, std::int32_t result) {
  // The file changes only when an id lands exactly on the first number of a block; id 0 never
  // opens one.
  if (presentId >= 1 && (presentId - 1) % kPresentsPerLog == 0) {
    if (presentsLog_.is_open()) presentsLog_.close();
    presentsLog_.clear();
    const std::uint32_t suffix = LogSuffix(static_cast<std::int64_t>((presentId - 1) / kPresentsPerLog));
    presentsLog_.open(folder_ / fmt::format("presents-{}.csv", suffix),
                      std::ios::out | std::ios::trunc | std::ios::binary);
    if (presentsLog_.is_open()) presentsLog_ << kPresentsHeader;
    if (presentId == 1) {
      LogInfo("lamp diagnostics: display timing {}; presentation IDs are paired with scene frames",
              context.displayTimingExt ? "available" : "unavailable");
    }
  }
  if (!presentsLog_.is_open() || !presentsLog_.good()) return;
  // CollectFrame empties the sample set, so a presentation queued before the next set is filled is
  // logged with sequence 0.
  const std::uint64_t sequence = samples_.count > 0 ? samples_.sequence : 0;
  // Nine filled columns, then three empty ones for the display times, which only the displayed row
  // knows.
  presentsLog_ << fmt::format("queued,{},{},{},{},{},{},{:.6f},{},,,\n", presentId, context.swapchainNumber, sequence,
                              kind != nullptr ? kind : "", imageIndex, static_cast<std::int32_t>(context.presentMode),
                              seconds, result);
  // Flushing every 32nd id bounds the rows a crash can lose without a disk write per frame.
  if (presentId % 32 == 0) presentsLog_.flush();
}

void LampDiagnostics::LogDisplayedPresent(vk::Context& context, const VkPastPresentationTimingGOOGLE& timing) {
  // The row goes into whichever file is open when the timing arrives, so the display of id 4096
  // may stand in the file that id 4097 opened.
  if (!presentsLog_.is_open() || !presentsLog_.good()) return;
  presentsLog_ << fmt::format("displayed,{},{},,,,,,,{},{},{}\n", timing.presentID, context.swapchainNumber,
                              timing.actualPresentTime, timing.earliestPresentTime, timing.presentMargin);
}

}  // namespace hv
