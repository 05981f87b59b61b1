#!/usr/bin/env python3
"""Checks that every thread the program starts goes through hv::StartThread.

A thread started any other way has no alternate signal stack, so a stack
overflow on it ends the program without a crash dump or a crash line. Under
src/ and updater/ (the updater program), only src/platform/threads.h may
start a thread itself (StartThread and
StartAsync live there); anywhere else a std::thread or std::jthread built with
a function, std::async, pthread_create, CreateThread, _beginthread(ex) or
SDL_CreateThread is reported. Declarations (a std::thread member, a
std::function or a function returning one, std::thread::id) are not starts.

Prints every offending line and exits 1 when there is one.

Usage: scripts/check_thread_starts.py [source root]
"""
import pathlib
import re
import sys

ALLOWED = {pathlib.PurePosixPath("src/platform/threads.h")}
STARTS = [
    (re.compile(r"(?<![<\w])std::j?thread\s*[({]"), "a std::thread built in place"),
    (re.compile(r"\bstd::j?thread\s+[A-Za-z_]\w*\s*[({]"), "a std::thread built in place"),
    (re.compile(r"(?<![\w:])(?:std::)?async\s*\("), "std::async"),
    (re.compile(r"\bpthread_create\s*\("), "pthread_create"),
    (re.compile(r"\bCreateThread\s*\("), "CreateThread"),
    (re.compile(r"\b_beginthread(?:ex)?\s*\("), "_beginthread"),
    (re.compile(r"\bSDL_CreateThread\w*\s*\("), "SDL_CreateThread"),
]
# The first parameter of a function declared to return a std::thread: a
# type and a name ("std::function<void()> body"), where a start has an
# expression ("body", "std::move(body)", "&Pool::Run").
DECLARED_PARAMETER = re.compile(r"\bstd::j?thread\s+[A-Za-z_][\w:]*\s*\(\s*(?:const\s+)?[A-Za-z_][\w:]*(?:<[^;{}]*?>)?[\s&*]+[A-Za-z_]\w*\s*[,)=]")
COMMENT_OR_TEXT = re.compile(r'//.*$|"(?:\\.|[^"\\])*"' r"|'(?:\\.|[^'\\])*'")


def code_lines(text):
    """The lines of a C++ file without comments and string or character literals."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        out = []
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block = False
                    i = end + 2
                continue
            start = line.find("/*", i)
            part = line[i:] if start < 0 else line[i:start]
            out.append(part)
            if start < 0:
                break
            in_block = True
            i = start + 2
        yield number, COMMENT_OR_TEXT.sub(" ", "".join(out))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = []
    for path in sorted(p for folder in ("src", "updater") for p in (root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c", ".inl", ".mm") or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        if relative in ALLOWED:
            continue
        for number, line in code_lines(path.read_text(encoding="utf-8", errors="replace")):
            # The declaration's own return type is no start; the rest of the
            # line (a one-line body) is still checked.
            line = DECLARED_PARAMETER.sub("(", line)
            for pattern, what in STARTS:
                if pattern.search(line):
                    problems.append(f"{relative}:{number}: {what}; start threads with hv::StartThread or hv::StartAsync")
                    break
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_thread_starts: {len(problems)} threads started without a signal stack", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
