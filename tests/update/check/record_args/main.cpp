// Stands in for the game or the updater program in the tests of the update
// hand-overs: writes its working folder and its arguments, one per line, to
// the named pipe given in HV_TEST_RECORD_PIPE, and ends with 0. The test
// reads the pipe, so it waits for this program without sleeping.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* pipe = std::getenv("HV_TEST_RECORD_PIPE");
  if (pipe == nullptr) return 2;
  std::FILE* out = std::fopen(pipe, "w");
  if (out == nullptr) return 3;
  char cwd[PATH_MAX];
  std::fprintf(out, "%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 4;
}
