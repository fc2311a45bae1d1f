"""The engine's processes under the program. A sandboxed page process is not the program's
child but its great-grandchild (under two bubblewrap processes), so they are looked for among
all its descendants."""

import os

import harness


def descendants_of(pid):
    found, todo = [], [pid]
    while todo:
        children = harness.children_of(todo.pop())
        found += children
        todo += children
    return found


def named(program, name):
    """The program's descendants whose executable is called `name`."""
    return [p for p in descendants_of(program) if os.path.basename(harness.exe_of(p) or "") == name]


def web_processes(program):
    return named(program, "WebKitWebProcess")


def session_program(test, session):
    """(the program a WebDriver session started, its page processes), checked: one program,
    at least one page process."""
    programs = [p for p in session.browser_pids()
                if os.path.basename(harness.exe_of(p) or "").startswith("talvo-wallet")]
    test.assertEqual(len(programs), 1, "the program among %r" % session.browser_pids())
    pages = web_processes(programs[0])
    test.assertTrue(pages, "no page process under the program")
    return programs[0], pages


def log_lines(session, text):
    """The lines of the session's log (the program's standard error) that hold `text`."""
    with open(session.driver._log.name, errors="replace") as f:
        return [l for l in f.read().splitlines() if text in l]
