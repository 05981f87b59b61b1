// Writes the detection text of this process and a line end to its output.
#include <cstdio>
#include <string>

#include "update/report/third_party.h"

int main() {
  const std::string text = hv::DetectThirdPartyTools();
  std::printf("%s\n", text.c_str());
  return 0;
}
