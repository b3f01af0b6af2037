#!/usr/bin/env python3
"""Prints the accessibility tree of one application on the session's AT-SPI bus as JSON.

Usage: atspi-tree.py PID [NAME]. The application is the one whose process is PID, else the one
called NAME. Each node: its index, its parent's, role, name, description, states, the object
attributes and the number of children; nodes in a live region also carry their text. Nodes the
toolkit marks defunct are left out.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_NODES = 20000

STATES = {
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.SHOWING: "showing",
    Atspi.StateType.VISIBLE: "visible",
    Atspi.StateType.MODAL: "modal",
    Atspi.StateType.ENABLED: "enabled",
    Atspi.StateType.SENSITIVE: "sensitive",
    Atspi.StateType.DEFUNCT: "defunct",
}


def find_application(pid, name):
    desktop = Atspi.get_desktop(0)
    by_name = None
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() == pid:
                return app
            if name and app.get_name() == name:
                by_name = app
        except Exception:
            continue
    return by_name


def describe(node):
    states = node.get_state_set()
    try:
        attributes = node.get_attributes() or {}
    except Exception:
        attributes = {}
    entry = {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": [label for state, label in STATES.items() if states.contains(state)],
        "attributes": dict(attributes),
    }
    if "live" in attributes or "container-live" in attributes:
        entry["text"] = text_of(node)
    return entry


def text_of(node):
    try:
        count = Atspi.Text.get_character_count(node)
        return Atspi.Text.get_text(node, 0, min(count, 2000)) or ""
    except Exception:
        return ""


def walk(root):
    nodes = []
    stack = [(root, -1)]
    while stack and len(nodes) < MAX_NODES:
        node, parent = stack.pop()
        try:
            entry = describe(node)
            count = node.get_child_count()
        except Exception:
            continue
        if "defunct" in entry["states"]:
            continue
        entry["index"] = len(nodes)
        entry["parent"] = parent
        entry["children"] = count
        nodes.append(entry)
        children = []
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                child = None
            if child is not None:
                children.append(child)
        for child in reversed(children):
            stack.append((child, entry["index"]))
    return nodes


def main():
    pid = int(sys.argv[1])
    name = sys.argv[2] if len(sys.argv) > 2 else ""
    Atspi.set_timeout(5000, 20000)
    app = find_application(pid, name)
    if app is None:
        print(json.dumps({"error": f"no application with pid {pid} on the accessibility bus"}))
        return 2
    print(json.dumps({"application": app.get_name(), "nodes": walk(app)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
