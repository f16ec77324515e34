#!/usr/bin/python3
"""Prints an application's accessible tree as a screen reader sees it, as JSON.

    atspi_tree.py APP_NAME [TIMEOUT_SECONDS]

Waits until an application of that name with at least one window is on the AT-SPI bus, then
prints one object per accessible: name, role, description, states, extents on the screen
(x, y, w, h) and children; a table also gets "columns" (its header names) and "rows" (the text of
every cell). Exits 1 with a message when the application does not appear in time.
"""
import json
import sys
import time

import pyatspi

MAX_DEPTH = 40


def states_of(acc):
    try:
        return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    except Exception:
        return []


def table_of(acc, node):
    try:
        table = acc.queryTable()
    except NotImplementedError:
        return
    columns = []
    for c in range(table.nColumns):
        header = table.getColumnHeader(c)
        columns.append(header.name if header is not None else table.getColumnDescription(c))
    rows = []
    for r in range(table.nRows):
        row = []
        for c in range(table.nColumns):
            cell = table.getAccessibleAt(r, c)
            row.append(cell.name if cell is not None else "")
        rows.append(row)
    node["columns"] = columns
    node["rows"] = rows


def node_of(acc, depth):
    node = {"name": acc.name or "", "role": acc.getRoleName(),
            "description": acc.description or "", "states": states_of(acc)}
    try:
        x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node.update(x=x, y=y, w=w, h=h)
    except Exception:
        pass
    if node["role"] == "table":
        table_of(acc, node)
        node["children"] = []  # the cells are in "rows"
        return node
    children = []
    if depth < MAX_DEPTH:
        for child in acc:
            if child is not None:
                children.append(node_of(child, depth + 1))
    node["children"] = children
    return node


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name and app.childCount > 0:
            return app
    return None


def main():
    name = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    end = time.monotonic() + timeout
    while True:
        try:
            app = find_app(name)
            if app is not None:
                print(json.dumps(node_of(app, 0)))
                return 0
        except Exception as e:  # the application may come and go while it starts
            last = str(e)
        if time.monotonic() > end:
            print("no accessible application named %r" % name, file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
