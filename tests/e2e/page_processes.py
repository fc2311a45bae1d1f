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
