"""A stand-in for the desktop's file manager on the session bus.

  fake_file_manager.py LOG [--window] [--hold]

Owns org.freedesktop.FileManager1, answers ShowItems, ShowFolders and ShowItemProperties, and
appends each call as a JSON line to the file LOG. Prints "ready" on standard output once the
name is owned.

  --window  each call opens a window titled "Files: " and the first address, with the call's
            startup id, as a file manager shows the folder (the window manager decides from
            that id whether the window may come to the front)
  --hold    never answers: each call stays open until the caller gives up
"""

import argparse
import json
import sys
import time

from gi.repository import Gio, GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--hold", action="store_true")
    args = parser.parse_args()
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    held = []  # Calls left open, kept so that nothing answers them for us.
    windows = []
    if args.window:
        import gi
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gtk
        Gtk.init([])

    def show_window(uris, startup_id):
        window = Gtk.Window(title="Files: " + (uris[0] if uris else ""))
        window.set_default_size(400, 300)
        if startup_id:
            window.set_startup_id(startup_id)
        window.show_all()
        windows.append(window)

    def on_call(connection, sender, path, interface, method, params, invocation):
        uris, startup_id = params.unpack()
        with open(args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "uris": uris, "startup_id": startup_id,
                                "time": time.time()}) + "\n")
        if args.window:
            show_window(uris, startup_id)
        if args.hold:
            held.append(invocation)
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object(PATH, info, on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                     on_lost)
    loop.run()


if __name__ == "__main__":
    main()
