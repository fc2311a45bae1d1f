"""Prints the accessibility tree of one running program as JSON lines, one per object:
{"depth", "role", "name", "attributes", "showing", "x", "y", "width", "height"}, and for an
object with text also "text", "text_attributes" (its defaults: language, direction, ...) and the
screen positions of its first and last character ("first_x", "last_x").

Usage: /usr/bin/python3 accessible_tree.py [--own] PID   (the desktop's python3 with python3-gi;
the program and this reader share DBUS_SESSION_BUS_ADDRESS, so they meet on its accessibility
bus). With --own the objects of other processes (the pages, which a page process serves) are
left out: one still busy loading answers only after the bus's timeout."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SCREEN = Atspi.CoordType.SCREEN


def describe(node, depth):
    states = node.get_state_set()
    out = {"depth": depth, "role": node.get_role_name(), "name": node.get_name(),
           "attributes": dict(node.get_attributes() or {}),
           # Hidden widgets are in the tree too: showing says whether it is on the screen.
           "showing": states.contains(Atspi.StateType.SHOWING)}
    interfaces = node.get_interfaces()
    if "Component" in interfaces:
        box = Atspi.Component.get_extents(node, SCREEN)
        out.update(x=box.x, y=box.y, width=box.width, height=box.height)
    if "Text" in interfaces:
        count = Atspi.Text.get_character_count(node)
        out["text"] = Atspi.Text.get_text(node, 0, count)
        out["text_attributes"] = dict(Atspi.Text.get_default_attributes(node) or {})
        if count:
            out["first_x"] = Atspi.Text.get_character_extents(node, 0, SCREEN).x
            out["last_x"] = Atspi.Text.get_character_extents(node, count - 1, SCREEN).x
    return out


def walk(node, depth=0, pid=None):
    try:
        if pid is not None and node.get_process_id() != pid:
            return
        print(json.dumps(describe(node, depth), ensure_ascii=False))
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return  # gone while we looked: the caller asks again
    for child in children:
        if child is not None:
            walk(child, depth + 1, pid)


def main():
    own = "--own" in sys.argv[1:]
    pid = int([a for a in sys.argv[1:] if a != "--own"][0])
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, pid=pid if own else None)
        except gi.repository.GLib.Error:
            continue


if __name__ == "__main__":
    main()
