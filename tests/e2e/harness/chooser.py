"""GTK's file chooser dialog (what GtkFileChooserNative shows when no desktop portal runs),
driven with the pointer as a user would."""

import os

from harness.waiting import wait_until


class Chooser:
    def __init__(self, shell, node):
        self.shell = shell
        self.node = node

    @classmethod
    def wait(cls, shell, title=None, timeout=60):
        node = wait_until(lambda: shell.toplevel("file chooser", title),
                          "the file chooser %s" % (repr(title) if title else ""), timeout,
                          detail=lambda: shell.describe() + "\n" + shell.log.summary())
        return cls(shell, node)

    @property
    def title(self):
        return self.node.name

    def showing(self):
        return self.node.has("showing")

    def button(self, name):
        found = [button for button in self.node.find_all("push button", name) if button.has("showing")]
        return found[0] if found else None

    def click(self, name):
        button = wait_until(lambda: self.button(name), "the button %r of the chooser" % name, 30)
        wait_until(lambda: button.has("sensitive"), "the button %r to be enabled" % name, 30)
        self.shell.click(button)

    def name_field(self):
        """The text field of a save dialog, beside its label "Name:"; None in an open dialog."""
        label = self.node.find("label", "Name:")
        if label is None or not label.has("showing"):
            return None
        return label.parent.find("text", max_depth=0)

    def filter_names(self):
        """Names of the file type choices offered; empty when the choice is not shown."""
        return [combo.name for combo in self.node.find_all("combo box") if combo.has("showing")]

    def can_create_folders(self):
        return any(button.has("showing") for button in self.node.find_all("toggle button", "Create Folder"))

    def listed(self):
        """Names of the entries listed in the folder being shown."""
        table = self.node.find("table", "Files")
        return [cell.name for cell in table.find_all("table cell") if cell.name] if table else []

    def open_working_folder(self):
        """Clicks the sidebar's entry of the application's working folder, which GTK lists
        among the places, so the dialog lists that folder."""
        places = self.node.find("scroll pane", "Places")
        name = os.path.basename(self.shell.session.work)
        place = wait_until(lambda: [label for label in places.find_all("label", name) if label.has("showing")],
                           "the place %r in the sidebar" % name, 30)[0]
        self.shell.click(place)

    def select_row(self, name):
        cell = wait_until(lambda: [cell for cell in self.node.find("table", "Files").find_all("table cell", name)
                                   if cell.has("showing")],
                          "the row %r in the chooser" % name, 30, detail=lambda: self.listed())[0]
        self.shell.click(cell)

    def choose_in_working_folder(self, name, accept="Open"):
        self.open_working_folder()
        self.select_row(name)
        self.click(accept)
        self.wait_closed()

    def cancel(self):
        self.click("Cancel")
        self.wait_closed()

    def wait_closed(self):
        wait_until(lambda: not self.showing(), "the chooser %r to close" % self.title, 30)
