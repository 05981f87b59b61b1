/*
 * Formats the message that names a requested capture option as unavailable; printing it is left to
 * the caller.
 */
#include "app/standins.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace hv {

// ---------------------------------------------------------------- capture runs

std::string CapturePreparationUnavailable(std::string_view option) {
  return fmt::format("Halvane: {} is not available in this build yet (the capture tools are not built)\n", option);
}

}  // namespace hv
