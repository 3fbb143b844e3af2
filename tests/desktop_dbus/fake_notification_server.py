#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in notification server for tests, on a private session bus.

Owns org.freedesktop.Notifications, records every Notify call and, through the interface
org.jelvane.Test on the same object, hands the records out and emits the server's signals
on request: at once, or just before the answer to the next Notify call, as a client sees
them when it handles the answer late.
"""

import argparse
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST = "org.jelvane.Test"


def plain(value):
    """dbus-python values as JSON-friendly ones."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


class Server(dbus.service.Object):
    def __init__(self, bus, capabilities, capabilities_delay_ms):
        super().__init__(bus, PATH)
        self.capabilities = capabilities
        self.capabilities_delay_ms = capabilities_delay_ms
        self.calls = []
        # Not 1, so that a client that assumes ids instead of reading them is caught.
        self.next_id = 41
        # Signals about the next notification, emitted before its id is answered.
        self.before_next_answer = []

    @dbus.service.method(NAME, in_signature="", out_signature="as",
                         async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        answer = dbus.Array(self.capabilities, signature="s")
        if self.capabilities_delay_ms > 0:
            def answer_late():
                reply(answer)
                return False  # once
            GLib.timeout_add(self.capabilities_delay_ms, answer_late)
        else:
            reply(answer)

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout):
        self.next_id += 1
        self.calls.append({
            "id": self.next_id,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): plain(v) for k, v in hints.items()},
            # The D-Bus type each hint came with, e.g. "String".
            "hint_types": {str(k): type(v).__name__ for k, v in hints.items()},
            "expire_timeout": int(expire_timeout),
        })
        for event in self.before_next_answer:
            kind, _, text = event.partition(":")
            if kind == "reply":
                self.NotificationReplied(self.next_id, text)
            elif kind == "other":
                self.NotificationReplied(self.next_id + 100, text)
            elif kind == "closed":
                self.NotificationClosed(self.next_id, 2)
        self.before_next_answer = []
        return dbus.UInt32(self.next_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, 3)

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "Jelvane tests", "1.0", "1.2")

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="us")
    def NotificationReplied(self, notification_id, text):
        pass

    @dbus.service.method(TEST, in_signature="", out_signature="s")
    def NotifyCalls(self):
        return json.dumps(self.calls)

    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def EmitReply(self, notification_id, text):
        self.NotificationReplied(notification_id, text)

    @dbus.service.method(TEST, in_signature="uu", out_signature="")
    def EmitClosed(self, notification_id, reason):
        self.NotificationClosed(notification_id, reason)

    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def EmitAction(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)

    @dbus.service.method(TEST, in_signature="as", out_signature="")
    def EmitBeforeNextAnswer(self, events):
        """Events "reply:TEXT", "other:TEXT" (a reply to another id) or "closed"."""
        self.before_next_answer = [str(e) for e in events]

    @dbus.service.method(TEST, in_signature="u", out_signature="")
    def EmitSynced(self, serial):
        self.Synced(serial)

    @dbus.service.signal(TEST, signature="u")
    def Synced(self, serial):
        """Comes after every signal emitted before it, to the same client."""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--capabilities", default="body,inline-reply",
                        help="comma-separated answer of GetCapabilities")
    parser.add_argument("--capabilities-delay-ms", type=int, default=0,
                        help="answer GetCapabilities this late, like a busy server")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="quit when stdin closes, so that a crashed test leaves no server")
    args = parser.parse_args()

    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("no session bus address; run under dbus-run-session")

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    capabilities = [c for c in args.capabilities.split(",") if c]
    # Export the object before claiming the name: once the name is seen, calls must work.
    server = Server(bus, capabilities, args.capabilities_delay_ms)
    try:
        name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    except dbus.exceptions.NameExistsException:
        sys.exit(NAME + " is taken")

    if args.exit_on_stdin_eof:
        def on_stdin(fd, condition):
            if condition & (GLib.IO_HUP | GLib.IO_ERR) or not os.read(fd, 4096):
                loop.quit()
                return False
            return True
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                          GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)

    loop.run()
    del name, server


if __name__ == "__main__":
    main()
