#!/usr/bin/python3
"""quillet-send's start, and its start with many files.

    bench/send_start.py QUILLET_SEND [RUNS]

1. `quillet-send --version` against `curl --version`: the CPU time (user +
   system) of each, the two taking turns, RUNS runs each (default 21); the
   ratio of the medians.
2. A small letter to the benchmark's SMTP sink against quillet-send's own
   `--version`.
3. `--attach` with FILES small files (default 5,000, of 2 KB each): the time
   from the program's start to its connection reaching a listener on
   127.0.0.1, which then closes it (the send fails there; it is the road
   before the connection that is timed). The median of three runs.
"""

import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = int(os.environ.get("FILES", "5000"))


def cpu_of(command, **kwargs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, **kwargs)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def paired(a, b, runs, **kwargs):
    times_a, times_b = [], []
    for n in range(runs + 1):
        ta, tb = cpu_of(a, **kwargs), cpu_of(b, **kwargs)
        if n:  # the first pair warms the caches
            times_a.append(ta)
            times_b.append(tb)
    return statistics.median(times_a), statistics.median(times_b)


def start_sink(work):
    sink = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "smtp_sink.py"), "--log", os.path.join(work, "sink.log"),
         "--lifetime", "600"], stdout=subprocess.PIPE, text=True)
    return sink, int(sink.stdout.readline())


def seconds_to_connect(program, paths):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(120)
    port = listener.getsockname()[1]
    command = [program, "--server", "127.0.0.1", "--port", str(port), "--from", "a@example.org",
               "--to", "b@example.org", "--subject", "files", "--body", "/dev/null"]
    for path in paths:
        command += ["--attach", path]
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connection, _ = listener.accept()
    took = time.monotonic() - start
    connection.close()
    listener.close()
    child.wait(timeout=120)
    return took


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    with open("/proc/loadavg") as load:
        print("load average", " ".join(load.read().split()[:3]))

    own, curl = paired([program, "--version"], ["curl", "--version"], runs)
    print(f"| quillet-send --version | {own * 1000:.1f} ms CPU | curl --version | {curl * 1000:.1f} ms CPU "
          f"| ratio {own / curl:.2f} |")

    with tempfile.TemporaryDirectory() as work:
        body = os.path.join(work, "small.body")
        with open(body, "w") as f:
            f.write("Hello,\n\na short letter.\n")
        sink, port = start_sink(work)
        try:
            env = dict(os.environ, QUILLET_PASSWORD="p")
            letter = [program, "--server", "127.0.0.1", "--port", str(port), "--login", "u",
                      "--from", "a@example.org", "--to", "b@example.org", "--subject", "small",
                      "--body", body]
            sent, version = paired(letter, [program, "--version"], runs, env=env)
            print(f"| small letter | {sent * 1000:.1f} ms CPU | its --version | {version * 1000:.1f} ms CPU "
                  f"| ratio {sent / version:.2f} |")
        finally:
            sink.terminate()
            sink.wait()

        paths = []
        for n in range(FILES):
            path = os.path.join(work, f"file{n:05}.txt")
            with open(path, "w") as f:
                f.write(f"file {n}\n" * 256)
            paths.append(path)
        took = statistics.median(seconds_to_connect(program, paths) for _ in range(3))
        print(f"| --attach x {FILES} | connected {took:.3f} s after the start |")


if __name__ == "__main__":
    main()
