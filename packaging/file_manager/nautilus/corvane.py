# Corvane's entries in the file manager's menu (an extension of nautilus-python): "用 Corvane 加密或解密"
# on local regular files and "用 Corvane 加密文件夹" on local folders. Both start corvane with the
# chosen paths as its arguments, after "--", without a shell: every name arrives as it is on
# disk, spaces, quotes, "$", line breaks, a leading "-" and bytes that are not UTF-8 included.
# corvane takes one at a time and says so when more were chosen.

import os

from gi.repository import Gio, GObject, Nautilus

FILE_LABEL = "用 Corvane 加密或解密"
FOLDER_LABEL = "用 Corvane 加密文件夹"


def _local_path(info):
    """The path on disk of a chosen item, or None when it is not a local file."""
    location = info.get_location()
    path = location.get_path() if location is not None else None
    return os.fsencode(path) if path else None


def start_corvane(paths):
    """Starts corvane on the paths (bytes) as its own process, each path one argument."""
    # Gio.Subprocess runs the program directly (searched in PATH) and reaps it when it ends.
    Gio.Subprocess.new([b"corvane", b"--", *paths], Gio.SubprocessFlags.NONE)


def menu_items(files):
    """The entries for a selection: one when every item is a local regular file, or every item
    a local folder; none for anything else (remote places, mixed or special files)."""
    paths = [_local_path(info) for info in files]
    if not files or None in paths:
        return []
    if all(info.is_directory() for info in files):
        name, label = "CorvaneMenu::EncryptFolder", FOLDER_LABEL
    elif all(info.get_file_type() == Gio.FileType.REGULAR for info in files):
        name, label = "CorvaneMenu::EncryptFile", FILE_LABEL
    else:
        return []
    item = Nautilus.MenuItem(name=name, label=label, icon="corvane")
    item.connect("activate", lambda _item: start_corvane(paths))
    return [item]


class CorvaneMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 passes the chosen files only; earlier versions the window first.
        return menu_items(args[-1])

    def get_background_items(self, *args):
        return []
