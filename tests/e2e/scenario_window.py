"""The window, its menus and the startup overlay as the user finds them."""

import os

from Xlib import X

from harness import x11
from harness.case import ShellTestCase
from harness.waiting import wait_until

TITLE = "TESKAR  DUDIV"
SCREEN = (1600, 1000)
NO_TIMERS = {"WENDLOW_TEST_WARNING_SECONDS": "600", "WENDLOW_TEST_DEADLINE_SECONDS": "600"}
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SEPARATOR = ("separator", None)
APPLICATION_MENU = [("退出 TESKAR DUDIV", "<Primary>q")]
EDIT_MENU = [("撤销", "<Primary>z"), ("重做", "<Primary><Shift>z"), SEPARATOR,
             ("剪切", "<Primary>x"), ("复制", "<Primary>c"), ("粘贴", "<Primary>v"), ("全选", "<Primary>a"),
             SEPARATOR, ("搜索音效", "<Primary>f")]


def accelerator(node):
    """GTK describes a menu item's keys as "mnemonic;sequence;accelerator"."""
    bindings = node.key_bindings()
    return bindings[0].split(";")[2] if bindings and bindings[0].count(";") == 2 else None


def items(menu):
    return [SEPARATOR if child.role == "separator" else (child.name, accelerator(child))
            for child in menu.children]


class WindowParts:
    """What the window tests look at: the window's parts and the state file."""

    def start_silent(self, **env):
        shell = self.launch(FIXTURE_MODE="silent", **dict(NO_TIMERS, **env))
        shell.overlay()
        return shell

    def parts(self, shell):
        """The frame, its menu bar and the content area below the menu bar."""
        frame = shell.frame()
        menu_bar = frame.find("menu bar", into_documents=False)
        content = [child for child in menu_bar.parent.children if child.role != "menu bar"]
        self.assertEqual(len(content), 1, "one content area beside the menu bar:\n" + frame.dump(max_depth=3))
        return frame, menu_bar, content[0]

    def state_file(self):
        return os.path.join(self.context.session.home, ".local", "state", "com.teskar.Wendlow", "state.ini")

    def wait_kept(self, *lines):
        """Until the state file has each of lines."""
        def kept():
            if not os.path.exists(self.state_file()):
                return False
            with open(self.state_file()) as stream:
                text = stream.read().splitlines()
            return all(line in text for line in lines)
        wait_until(kept, "the state file to keep %r" % (lines,), 30,
                   detail=lambda: open(self.state_file()).read() if os.path.exists(self.state_file()) else "none")

    def quit(self, shell):
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)


class Window(WindowParts, ShellTestCase):

    def test_title_size_position_and_minimum(self):
        shell = self.start_silent()
        window = shell.main_window()
        frame, menu_bar, content = self.parts(shell)
        self.assertEqual(shell.windows.title(window), TITLE)
        self.assertEqual(frame.name, TITLE)
        _, _, bar_width, bar_height = menu_bar.extents()
        x, y, width, height = shell.windows.geometry(window)
        # The menu bar sits in the window above the content area of 1280 by 820.
        self.assertEqual(content.extents()[2:], (1280, 820), "size of the content area")
        self.assertEqual((width, height), (1280, 820 + bar_height), "the window: content and menu bar")
        self.assertEqual(bar_width, 1280)
        self.assertEqual(menu_bar.extents()[1] + bar_height, content.extents()[1], "content right below the menu bar")
        self.assertLessEqual(abs(x - (SCREEN[0] - width) // 2), 1, "centred horizontally")
        self.assertLessEqual(abs(y - (SCREEN[1] - height) // 2), 1, "centred vertically")
        hints = shell.windows.normal_hints(window)
        self.assertTrue(hints.flags & 16, "WM_NORMAL_HINTS carries a minimum size (PMinSize)")
        self.assertEqual((hints.min_width, hints.min_height), (900, 600))

    def test_the_window_opens_as_it_was_left_and_a_garbled_state_as_at_first(self):
        shell = self.start_silent()
        window = shell.main_window()
        _, _, content = self.parts(shell)
        wait_until(lambda: content.extents()[2:] == (1280, 820), "the first size", 30)
        # The user makes it smaller (as a window manager would, a request to the X server).
        x11.xdotool("windowsize", window.id, 1100, 700)
        wait_until(lambda: shell.windows.geometry(window)[2:] == (1100, 700), "the new size", 30)
        wanted = wait_until(lambda: content.extents()[2:] if content.extents()[2] == 1100 else None,
                            "the content area to follow", 30)
        wait_until(lambda: "Width=%d" % wanted[0] in open(self.state_file()).read()
                   if os.path.exists(self.state_file()) else False, "the size to be kept", 30)
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)

        again = self.start_silent()
        _, _, content = self.parts(again)
        wait_until(lambda: content.extents()[2:] == wanted, "the size left", 30,
                   detail=lambda: "the content area is %r" % (content.extents()[2:],))
        again.focus_main()
        again.press("ctrl+q")
        self.assert_ends(again, 0)

        with open(self.state_file(), "w") as stream:
            stream.write("[Window]\nWidth=wide\nHeight=-3\nMaximized=perhaps\n")
        garbled = self.start_silent()
        _, _, content = self.parts(garbled)
        wait_until(lambda: content.extents()[2:] == (1280, 820), "the first run's size", 30,
                   detail=lambda: "the content area is %r" % (content.extents()[2:],))
        garbled.focus_main()
        garbled.press("ctrl+q")
        self.assert_ends(garbled, 0)

    def test_menus_in_order_with_their_keys(self):
        shell = self.start_silent()
        _, menu_bar, _ = self.parts(shell)
        menus = [child for child in menu_bar.children]
        self.assertEqual([(menu.role, menu.name) for menu in menus],
                         [("menu", "TESKAR DUDIV"), ("menu", "编辑")])
        self.assertEqual(items(menus[0]), APPLICATION_MENU)
        self.assertEqual(items(menus[1]), EDIT_MENU)

    def test_startup_overlay_layout(self):
        shell = self.start_silent()
        _, _, content = self.parts(shell)
        panel, label, button = shell.overlay()
        spinner = panel.find("animation", max_depth=0)
        self.assertEqual(label.name, "正在准备音效库…")
        self.assertEqual(button.name, "退出")
        self.assertIsNotNone(spinner, "a spinner on the overlay")
        self.assert_overlay_layout(content, panel, label, spinner, button)

    def test_overlay_keeps_covering_a_resized_window(self):
        shell = self.start_silent()
        window = shell.main_window()
        x11.xdotool("windowsize", window.id, 1000, 700)
        _, menu_bar, content = self.parts(shell)
        bar_height = menu_bar.extents()[3]
        wait_until(lambda: content.extents()[2:] == (1000, 700 - bar_height), "the content area to follow the window",
                   30, detail=lambda: content.extents())
        panel, label, button = shell.overlay()
        wait_until(lambda: panel.extents() == content.extents(), "the overlay to cover the content area", 30,
                   detail=lambda: (panel.extents(), content.extents()))
        self.assert_overlay_layout(content, panel, label, panel.find("animation", max_depth=0), button)

    def assert_overlay_layout(self, content, panel, label, spinner, button):
        cx, cy, cw, ch = content.extents()
        self.assertEqual(panel.extents(), (cx, cy, cw, ch), "the overlay covers the content area")
        lx, ly, lw, lh = label.extents()
        sx, sy, sw, sh = spinner.extents()
        bx, by, bw, bh = button.extents()
        for name, (x, width) in (("label", (lx, lw)), ("spinner", (sx, sw)), ("button", (bx, bw))):
            self.assertLessEqual(abs((x + width / 2) - (cx + cw / 2)), 1, "%s centred horizontally" % name)
        self.assertLessEqual(abs((ly + lh / 2) - (cy + ch / 2)), 1, "label centred vertically")
        self.assertEqual(ly - (sy + sh), 18, "spinner 18 px above the label")
        self.assertEqual(by - (ly + lh), 24, "button 24 px below the label")


class EditKeys(ShellTestCase):
    """The menu owns Ctrl+X/C/V/A/Z: they still edit the page's text field."""

    def test_clipboard_and_undo_in_a_page_field(self):
        shell = self.launch(**NO_TIMERS)
        shell.wait_ready()
        field = wait_until(lambda: shell.document() and shell.document().find("entry", "搜索音效"),
                           "the page's search field", 30)
        shell.focus_main()
        shell.click(field)
        wait_until(lambda: field.has("focused"), "the search field to take the focus", 30)

        def reads(text, keys):
            shell.press(*keys) if keys else None
            wait_until(lambda: field.text() == text, "the field to read %r after %s" % (text, keys), 30,
                       detail=lambda: "it reads %r" % field.text())

        x11.type_text("abc")
        reads("abc", None)
        reads("", ("ctrl+a", "ctrl+x"))
        reads("abc", ("ctrl+v",))
        reads("abcabc", ("ctrl+v",))
        reads("abc", ("ctrl+z",))
        reads("abcabc", ("ctrl+shift+z",))
        reads("abcabc", ("ctrl+a", "ctrl+c", "End"))
        reads("abcabcabcabc", ("ctrl+v",))



class FittingTheScreen(ShellTestCase):
    """On a screen whose work area is smaller than the window (a small laptop's, or any at 2x
    scaling), the window opens as large as the work area allows, inside it, and its minimum
    is no larger. Without a window manager the work area is the whole screen."""

    def assert_fills_the_screen(self, shell, minimum):
        window = shell.main_window()
        screen = shell.windows.display.screen()
        size = (screen.width_in_pixels, screen.height_in_pixels)
        self.assertEqual(size, self.SCREEN)
        x, y, width, height = shell.windows.geometry(window)
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + width, size[0], "inside the right edge")
        self.assertLessEqual(y + height, size[1], "inside the bottom edge")
        self.assertEqual((width, height), size, "as large as the work area allows")
        hints = shell.windows.normal_hints(window)
        self.assertTrue(hints.flags & 16, "WM_NORMAL_HINTS carries a minimum size (PMinSize)")
        self.assertEqual((hints.min_width, hints.min_height), minimum)

    def start(self, **env):
        shell = self.launch(FIXTURE_MODE="silent", **dict(NO_TIMERS, **env))
        shell.overlay()
        return shell


class SmallScreen(FittingTheScreen):
    SCREEN = (1024, 700)

    def test_the_window_fits_the_screen(self):
        self.assert_fills_the_screen(self.start(), (900, 600))

    def test_the_window_fits_the_screen_at_double_scale(self):
        """512 by 350 logical pixels: the minimum comes down to the work area too."""
        self.assert_fills_the_screen(self.start(GDK_SCALE="2"), self.SCREEN)


class LaptopScreenAtDoubleScale(FittingTheScreen):
    """1600 by 1100 at 2x: 800 by 550 logical pixels, less than the window's 1280 by 820."""

    SCREEN = (1600, 1100)

    def test_the_window_fits_the_screen(self):
        self.assert_fills_the_screen(self.start(GDK_SCALE="2"), self.SCREEN)


class UnderAWindowManager(WindowParts, ShellTestCase):
    """With a window manager (Openbox: a title bar and borders) on a screen of 1600 by 1000,
    maximized and resized through it as a desktop's own buttons and tools do."""

    WINDOW_MANAGER = True

    def framed(self, shell):
        window = shell.main_window()
        wait_until(lambda: shell.windows.frame_extents(window), "the window manager to frame the window", 30)
        return window

    def test_size_and_maximized_state_are_kept_across_restarts(self):
        shell = self.start_silent()
        window = self.framed(shell)
        _, menu_bar, content = self.parts(shell)
        wait_until(lambda: content.extents()[2:] == (1280, 820), "the first size", 30,
                   detail=lambda: content.extents())
        bar_height = menu_bar.extents()[3]
        shell.windows.request_size(window, 1100, 700 + bar_height)
        wait_until(lambda: content.extents()[2:] == (1100, 700), "the content area to follow the window", 30,
                   detail=lambda: content.extents())
        self.wait_kept("Width=1100", "Height=700")
        self.quit(shell)

        again = self.start_silent()
        window = self.framed(again)
        _, _, content = self.parts(again)
        wait_until(lambda: content.extents()[2:] == (1100, 700), "the size left", 30,
                   detail=lambda: content.extents())
        self.assertFalse(again.windows.maximized(window))
        again.windows.request_maximized(window)
        wait_until(lambda: again.windows.maximized(window), "the window to be maximized", 30)
        self.wait_kept("Maximized=true", "Width=1100", "Height=700")
        self.quit(again)

        maximized = self.start_silent()
        window = self.framed(maximized)
        _, _, content = self.parts(maximized)
        wait_until(lambda: maximized.windows.maximized(window), "the window to open maximized", 30,
                   detail=lambda: maximized.windows.net_states(window))
        area = maximized.windows.work_area()
        wait_until(lambda: maximized.windows.frame_rectangle(window) == area, "the window to fill the work area", 30,
                   detail=lambda: "frame %r, work area %r" % (maximized.windows.frame_rectangle(window), area))
        maximized.windows.request_maximized(window, False)
        wait_until(lambda: content.extents()[2:] == (1100, 700), "the size to come back to", 30,
                   detail=lambda: content.extents())
        self.quit(maximized)

        with open(self.state_file(), "w") as stream:
            stream.write("[Window]\nWidth=wide\nHeight=-3\nMaximized=perhaps\n")
        garbled = self.start_silent()
        window = self.framed(garbled)
        _, _, content = self.parts(garbled)
        wait_until(lambda: content.extents()[2:] == (1280, 820), "the first run's size", 30,
                   detail=lambda: content.extents())
        self.assertFalse(garbled.windows.maximized(window))
        self.quit(garbled)


class FrameInsideTheWorkArea(WindowParts):
    """Under a window manager on a work area smaller than the window: the whole frame, title
    bar and borders included, stays inside the work area, maximized too, and so does the
    minimum with the frame; where the work area has room for it, the minimum is 900 by 600
    with the frame."""

    def assert_frame_inside_the_work_area(self, shell, window, what):
        windows = shell.windows
        area = windows.work_area()
        self.assertIsNotNone(area, "the window manager tells the work area")

        def inside():
            rectangle = windows.frame_rectangle(window)
            if rectangle is None:
                return False
            x, y, width, height = rectangle
            return (x >= area[0] and y >= area[1] and x + width <= area[0] + area[2]
                    and y + height <= area[1] + area[3])
        wait_until(inside, "the whole frame inside the work area (%s)" % what, 30,
                   detail=lambda: "frame %r, work area %r" % (windows.frame_rectangle(window), area))
        return area

    def test_the_whole_frame_stays_inside_the_work_area(self):
        shell = self.start_silent(GDK_SCALE=str(self.SCALE))
        window = shell.main_window()
        windows = shell.windows
        extents = wait_until(lambda: windows.frame_extents(window), "the window manager to frame the window", 30)
        area = self.assert_frame_inside_the_work_area(shell, window, "as it opens")
        left, right, top, bottom = extents
        width, height = windows.frame_rectangle(window)[2:]
        self.assertGreaterEqual(height, area[3] - self.SCALE, "as high as the work area allows")
        hints = windows.normal_hints(window)
        self.assertTrue(hints.flags & 16, "WM_NORMAL_HINTS carries a minimum size (PMinSize)")
        minimum = (hints.min_width + left + right, hints.min_height + top + bottom)
        self.assertLessEqual(minimum[0], area[2], "the minimum with the frame fits the work area")
        self.assertLessEqual(minimum[1], area[3], "the minimum with the frame fits the work area")
        if 900 * self.SCALE <= area[2] and 600 * self.SCALE <= area[3]:
            self.assertEqual(minimum, (900 * self.SCALE, 600 * self.SCALE), "the minimum is the whole frame's")

        windows.request_maximized(window)
        wait_until(lambda: windows.maximized(window), "the window to be maximized", 30)
        self.assert_frame_inside_the_work_area(shell, window, "maximized")
        self.wait_kept("Maximized=true")
        self.quit(shell)

        again = self.start_silent(GDK_SCALE=str(self.SCALE))
        window = again.main_window()
        wait_until(lambda: again.windows.maximized(window), "the window to open maximized", 30)
        self.assert_frame_inside_the_work_area(again, window, "opened maximized")
        self.quit(again)


class FramedOnASmallScreen(FrameInsideTheWorkArea, ShellTestCase):
    WINDOW_MANAGER = True
    SCREEN = (1024, 700)
    SCALE = 1


class FramedOnAFullHdScreenAtDoubleScale(FrameInsideTheWorkArea, ShellTestCase):
    """1920 by 1080 at 2x: 960 by 540 logical pixels, the title bar not counted in them."""

    WINDOW_MANAGER = True
    SCREEN = (1920, 1080)
    SCALE = 2


class PaintedAfterBeingCovered(ShellTestCase):
    """Another window laid over the page and taken away again leaves the page as it was
    painted: the page is redrawn where it was covered, on this display, whose rendering is
    software only."""

    def cover(self, windows, rectangle):
        """A plain window of another client over rectangle, mapped until the server shows it."""
        x, y, width, height = rectangle
        window = windows.root.create_window(x, y, width, height, 0, windows.display.screen().root_depth,
                                            X.InputOutput, X.CopyFromParent, background_pixel=0x808080,
                                            override_redirect=True)
        window.map()
        windows.display.sync()
        wait_until(lambda: window.get_attributes().map_state == X.IsViewable, "the covering window to show", 30)
        return window

    def test_the_page_is_whole_again_once_a_window_has_covered_it(self):
        shell = self.launch(FIXTURE_PAGE=os.path.join(PAGES, "painted.html"), **NO_TIMERS)
        shell.wait_ready()
        document = wait_until(lambda: shell.document() if shell.document().name == "绘制测试页" else None,
                              "the painted page", 60)
        x, y, width, height = document.extents()
        page = (x, y, width, height)
        windows = shell.windows
        # The page as painted (a red block in its top left corner), once two looks agree.
        seen = []

        def settled():
            grab = windows.grab(page)
            painted = grab.at(10, 10) == (0xc0, 0x39, 0x2b)
            steady = bool(seen) and seen[-1] == grab
            seen.append(grab)
            return grab if painted and steady else None
        before = wait_until(settled, "the page to be painted", 60, interval=0.2)
        for turn, share in enumerate((1.0, 0.5, 0.25)):
            covering = self.cover(windows, (x + turn * 40, y + turn * 30, int(width * share), int(height * share)))
            covering.unmap()
            covering.destroy()
            windows.display.sync()
        def whole_again():
            return windows.grab(page) == before
        try:
            wait_until(whole_again, "the page to be painted again where it was covered", 30)
        except Exception:
            windows.grab(page).save_png(os.path.join(self.artifacts, "after.png"))
            before.save_png(os.path.join(self.artifacts, "before.png"))
            raise
        shell.focus_main()
        shell.press("ctrl+q")
        self.assert_ends(shell, 0)
