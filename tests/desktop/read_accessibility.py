"""Prints the windows of one application as a screen reader finds them on
the accessibility bus: one line a window (role, name), and below it one
line a push button (name, states), fields split by tabs.

Usage: read_accessibility.py APPLICATION-NAME
Exits with 1 while the application is not on the bus.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(node, depth=0):
    if node is None or depth > 20:
        return
    if node.get_role() == Atspi.Role.PUSH_BUTTON:
        states = sorted(state.value_nick for state in node.get_state_set().get_states())
        print("button", node.get_name(), " ".join(states), sep="\t")
    for index in range(node.get_child_count()):
        buttons(node.get_child_at_index(index), depth + 1)


def main():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != sys.argv[1]:
            continue
        for child in range(app.get_child_count()):
            window = app.get_child_at_index(child)
            print("window", window.get_role_name(), window.get_name(), sep="\t")
            buttons(window)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
