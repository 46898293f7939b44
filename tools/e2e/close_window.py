#!/usr/bin/python3
"""Asks an X11 window to close, as a window manager's close button does (WM_DELETE_WINDOW).

Returns once the X server has handled the request, so that the event is on its way to the
window's client; fails when the window does not exist. Flushing alone is not enough: the
server drops a connection that its peer has closed without reading what is still buffered
on it, so a request written just before the end may be lost (under load, about one in ten
here)."""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: close_window.py WINDOW_ID", file=sys.stderr)
        return 2
    d = display.Display()
    errors = []
    d.set_error_handler(lambda error, request: errors.append(error))
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    # A round trip: the server has handled every request before it answers this one.
    d.sync()
    d.close()
    if errors:
        print(f"close_window.py: cannot send to window {sys.argv[1]}: {errors[0]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
