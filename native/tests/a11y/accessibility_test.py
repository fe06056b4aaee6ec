"""Signs in to the running app and finds a catalogue row's Install button through the
accessibility bus alone, as a screen reader would: every control is found by its role and
accessible name, a field is focused through its Component and typed into with key presses that the
registry synthesises (WebKit's fields offer no EditableText), and the button is pressed through its
Action.

    accessibility_test.py APP_PID EMAIL PASSWORD PLUGIN_NAME

Needs DISPLAY and the session bus of the running app in the environment.
"""

import os
import sys
import time

import pyatspi
from gi.repository import Atspi

WAIT_SECONDS = 60
DUMP_DEPTH = 30


class Failure(Exception):
    pass


def describe(accessible):
    return f"[{accessible.getRoleName()}] {accessible.name!r}"


def children(accessible):
    try:
        count = accessible.childCount
    except Exception:
        return []
    found = []
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            found.append(child)
    return found


def descendants(root):
    stack = [root]
    while stack:
        accessible = stack.pop()
        yield accessible
        stack.extend(reversed(children(accessible)))


def own_text(accessible):
    # Page text is no accessible of its own but the Text of the element that holds it.
    try:
        text = accessible.queryText().getText(0, -1).replace("\ufffc", "").strip()
    except NotImplementedError:
        return ""
    return f" text={text[:80]!r}" if text else ""


def dump(root):
    lines = []

    def visit(accessible, depth):
        try:
            lines.append("  " * depth + describe(accessible) + own_text(accessible))
        except Exception as error:
            lines.append("  " * depth + f"<gone: {error}>")
            return
        if depth < DUMP_DEPTH:
            for child in children(accessible):
                visit(child, depth + 1)

    visit(root, 0)
    return "\n".join(lines)


def app_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def wait_for(what, search, scope, pid):
    """Polls search() until it answers something other than None; on timeout fails naming what
    was looked for, with the tree that scope() answers."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = search()
        if found is not None:
            return found
        if not app_alive(pid):
            raise Failure(f"the app exited while waiting for {what}")
        if time.monotonic() > deadline:
            root = scope()
            tree = dump(root) if root is not None else "(no tree)"
            raise Failure(f"no {what} after {WAIT_SECONDS} s; the tree searched:\n{tree}")
        time.sleep(0.2)


def app_root(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def control(root, role, matches):
    """The first control below root with this role whose accessible name matches."""
    if root is None:
        return None
    # The page changes under us: read the tree afresh, not from the bridge's cache.
    root.clear_cache()
    for accessible in descendants(root):
        try:
            if accessible.getRole() == role and matches(accessible.name):
                return accessible
        except Exception:
            continue
    return None


def labelled(label):
    # A text field inside its <label> gets the label's text, and WebKit adds the placeholder.
    return lambda name: name == label or name.startswith(label + " ")


def exactly(expected):
    return lambda name: name == expected


def press(button):
    action = button.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    for wanted in ("press", "click"):
        if wanted in names:
            if not action.doAction(names.index(wanted)):
                raise Failure(f"{describe(button)} refused its {wanted} action")
            return
    raise Failure(f"{describe(button)} has no press or click action, only {names}")


def type_into(field, text, pid):
    if not field.queryComponent().grabFocus():
        raise Failure(f"{describe(field)} refused the focus")

    def focused():
        field.clear_cache()
        return True if field.getState().contains(pyatspi.STATE_FOCUSED) else None

    wait_for(f"focus on {describe(field)}", focused, lambda: field, pid)
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)

    # A password field shows one bullet per character.
    def holds_text():
        field.clear_cache()
        shown = field.queryText().getText(0, -1)
        if field.getRole() == pyatspi.ROLE_PASSWORD_TEXT:
            return True if len(shown) == len(text) else None
        return True if shown == text else None

    wait_for(f"{describe(field)} holding the {len(text)} characters typed", holds_text,
             lambda: field, pid)


def run(pid, email, password, plugin):
    wait_for("application with the app's process id on the accessibility bus",
             lambda: app_root(pid), lambda: pyatspi.Registry.getDesktop(0), pid)

    def scope():
        return app_root(pid)

    def find(role, name, rule):
        what = f'{Atspi.role_get_name(role)} named "{name}"'
        return wait_for(what, lambda: control(scope(), role, rule(name)), scope, pid)

    email_field = find(pyatspi.ROLE_ENTRY, "Email", labelled)
    password_field = find(pyatspi.ROLE_PASSWORD_TEXT, "Password", labelled)
    sign_in = find(pyatspi.ROLE_PUSH_BUTTON, "Sign in", exactly)

    type_into(email_field, email, pid)
    type_into(password_field, password, pid)
    press(sign_in)

    install = find(pyatspi.ROLE_PUSH_BUTTON, f"Install {plugin}", exactly)
    if not install.getState().contains(pyatspi.STATE_ENABLED):
        raise Failure(f"{describe(install)} is disabled")
    print(f"found {describe(install)} after signing in through the accessibility bus")


def main():
    pid, email, password, plugin = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    try:
        run(pid, email, password, plugin)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
