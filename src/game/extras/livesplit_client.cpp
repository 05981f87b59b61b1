#include "game/extras/livesplit_client.h"

#include <unistd.h>

namespace hv {

LiveSplitClient::~LiveSplitClient() {
  if (socket >= 0) ::close(socket);
}

// Without a connection there is nowhere to send to: the line is dropped.
void LiveSplitClient::Send(std::string_view) {}

void LiveSplitClient::Pump() {}

}  // namespace hv
