/*
 * Runs Python through the shell: one function finds an interpreter that can import a module, the
 * other runs a script from a scratch folder and hands back what it printed.
 */
#include "python_reference.h"

#include <cstdio>
#include <cstdlib>

#include "support/common/scratch.h"

namespace hv::test {

std::string PythonWith(const std::string& module) {
  // The fixed path is tried before the PATH lookup.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

std::string RunPython(const std::string& python, const std::string& script) {
  ScratchDir dir;
  WriteFileText(dir / "reference.py", script);
  const std::string out = (dir / "out.txt").string();
  const std::string cmd = python + " " + (dir / "reference.py").string() + " > " + out;
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadFileText(out);
}

}  // namespace hv::test
