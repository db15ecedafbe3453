"""Reads the wizard's accessibility tree through AT-SPI, as a screen reader
does, and checks what it finds: the window is a frame named by its title,
every picture has a name and a description, no label's name carries line
breaks or the joiners of a path, and the focused object is named, and at most one object has the focus. With
button names as arguments, presses each in turn (as a screen reader's
user would) before reading the tree. Prints the tree; exits 1 when a check
fails, 2 when the wizard never appears or a button is not found."""
import sys
import time

import pyatspi


def walk(accessible, depth, rows):
    try:
        states = accessible.getState()
        row = (depth, accessible.getRoleName(), accessible.name, accessible.description,
               states.contains(pyatspi.STATE_SHOWING), states.contains(pyatspi.STATE_FOCUSED))
    except Exception:  # an object that went away while being read
        return
    rows.append(row)
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, rows)


def wizard_application(limit_s=20):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.time() + limit_s
    while time.time() < deadline:
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == "ymodemrunner":
                return application
        time.sleep(0.3)
    return None


def find_button(accessible, name):
    try:
        if accessible.getRoleName() == "push button" and accessible.name == name:
            return accessible
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            found = find_button(child, name) if child is not None else None
            if found is not None:
                return found
    except Exception:  # an object that went away while being read
        pass
    return None


def press(application, name, limit_s=10):
    deadline = time.time() + limit_s
    while time.time() < deadline:
        button = find_button(application, name)
        if button is not None and button.getState().contains(pyatspi.STATE_ENABLED):
            button.queryAction().doAction(0)
            time.sleep(1.0)
            return True
        time.sleep(0.3)
    return False


def main():
    application = wizard_application()
    if application is None:
        print("the wizard did not appear on the accessibility bus", file=sys.stderr)
        return 2
    for name in sys.argv[1:]:
        if not press(application, name):
            print(f"no button {name!r} to press", file=sys.stderr)
            return 2
    rows = []
    walk(application, 0, rows)
    faults = []
    for depth, role, name, description, showing, focused in rows:
        print("  " * depth + f"{role} name={name!r} description={description!r}" + (" FOCUSED" if focused else ""))
        if not showing and depth > 1:
            continue
        if role == "image" and (not name or not description):
            faults.append(f"a picture without words: {name!r}")
        if role == "label" and ("\n" in name or "\u2060" in name):
            faults.append(f"a label read with its padding or joiners: {name!r}")
        if focused and not name:
            faults.append(f"the focused {role} has no name")
    focused_rows = [row for row in rows if row[5] and row[4]]
    if len(focused_rows) > 1:
        faults.append("more than one object has the focus: " + ", ".join(f"{r[1]} {r[2]!r}" for r in focused_rows))
    frames = [row for row in rows if row[1] == "frame"]
    if not frames or frames[0][2] != "Orvanta Update Tool":
        faults.append("the window is not a frame named Orvanta Update Tool")
    for fault in faults:
        print("FAULT: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
