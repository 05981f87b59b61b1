"""Reads the logs of a build folder's last ctest run."""
import pathlib


def test_outputs(log_text):
    """Maps each test's name to its output lines in a ctest LastTest.log."""
    outputs = {}
    name = None
    lines = None
    for line in log_text.splitlines():
        if lines is None:
            if line.startswith("\"") and "\" start time:" in line:
                name = line[1:line.index("\" start time:")]
            elif line == "Output:" and name is not None:
                lines = []
        elif line == "<end of output>":
            outputs[name] = lines
            name, lines = None, None
        else:
            lines.append(line)
    return outputs


def last_run(build):
    """The names of the last run's failed tests and every test's output;
    None when the folder holds no log of a run with failures."""
    temporary = pathlib.Path(build) / "Testing" / "Temporary"
    failed_log = temporary / "LastTestsFailed.log"
    log = temporary / "LastTest.log"
    if not failed_log.exists():
        return None
    # Lines of "<number>:<name>".
    failed = [line.split(":", 1)[1].strip() for line in failed_log.read_text(errors="replace").splitlines()
              if ":" in line]
    if not failed:
        return None
    outputs = test_outputs(log.read_text(errors="replace")) if log.exists() else {}
    return failed, outputs
