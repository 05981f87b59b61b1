// Least form of the controller speaker route until the controller-speaker
// subsystem lands: no route can be opened on this build.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

class ControllerSpeakerOutput {
 public:
  // Opens the audio route of the pad (`padId`); false with the reason.
  bool Open(std::uint32_t padId, std::string& error) {
    (void)padId;
    error = "the controller speaker is not part of this build yet";
    return false;
  }
  void Close() {}
  bool IsOpen() const { return false; }
  bool IsSamePad(std::uint32_t padId) const { return padId == 0; }
  int Kind() const { return 0; }  // 0 none
};

}  // namespace hv
