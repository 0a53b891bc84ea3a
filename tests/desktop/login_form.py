#!/usr/bin/env python3
"""A small GTK login form for the desktop tests.

Prints one line per thing that happens to standard output: "ready" once shown, "key <keyval>" for
every key event the window receives, "fields <user> <password>" when a field changes, and
"clicked <user> <password>" when its button is pressed.
"""
import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

# The window class comes from the program name, which must be set before GTK starts.
GLib.set_prgname("qlt-login")
from gi.repository import Gtk  # noqa: E402


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--button-disabled", action="store_true", help="the button never becomes sensitive")
    parser.add_argument("--password-unfocusable", action="store_true", help="the password field refuses focus")
    parser.add_argument("--fields-after", type=int, default=0, metavar="MS",
                        help="the window shows empty and gets its fields MS milliseconds later")
    args = parser.parse_args()

    window = Gtk.Window(title="로그인 시험")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    user = Gtk.Entry()
    password = Gtk.Entry(visibility=False)
    button = Gtk.Button(label="로그인")
    button.set_sensitive(False)
    password.set_can_focus(not args.password_unfocusable)
    def add_fields():
        for widget in (user, password, button):
            box.pack_start(widget, False, False, 0)
        box.show_all()
        user.grab_focus()
        return False

    window.add(box)

    def changed(_entry):
        say("fields", user.get_text(), password.get_text())
        if not args.button_disabled:
            button.set_sensitive(bool(user.get_text()) and bool(password.get_text()))

    user.connect("changed", changed)
    password.connect("changed", changed)
    button.connect("clicked", lambda _b: say("clicked", user.get_text(), password.get_text()))
    window.connect("key-press-event", lambda _w, event: say("key", event.keyval) and False)
    window.connect("key-release-event", lambda _w, event: say("key", event.keyval) and False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    if args.fields_after:
        GLib.timeout_add(args.fields_after, add_fields)
    else:
        add_fields()
    GLib.idle_add(lambda: say("ready") and False)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
