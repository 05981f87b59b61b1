#!/usr/bin/python3
"""A stand-in of LiveSplit's TCP server for the LiveSplit client's tests.

    livesplit_test_server.py [--late]

Binds a port on 127.0.0.1 that the system chooses and writes "port <n>" to
its standard output; without --late it then listens at once and writes
"listening". It takes one connection at a time, reads CR LF lines and never
writes. Reports, one line each on standard output:
  port N          the bound port (first line)
  listening       connections are now accepted
  accepted        a client connected
  line TEXT       one command, without its CR LF
  partial TEXT    bytes without a CR LF when the connection ended
  bad TEXT        a line ended by LF alone
  eof             the client closed the connection
  closed          the connection was closed on command
  stopped         reading stopped on command
  reading         reading resumed on command
Commands, one line each on standard input:
  listen          start listening (after --late)
  close           close the current connection (new ones are accepted)
  stop            stop reading the current connection
  read            read it again
It ends when its standard input ends, so it never outlives its test.
"""

import os
import select
import socket
import sys


def report(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    late = "--late" in sys.argv[1:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    report("port %d" % listener.getsockname()[1])
    listening = False
    if not late:
        listener.listen(4)
        listening = True
        report("listening")
    conn = None
    reading = True
    pending = b""
    commands = b""
    stdin = sys.stdin.fileno()

    def drop(word):
        nonlocal conn, pending
        if pending:
            report("partial " + pending.decode("latin-1"))
        pending = b""
        conn.close()
        conn = None
        report(word)

    while True:
        watched = [stdin]
        if listening and conn is None:
            watched.append(listener)
        if conn is not None and reading:
            watched.append(conn)
        ready, _, _ = select.select(watched, [], [])
        if stdin in ready:
            chunk = os.read(stdin, 4096)
            if not chunk:
                return
            commands += chunk
            while b"\n" in commands:
                command, commands = commands.split(b"\n", 1)
                command = command.strip().decode("ascii", "replace")
                if command == "listen" and not listening:
                    listener.listen(4)
                    listening = True
                    report("listening")
                elif command == "close" and conn is not None:
                    drop("closed")
                elif command == "stop":
                    reading = False
                    report("stopped")
                elif command == "read":
                    reading = True
                    report("reading")
        if listener in ready and conn is None:
            conn, _ = listener.accept()
            reading = True
            report("accepted")
            continue
        if conn is not None and conn in ready:
            data = conn.recv(65536)
            if not data:
                drop("eof")
                continue
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.endswith(b"\r"):
                    report("line " + line[:-1].decode("latin-1"))
                else:
                    report("bad " + line.decode("latin-1"))


if __name__ == "__main__":
    main()
