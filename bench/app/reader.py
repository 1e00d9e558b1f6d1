#!/usr/bin/env python3
"""A stand-in screen reader for the start-up bench: on the accessibility bus of its
environment it listens to the events a reader such as Orca listens to, asks for the name and
role of each event's source as a reader does before speaking, prints "ready" once registered,
and runs until it is stopped. Needs Python's GObject bindings with Atspi."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = ("window:activate", "window:create", "object:state-changed", "object:children-changed",
          "object:property-change", "object:selection-changed", "object:text-changed",
          "object:text-caret-moved", "object:announcement")


def heard(event):
    try:
        event.source.get_name()
        event.source.get_role()
    except GLib.Error:
        pass


def main():
    Atspi.init()
    listener = Atspi.EventListener.new(heard)
    for kind in EVENTS:
        listener.register(kind)
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
