# A desktop's menu, as small as it gets: one window with one button,
# labelled with the menu entry's name, that starts the entry as the
# desktop would when it is pressed (Enter, or a click). GTK 3, so that a
# screen reader hears the button as it hears a menu's item.
#
#   /usr/bin/python3 menu-button.py ENTRY TERMINAL
#
# TERMINAL says how the entry's Terminal=true is met:
#  - lxterminal: as the Raspberry Pi's menu (LXDE's, through libfm) does,
#    lxterminal -e with the entry's Exec line;
#  - any other: GLib's launcher (GNOME's and Xfce's menus), with a PATH
#    whose only terminal is that one.
# Each press prints "started" once the launch has been made.
import os
import shutil
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk  # noqa: E402

entry_path, terminal = sys.argv[1], sys.argv[2]
entry = Gio.DesktopAppInfo.new_from_filename(entry_path)

# GLib takes the first terminal of its own list that it finds on the PATH.
only_terminal = tempfile.mkdtemp()
for program in (terminal, "env"):
    os.symlink(shutil.which(program), os.path.join(only_terminal, program))


def launch(_button):
    if terminal == "lxterminal":
        subprocess.Popen(["lxterminal", "--no-remote", "-e", entry.get_string("Exec")])
    else:
        # GLib looks for the terminal on its own process's PATH.
        usual = os.environ["PATH"]
        os.environ["PATH"] = only_terminal
        entry.launch([], None)
        os.environ["PATH"] = usual
    print("started", flush=True)


window = Gtk.Window(title="Menu")
window.set_default_size(320, 120)
window.move(0, 0)
button = Gtk.Button(label=entry.get_name())
button.connect("clicked", launch)
window.add(button)
window.connect("destroy", lambda _window: (shutil.rmtree(only_terminal), Gtk.main_quit()))
window.show_all()
button.grab_focus()
Gtk.main()
