# The Nautilus extension as the file manager drives it: which entry a selection gets, and what
# corvane receives when the entry is chosen. Nautilus itself is stood in for by a small module
# (its menu item and provider types); GLib and Gio are the real ones, so the real program start
# is tried, against a stand-in corvane in PATH that writes down its arguments.
# Usage: nautilus_extension_test.py EXTENSION

import importlib.util
import os
import sys
import tempfile
import time
import types
import unittest

from gi.repository import Gio, GObject


class MenuItem:
    def __init__(self, name, label, icon=None, tip=None):
        self.name, self.label, self.icon = name, label, icon
        self.handlers = []

    def connect(self, signal, handler, *data):
        assert signal == "activate"
        self.handlers.append((handler, data))

    def activate(self):
        for handler, data in self.handlers:
            handler(self, *data)


class MenuProvider:
    pass


nautilus = types.ModuleType("gi.repository.Nautilus")
nautilus.MenuItem = MenuItem
nautilus.MenuProvider = MenuProvider
sys.modules["gi.repository.Nautilus"] = nautilus

spec = importlib.util.spec_from_file_location("corvane_extension", sys.argv.pop(1))
extension = importlib.util.module_from_spec(spec)
spec.loader.exec_module(extension)


class FileInfo:
    """What Nautilus tells of a chosen item."""

    def __init__(self, path=None, uri=None):
        self.location = Gio.File.new_for_path(path) if path else Gio.File.new_for_uri(uri)

    def get_location(self):
        return self.location

    def is_directory(self):
        return self.get_file_type() == Gio.FileType.DIRECTORY

    def get_file_type(self):
        return self.location.query_file_type(Gio.FileQueryInfoFlags.NONE, None)


class ExtensionTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = os.fsencode(self.scratch.name)
        bin_dir = os.path.join(self.root, b"bin")
        os.mkdir(bin_dir)
        self.record = os.path.join(self.root, b"arguments")
        stand_in = os.path.join(bin_dir, b"corvane")
        with open(stand_in, "wb") as script:
            script.write(b'#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done > "$RECORD.part"\n'
                         b'mv "$RECORD.part" "$RECORD"\n')
        os.chmod(stand_in, 0o755)
        self.saved_environment = dict(os.environ)
        os.environ["PATH"] = os.fsdecode(bin_dir) + ":" + os.environ["PATH"]
        os.environ["RECORD"] = os.fsdecode(self.record)

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.saved_environment)
        self.scratch.cleanup()

    def make(self, name, folder=False):
        path = os.path.join(self.root, name)
        if folder:
            os.mkdir(path)
        else:
            with open(path, "wb") as file:
                file.write(b"x")
        return path

    def items(self, infos, with_window=False):
        provider = extension.CorvaneMenu()
        # Nautilus before 43 passed the window before the files.
        return provider.get_file_items(None, infos) if with_window else provider.get_file_items(infos)

    def choose(self, item):
        item.activate()
        deadline = time.monotonic() + 10
        while not os.path.exists(self.record):
            self.assertLess(time.monotonic(), deadline, "corvane was not started")
            time.sleep(0.02)
        with open(self.record, "rb") as record:
            return record.read().split(b"\0")[:-1]

    def test_names_reach_corvane_as_they_are(self):
        names = [
            "-x 报告 final.pdf".encode(),
            b"it's \"$HOME\" `id`; rm *",
            b"two\nlines",
            b"bad-\xff\xfe",
        ]
        paths = [self.make(name) for name in names]
        items = self.items([FileInfo(path) for path in paths])
        self.assertEqual([item.label for item in items], ["用 Corvane 加密或解密"])
        self.assertEqual(self.choose(items[0]), [b"--", *paths])

    def test_a_folder_gets_the_folder_entry(self):
        folder = self.make("项目 $(资料)".encode(), folder=True)
        for with_window in (False, True):
            if os.path.exists(self.record):
                os.remove(self.record)
            items = self.items([FileInfo(folder)], with_window)
            self.assertEqual([item.label for item in items], ["用 Corvane 加密文件夹"])
            self.assertEqual(self.choose(items[0]), [b"--", folder])

    def test_selections_without_an_entry(self):
        file = self.make(b"a.txt")
        folder = self.make(b"d", folder=True)
        fifo = os.path.join(self.root, b"pipe")
        os.mkfifo(fifo)
        cases = {
            "nothing": [],
            "a file and a folder": [FileInfo(file), FileInfo(folder)],
            "a remote file": [FileInfo(uri="sftp://host.invalid/a.txt")],
            "a named pipe": [FileInfo(fifo)],
        }
        for case, infos in cases.items():
            with self.subTest(case):
                self.assertEqual(self.items(infos), [])


if __name__ == "__main__":
    unittest.main()
