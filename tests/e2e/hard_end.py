"""Ending the whole program at once, as an out-of-memory kill of the session does: every
process of its tree (the UI process, the engine's network and page processes) is stopped as
it is found, so none goes on writing while the others are looked up, and then all are killed.
Used by the tests that check what such an end costs, judged by what the next start sends."""

import os
import signal

import harness


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"


def end_whole_program(pid):
    """SIGKILL for the process `pid` and all its descendants, at one moment; returns once
    every one of them is gone. Returns their ids."""
    stopped, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            os.kill(p, signal.SIGSTOP)
        except ProcessLookupError:
            continue
        stopped.append(p)
        todo.extend(harness.children_of(p))
    for p in stopped:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    harness.wait_until(lambda: not any(_alive(p) for p in stopped), timeout=30,
                       message="the killed processes to go")
    return stopped


def program_of(session):
    """The program's process among those a WebDriver session started."""
    pids = [p for p in session.browser_pids()
            if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
    if len(pids) != 1:
        raise AssertionError("the program among %r" % session.browser_pids())
    return pids[0]
