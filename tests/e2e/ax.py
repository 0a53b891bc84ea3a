#!/usr/bin/env python3
"""Reads and works another program's accessibility tree, as a household's assistive tools do.

    ax.py PID press NAME ROLE      presses the element NAME of ROLE ("push button", or "text,entry"
                                   for either)
    ax.py PID set NAME ROLE TEXT   puts TEXT into the text element
    ax.py PID value NAME ROLE      prints the text of the element
    ax.py PID has NAME [ROLE]      exit status 0 when such an element is there
    ax.py PID windows              prints how many windows the program has (hidden ones too)
    ax.py PID dump                 prints every element as "role: name", indented

Each command looks for up to 20 s (none for "has", "windows" and "dump") and ends with status 1 when it found
nothing. A fresh process each time: the accessibility library keeps one connection for its life.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    if depth < 30:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from walk(child, depth + 1)


def find(pid, name, role=None):
    app = application(pid)
    if app is None:
        return None
    for node, _ in walk(app):
        try:
            if node.get_name() == name and (not role or node.get_role_name() in role.split(",")):
                return node
        except gi.repository.GLib.Error:
            continue
    return None


def wait_for(pid, name, role, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        node = find(pid, name, role)
        if node is not None or time.monotonic() > deadline:
            return node
        time.sleep(0.2)


def main(argv):
    pid, command, args = int(argv[1]), argv[2], argv[3:]
    if command == "dump":
        app = application(pid)
        for node, depth in walk(app) if app else []:
            print("  " * depth + f"{node.get_role_name()}: {node.get_name()}")
        return 0
    if command == "windows":
        app = application(pid)
        print(app.get_child_count() if app else 0)
        return 0
    if command == "has":
        return 0 if find(pid, args[0], args[1] if len(args) > 1 else None) else 1
    node = wait_for(pid, args[0], args[1])
    if node is None:
        return 1
    if command == "press":
        action = node.get_action_iface()
        for i in range(action.get_n_actions()):
            if action.get_action_name(i).lower() in ("press", "click"):
                return 0 if action.do_action(i) else 1
        return 1
    if command == "set":
        return 0 if node.get_editable_text_iface().set_text_contents(args[2]) else 1
    if command == "value":
        text = node.get_text_iface()
        print(text.get_text(0, text.get_character_count()))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
