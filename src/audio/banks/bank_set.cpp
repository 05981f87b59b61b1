/*
 * Both lookups use find, so asking for an unknown id gives null and adds no entry.
 */
#include "audio/banks/bank_set.h"

namespace hv::audio {

const HircObject* BankSet::FindObject(std::uint32_t id) const {
  const auto it = objects.find(id);
  return it == objects.end() ? nullptr : it->second;
}

std::shared_ptr<const Media> BankSet::FindMedia(std::uint32_t id) const {
  const auto it = media.find(id);
  return it == media.end() ? nullptr : it->second;
}

}  // namespace hv::audio
