#!/usr/bin/env python3
"""Warm start-up of the application image against the installed program, on this machine.

    bench/image_startup.py [--build-dir build] [--runs 7]

Builds the e2e build's image into a temporary folder (or takes --image), then starts, in
alternating order after one unrecorded start of each (which fills the page cache), the e2e
program itself (the system's GTK and WebKit), the image mounted through FUSE and the image
unpacked (APPIMAGE_EXTRACT_AND_RUN=1), each with a fresh HOME in its own Xvfb. Two times per
start, from the process start: until the window is mapped with its title, and until the engine
opens its first connection to the wallet address (a plain TCP listener on its port; the page
itself needs no answer). Prints the median of each and its ratio to the installed program.
As root it runs in a loopback network and X socket folder of its own (the wallet port is
fixed; tests/e2e/own_network.sh).
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402


class FirstConnection:
    """Listens on the wallet port and records when the next connection arrives."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", harness.WALLET_PORT))
        self.sock.listen(16)
        self.sock.settimeout(0.2)

    def wait(self, deadline):
        while time.monotonic() < deadline:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            at = time.monotonic()
            conn.close()
            return at
        raise TimeoutError("no connection to the wallet port")

    def drain(self):
        while True:
            try:
                self.sock.accept()[0].close()
            except socket.timeout:
                return


def one_start(argv, env, listener):
    home = harness.TempHome()
    x = harness.Xvfb()
    try:
        full = harness.program_env(x.display, home, env)
        listener.drain()
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=full, cwd=home.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            window = None
            deadline = started + 120
            while window is None and time.monotonic() < deadline:
                if x.search(name=harness.WINDOW_TITLE):
                    window = time.monotonic()
                else:
                    time.sleep(0.01)
            connected = listener.wait(deadline)
            if window is None:
                raise TimeoutError("no window")
            return window - started, connected - started
        finally:
            harness.kill_group(proc)
    finally:
        x.close()
        home.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--image")
    args = parser.parse_args()
    harness.in_own_network()  # the stand-in's fixed port, and X sockets of its own
    build = os.path.abspath(args.build_dir)
    program = os.path.join(build, "talvo-wallet-e2e")
    tmp = tempfile.mkdtemp(prefix="talvo-image-bench-")
    try:
        image = args.image
        if not image:
            image = os.path.join(tmp, "e2e.AppImage")
            subprocess.run([sys.executable, os.path.join(HERE, "..", "packaging", "image", "build_image.py"),
                            "--inputs", os.path.join(build, "packaging", "image-inputs.json"),
                            "--program", program, "--output", image], check=True)
        kinds = {
            "installed": ([program], {}),
            "image, mounted": ([image], {}),
            "image, unpacked": ([image], {"APPIMAGE_EXTRACT_AND_RUN": "1"}),
        }
        listener = FirstConnection()
        figures = {k: [] for k in kinds}
        for round_ in range(args.runs + 1):
            for name, (argv, env) in kinds.items():
                times = one_start(argv, env, listener)
                if round_:
                    figures[name].append(times)
        base = [statistics.median(t[i] for t in figures["installed"]) for i in (0, 1)]
        print("%-18s %14s %22s" % ("", "window (ms)", "first connection (ms)"))
        for name, times in figures.items():
            med = [statistics.median(t[i] for t in times) for i in (0, 1)]
            print("%-18s %8.0f %5.2fx %14.0f %5.2fx" % (name, med[0] * 1000, med[0] / base[0],
                                                        med[1] * 1000, med[1] / base[1]))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
