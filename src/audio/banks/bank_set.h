// All loaded sound data: the parsed banks, the caption tables, and the two
// lookups the audio engine works from (hierarchy objects by id, media by
// media id). Filled once by the loader, then owned and only read by the audio
// engine, so lookups need no lock once loading is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/banks/bank.h"

namespace hv::audio {

class Media;

struct BankSet {
  std::vector<Bank> banks;  // load order; each owns its objects
  std::vector<std::vector<std::uint8_t>> captionTables;
  // Not owning: the objects belong to their banks. A later bank's object of
  // the same id replaces an earlier bank's entry.
  std::unordered_map<std::uint32_t, const HircObject*> objects;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Media>> media;
  std::vector<std::string> mediaErrors;  // one per media that could not be made

  // The object of that id, or null.
  const HircObject* FindObject(std::uint32_t id) const;
  // A new reference to the media of that id; empty when there is none.
  std::shared_ptr<const Media> FindMedia(std::uint32_t id) const;
};

}  // namespace hv::audio
