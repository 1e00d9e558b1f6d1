"""End to end for screen readers: the built installer on a private display server, a private
session bus and the accessibility bus (at-spi-bus-launcher, at-spi2-registryd), read and driven
through AT-SPI only, the way Orca reads and drives it. The display server is Xvfb, or with
ZENTRAVO_TEST_DISPLAY=wayland a headless weston, where the installer runs as a native Wayland
client (GDK_BACKEND=wayland, no DISPLAY at all).

Each case reads the tree of the installer's windows (roles, names, descriptions, states,
values, text) and listens to the events a screen reader hears (focus, window activation,
page and value changes), and acts through AT-SPI alone: the buttons' actions, the edit box's
editable text, and key strokes synthesised by the registry (no xdotool). The tree of each
page and dialog, as a reader finds it, is printed into the log. One case runs Orca itself
beside the installer (when it is installed) and checks what it says, from its debug log.

Needs Python's GObject bindings with Atspi (python3-gi, gir1.2-atspi-2.0), at-spi2-core and
dbus-daemon; the case is skipped without them. The rest of the environment is that of
main_window_test (ZENTRAVO_SETUP, the stand-in package).
"""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import main_window_test as mw  # noqa: E402
from main_window_test import drive  # noqa: E402

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as missing:  # the bindings are not installed
    Atspi = None
    MISSING = str(missing)

ORCA = shutil.which("orca")
# Orca started with its debug log written line by line (Python buffers a file it writes), so
# that the test can follow what Orca says as it says it. Arguments: Orca's script, the log.
ORCA_WITH_LOG_BY_LINES = """
import builtins, runpy, sys
script, log = sys.argv[1:3]
real_open = builtins.open
def open_log_by_lines(file, mode="r", buffering=-1, *args, **kwargs):
    return real_open(file, mode, 1 if file == log else buffering, *args, **kwargs)
builtins.open = open_log_by_lines
sys.argv = [script, "--debug-file=" + log]
runpy.run_path(script, run_name="__main__")
"""
MAIN_FRAME = "Zentravo"
PAGE_NAMES = {drive.PAGE_WELCOME: "欢迎", drive.PAGE_CUSTOM: "自定义安装", drive.PAGE_PROGRESS: "正在安装",
              drive.PAGE_FINISHED: "安装完成"}
EVENTS = ("window:activate", "object:state-changed:focused", "object:state-changed:checked",
          "object:state-changed:showing", "object:selection-changed", "object:property-change:accessible-name",
          "object:property-change:accessible-description", "object:property-change:accessible-value",
          "object:value-changed", "object:children-changed",
          "object:text-changed", "object:announcement")
# States a reader speaks or acts on; the rest are left out of the printed trees.
SPOKEN_STATES = ("focused", "checked", "selected", "focusable", "editable", "modal")
KEY_TAB, KEY_RETURN = 0xFF09, 0xFF0D
# A value's change, as older and newer bridges report it.
VALUE_EVENTS = ("object:property-change:accessible-value", "object:value-changed")


def setUpModule():
    if Atspi is None:
        raise unittest.SkipTest("no AT-SPI bindings for Python: %s" % MISSING)
    if not os.path.exists(drive.AT_SPI_BUS_LAUNCHER):
        raise unittest.SkipTest("at-spi2-core is not installed")
    mw.setUpModule()


def pump(seconds=0.0):
    """Lets the AT-SPI client handle what arrived (events are delivered from GLib's loop)."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.01)


def states_of(accessible):
    return {Atspi.StateType(s).value_nick for s in accessible.get_state_set().get_states()}


def role_of(accessible):
    return accessible.get_role_name()


def children(accessible):
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


class Heard:
    """One event as a reader gets it."""

    def __init__(self, event):
        self.type = event.type
        self.detail1 = event.detail1
        source = event.source
        try:
            self.role = role_of(source)
            self.name = source.get_name()
            self.ident = source.get_accessible_id()
            self.description = source.get_description() if self.type.startswith("window:") else ""
        except GLib.Error:  # gone meanwhile
            self.role = self.name = self.ident = self.description = ""
        self.text = event.any_data if isinstance(event.any_data, str) else ""
        self.value = None
        if self.type in VALUE_EVENTS:
            try:
                self.value = source.get_current_value()
            except GLib.Error:
                pass

    def speech(self):
        """Roughly what Orca says for it."""
        if self.type == "window:activate":
            return " ".join(part for part in (self.name, self.role, self.description) if part)
        return "%s %s" % (self.name, self.role)

    def __repr__(self):
        return "<%s %s %r %s>" % (self.type, self.role, self.name, self.detail1)


class Reader:
    """A screen reader's view of one installer process: its windows on the accessibility bus,
    the events it raises, its actions."""

    def __init__(self, case):
        self.case = case
        self.run = None  # the installer's run, once started
        self.heard = []
        self.listener = Atspi.EventListener.new(lambda event: self.heard.append(Heard(event)))
        for kind in EVENTS:
            self.listener.register(kind)

    def close(self):
        for kind in EVENTS:
            self.listener.deregister(kind)

    def wait(self, what, condition, timeout=20):
        def check():
            pump()
            self.run.alive()
        return drive.wait_for(what, condition, timeout, check=check)

    # --- the tree ------------------------------------------------------------------------
    def application(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.run.proc.pid:
                    # Read afresh, not what the cache kept from an earlier look. The cache
                    # stays on: with it off, a change arriving during a call is handled by
                    # asking the installer again inside that call, which never returns.
                    app.clear_cache()
                    return app
            except GLib.Error:
                continue
        return None

    def windows(self):
        app = self.application()
        return [w for w in children(app) if "showing" in states_of(w)] if app else []

    def window(self, role="frame", name=None):
        for window in self.windows():
            if role_of(window) == role and (name is None or window.get_name() == name):
                return window
        return None

    def frame(self):
        return self.window("frame", MAIN_FRAME)

    def find(self, ident, root=None):
        root = root or self.frame()
        if root is None:
            return None
        if root.get_accessible_id() == ident:
            return root
        for child in children(root):
            found = self.find(ident, child)
            if found:
                return found
        return None

    def page(self):
        """The name of the page tab the main window shows."""
        frame = self.frame()
        tabs = self.find("mainTabLt", frame) if frame else None
        if not tabs:
            return None
        for tab in children(tabs):
            if "selected" in states_of(tab):
                return tab.get_name()
        return None

    def wait_page(self, page, timeout=20):
        return self.wait("the page %s" % PAGE_NAMES[page], lambda: self.page() == PAGE_NAMES[page], timeout)

    def showing(self, window):
        """The showing controls of a window in reading order, as (role, name)."""
        out = []

        def walk(accessible):
            for child in children(accessible):
                if "showing" in states_of(child):
                    out.append((role_of(child), child.get_name()))
                walk(child)
        walk(window)
        return out

    def dump(self, window, title):
        """The window as a reader finds it, printed into the test's log."""
        lines = ["--- %s" % title, "%s %r%s [%s]" % (role_of(window), window.get_name(),
                                                     " — %s" % window.get_description() if window.get_description() else "",
                                                     " ".join(sorted(states_of(window) & {"active", "modal"})))]

        def walk(accessible, depth):
            for child in children(accessible):
                states = states_of(child)
                if "showing" not in states:
                    continue
                line = "%s%s %r" % ("  " * depth, role_of(child), child.get_name())
                if child.get_description():
                    line += " — %s" % child.get_description()
                spoken = [s for s in SPOKEN_STATES if s in states]
                if "enabled" not in states:
                    spoken.append("disabled")
                if spoken:
                    line += " [%s]" % " ".join(spoken)
                if role_of(child) == "progress bar":
                    line += " value=%g" % child.get_current_value()
                if role_of(child) == "text":
                    line += " text=%r" % Atspi.Text.get_text(child, 0, -1)
                lines.append(line)
                walk(child, depth + 1)
        walk(window, 1)
        print("\n".join(lines), flush=True)
        return lines

    # --- acting --------------------------------------------------------------------------
    def press(self, ident, root=None):
        """The control's action ("press" or "toggle"), as a reader's activate command does it;
        returns what the installer answered."""
        accessible = self.wait("%s on the screen" % ident,
                               lambda: (lambda a: a if a and "showing" in states_of(a) else None)(self.find(ident, root)))
        names = [Atspi.Action.get_localized_name(accessible, i) for i in range(Atspi.Action.get_n_actions(accessible))]
        self.case.assertTrue(names and names[0] in ("press", "toggle"), "%s offers %r" % (ident, names))
        return Atspi.Action.do_action(accessible, 0)

    def key(self, keysym):
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
        pump(0.05)

    def tab_to(self, ident, said, root=None, limit=12):
        """Tab until the control has the keyboard focus; what a reader hears at each focus is
        added to said."""
        for _ in range(limit):
            self.key(KEY_TAB)
            target = self.find(ident, root() if root else None)
            try:
                self.wait("the focus to move", lambda: self.focus_speech(self.heard), 3)
            except drive.DriveError:
                pass
            said.extend(self.focus_speech(self.take()))
            if target and "focused" in states_of(target):
                return
        raise AssertionError("Tab never reached %s; heard %r" % (ident, said))

    # --- what was heard ------------------------------------------------------------------
    def take(self):
        pump()
        heard, self.heard = self.heard, []
        return heard

    def focus_speech(self, heard):
        return [h.speech() for h in heard if h.type == "object:state-changed:focused" and h.detail1 == 1]


class ScreenReaderTest(mw.WindowCase):
    """The installer read and driven through AT-SPI only."""

    accessible = True

    def start_read(self, **kwargs):
        """The installer with the toolkit's accessibility bridge on, and a reader of it."""
        env = dict(self.bus)
        env.update(kwargs.pop("env", {}))
        # Listening before the installer starts: a dialog may open with its window.
        reader = Reader(self)
        self.addCleanup(reader.close)
        run = self.start(env=env, **kwargs)
        reader.run = run
        reader.wait("the installer on the accessibility bus", reader.application, mw.START_TIMEOUT)
        return run, reader

    def assert_page(self, reader, page, expected):
        """The page shows and reads as expected (role, name) in order, a name being a text or
        a pattern for one that changes as it is read; prints its tree."""
        reader.wait_page(page, mw.INSTALL_TIMEOUT)

        def reads_as(shown, wanted):
            (role, name), (wanted_role, wanted_name) = shown, wanted
            fits = name == wanted_name if isinstance(wanted_name, str) else wanted_name.fullmatch(name)
            return role == wanted_role and bool(fits)
        showing = []

        def reads_right():
            # The page is selected a moment before its controls are drawn, and a control is
            # showing only once it is.
            nonlocal showing
            frame = reader.frame()
            showing = reader.showing(frame) if frame else []
            return len(showing) == len(expected) and all(map(reads_as, showing, expected))
        try:
            reader.wait("the page %s to read as expected" % PAGE_NAMES[page], reads_right, 10)
        except drive.DriveError:
            pass
        self.assertTrue(reads_right(), "page %s reads\n%s\ninstead of\n%s" % (PAGE_NAMES[page], showing, expected))
        frame = reader.frame()
        reader.dump(frame, "page %d: %s" % (page, PAGE_NAMES[page]))
        return frame

    def test_install_with_reader_actions_only(self):
        run, reader = self.start_read()
        frame = self.assert_page(reader, drive.PAGE_WELCOME, [
            ("push button", "最小化"), ("push button", "关闭"), ("page tab list", ""), ("page tab", "欢迎"),
            ("push button", "立即安装"), ("check box", "已同意"), ("check box", "《用户许可协议》"),
            ("push button", "自定义安装")])
        self.assertEqual(role_of(frame), "frame")
        self.assertIn("checked", states_of(reader.find("treatyCb")))
        self.assertIn("focused", states_of(reader.find("mainTabLt").get_child_at_index(0)))
        self.wait_until_no_foreign_product()

        # Unticking the agreement by its action disables the custom install; installing then
        # shows the tip over the box instead, which a reader hears as it appears.
        reader.take()
        self.assertTrue(reader.press("treatyCb"))
        reader.wait("the agreement unticked", lambda: "checked" not in states_of(reader.find("treatyCb")))
        self.assertNotIn("enabled", states_of(reader.find("customeBtn")))
        self.assertTrue(reader.press("defaultInstallBtn"))
        reader.wait("the tip announced", lambda: [h for h in reader.heard if h.type == "object:announcement"])
        self.assertEqual([h.text for h in reader.take() if h.type == "object:announcement"], ["请阅读后勾选同意"])
        self.assertIn(("image", "请阅读后勾选同意"), reader.showing(frame))
        reader.dump(frame, "page 0 after installing without the agreement")
        self.assertTrue(reader.press("treatyCb"))
        reader.wait("the tip gone", lambda: ("image", "请阅读后勾选同意") not in reader.showing(frame))
        self.assertIn("enabled", states_of(reader.find("customeBtn")))
        self.assertEqual(reader.page(), PAGE_NAMES[drive.PAGE_WELCOME])

        # The custom page: the folder in its edit box, named by its label; back again.
        reader.take()
        self.assertTrue(reader.press("customeBtn"))
        self.assert_page(reader, drive.PAGE_CUSTOM, [
            ("push button", "返回"), ("push button", "最小化"), ("push button", "关闭"), ("page tab list", ""),
            ("page tab", "自定义安装"), ("label", "安装路径："), ("text", "安装路径："), ("push button", "修改"),
            ("label", "其他选项："), ("check box", "创建桌面快捷方式"), ("check box", "添加到快速启动栏"),
            ("push button", "立即安装")])
        folder_text = Atspi.Text.get_text(reader.find("installDirEdit"), 0, -1)
        self.assertIn(folder_text, self.default_folders())
        # The window gives the keyboard to the custom page's install button; a reader hears it.
        reader.wait("the focus on the custom install button",
                    lambda: "立即安装 push button" in reader.focus_speech(reader.heard))
        self.assertTrue(reader.press("backBtn"))
        reader.wait_page(drive.PAGE_WELCOME)

        # Install; the progress page reads its bar, whose value only grows.
        reader.take()
        self.assertTrue(reader.press("defaultInstallBtn"))
        self.assert_page(reader, drive.PAGE_PROGRESS, [
            ("page tab list", ""), ("page tab", "正在安装"), ("label", re.compile(r"正在安装中:\d+%，请稍候\.\.\.")),
            ("progress bar", "安装进度")])
        self.assert_page(reader, drive.PAGE_FINISHED, [
            ("push button", "最小化"), ("push button", "关闭"), ("page tab list", ""), ("page tab", "安装完成"),
            ("label", "安装完成"), ("push button", "立即体验")])
        heard = reader.take()
        values = [h.value for h in heard if h.type in VALUE_EVENTS and h.ident == "installPrg"]
        self.assertTrue(values, "no value change of the progress bar was heard")
        self.assertEqual(values, sorted(values))
        self.assertEqual(values[-1], 100)
        self.assertTrue(all(0 <= v <= 100 for v in values), values)
        # Each page change is heard: the page tab list's selection, and the focus on the new page.
        self.assertGreaterEqual(len([h for h in heard if h.type == "object:selection-changed"]), 2)
        spoken = reader.focus_speech(heard)
        self.assertLess(spoken.index("正在安装 page tab"), spoken.index("安装完成 page tab"), spoken)
        self.assertTrue(any(h.type == "object:property-change:accessible-name" and h.ident == "progressLb"
                            for h in heard), "the progress text's changes were not heard")

        folder = self.trail.installed_folders()[-1]
        self.assertEqual(folder, folder_text)
        self.assert_installed(folder)
        self.assertTrue(reader.press("openProduceBtn"))
        self.assertEqual(run.wait_exit(), 0)
        self.assertIn("Zentravo 2.0.0", self.wait_product_started(folder)[-1])

    def test_each_dialog_is_heard_when_it_opens(self):
        def wait_dialog(reader, name, description):
            if self.display.wayland:
                # A headless compositor has no seat, so it gives no window the keyboard and
                # activates none: the dialog is found as it shows, once its controls are drawn.
                def shown():
                    found = reader.window("dialog")
                    return found if found and reader.showing(found) else None
                dialog = reader.wait("the dialog %s to show" % description, shown)
            else:
                activated = reader.wait("the dialog %s to be activated" % description, lambda: [
                    h for h in reader.heard if h.type == "window:activate" and h.role == "dialog"])
                self.assertEqual(activated[-1].speech(), "%s dialog %s" % (name, description))
                dialog = reader.window("dialog")
            self.assertEqual((dialog.get_name(), dialog.get_description()), (name, description))
            self.assertIn("modal", states_of(dialog))
            reader.dump(dialog, "dialog: %s" % description)
            reader.take()
            return dialog

        def wait_closed(reader):
            reader.wait("the dialog to close", lambda: reader.window("dialog") is None)

        # An earlier installation recorded: the update question opens with the window.
        drive.write_registry_key(self.config_home, {"InstallPath": os.path.join(self.state, "old", "Zentravo")})
        run, reader = self.start_read()
        dialog = wait_dialog(reader, "温馨提示", "检测到计算机中已存在此软件，是否为您更新为最新版本？")
        self.assertEqual(reader.showing(dialog), [
            ("label", "温馨提示"), ("push button", "关闭"), ("label", "检测到计算机中已存在此软件，是否为您更新为最新版本？"),
            ("push button", "打开软件"), ("push button", "安装最新版本")])
        self.assertTrue(reader.press("closebtn", dialog))
        self.assertEqual(run.wait_exit(), 0)

        # A folder that cannot be made, typed through the edit box's editable text.
        self.use_state("fresh")
        blocker = os.path.join(self.case_dir, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        run, reader = self.start_read()
        reader.wait_page(drive.PAGE_WELCOME, mw.START_TIMEOUT)
        self.assertTrue(reader.press("customeBtn"))
        reader.wait_page(drive.PAGE_CUSTOM)
        edit = reader.find("installDirEdit")
        typed = os.path.join(blocker, "apps")
        self.assertTrue(Atspi.EditableText.set_text_contents(edit, typed))
        reader.wait("the folder in the edit box", lambda: Atspi.Text.get_text(edit, 0, -1) == typed)
        reader.take()
        self.assertTrue(reader.press("customeInstallBtn"))
        dialog = wait_dialog(reader, "温馨提示", "无效路径")
        # Under a modal dialog the main window ignores a reader's actions as it ignores clicks
        # (the bridge answers an action before it is done, so the answer says nothing).
        reader.press("backBtn")
        pump(0.5)
        self.assertTrue(reader.window("dialog"))
        self.assertTrue(reader.press("closebtn", dialog))
        wait_closed(reader)
        pump(0.5)
        self.assertEqual(reader.page(), PAGE_NAMES[drive.PAGE_CUSTOM])

        # The exit question, then "否" keeps the installer; "是" ends it.
        self.assertTrue(reader.press("closebtn"))
        dialog = wait_dialog(reader, "温馨提示", "您确定要退出安装吗？")
        self.assertTrue(reader.press("cancelBtn", dialog))
        wait_closed(reader)
        self.assertTrue(reader.press("closebtn"))
        dialog = wait_dialog(reader, "温馨提示", "您确定要退出安装吗？")
        self.assertTrue(reader.press("okBtn", dialog))
        self.assertEqual(run.wait_exit(), 0)

    def test_keyboard_alone_from_the_welcome_page_to_the_end(self):
        """Tab and Enter only, as key strokes a reader's user types; what Orca would say at
        each focus is collected and printed."""
        self.x11_only("the registry synthesises key strokes through the X server; a Wayland compositor takes "
                      "input from no client")
        run, reader = self.start_read()
        frame = reader.wait("the main window", reader.frame, mw.START_TIMEOUT)
        reader.wait_page(drive.PAGE_WELCOME, mw.START_TIMEOUT)
        self.wait_until_no_foreign_product()
        # The window takes the keyboard as it opens (there is no window manager to give it).
        reader.wait("the main window to be active", lambda: "active" in states_of(reader.frame()))
        self.assertEqual(role_of(frame), "frame")
        reader.take()
        said = []
        reader.tab_to("defaultInstallBtn", said)
        reader.key(KEY_RETURN)
        reader.wait_page(drive.PAGE_PROGRESS)
        reader.wait_page(drive.PAGE_FINISHED, mw.INSTALL_TIMEOUT)
        said.extend(reader.focus_speech(reader.take()))
        reader.tab_to("openProduceBtn", said)
        print("--- heard with the keyboard alone:\n" + "\n".join(said), flush=True)
        for expected in ("立即安装 push button", "正在安装 page tab", "安装完成 page tab", "立即体验 push button"):
            self.assertIn(expected, said)
        self.assertLess(said.index("立即安装 push button"), said.index("正在安装 page tab"))
        reader.key(KEY_RETURN)
        self.assertEqual(run.wait_exit(), 0)
        folder = self.trail.installed_folders()[-1]
        self.assert_installed(folder)
        self.wait_product_started(folder)

    def start_orca(self):
        """Orca itself on the class's accessibility bus, with a home of its own. It gets no
        speech server (no sound in a test): what it says is in its debug log all the same, as
        lines "SPEECH OUTPUT: '...'". Returns a function that reads what it has said so far,
        and one that stops it."""
        if not ORCA:
            self.skipTest("Orca is not installed")
        self.x11_only("Orca hears the keyboard through the X server")
        home = os.path.join(self.case_dir, "orca-home")
        os.makedirs(home)
        log = os.path.join(self.case_dir, "orca-debug.log")
        changes = drive.display_environment(self.display)
        changes.update(self.bus)
        changes.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                        "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                        # No speech-dispatcher started behind the test's back.
                        "SPEECHD_ADDRESS": "unix_socket:" + os.path.join(home, "no-speech"),
                        "SPEECHD_CMD": os.path.join(home, "no-speech-dispatcher")})
        with open(ORCA, "rb") as f:
            interpreter = f.readline().decode().lstrip("#!").split()
        with open(os.path.join(self.case_dir, "orca.out"), "wb") as out:
            orca = self.case_procs.start("orca", interpreter + ["-c", ORCA_WITH_LOG_BY_LINES, ORCA, log],
                                         env=drive.apply_environment(os.environ, changes), stdout=out,
                                         stderr=subprocess.STDOUT)

        def on_the_bus():
            if orca.poll() is not None:
                raise drive.DriveError("Orca ended with exit code %d" % orca.returncode)
            return any(app.get_name() == "orca" for app in children(Atspi.get_desktop(0)))
        drive.wait_for("Orca on the accessibility bus", on_the_bus, mw.START_TIMEOUT)

        def spoken():
            with open(log, encoding="utf-8", errors="replace") as f:
                return re.findall(r"SPEECH OUTPUT: '(.*?)'", f.read())
        return spoken, lambda: drive.Processes.stop(orca)

    def test_orca_speaks_each_page_and_dialog_on_the_way_with_the_keyboard_alone(self):
        """Orca running, the user opens the exit dialog and answers it, then installs, with
        Tab and Enter alone, each key once Orca has spoken of the last; what Orca said is
        printed and checked."""
        spoken, stop_orca = self.start_orca()
        run, reader = self.start_read()
        reader.wait_page(drive.PAGE_WELCOME, mw.START_TIMEOUT)
        self.wait_until_no_foreign_product()
        reader.wait("the main window to be active", lambda: "active" in states_of(reader.frame()))

        def key_then_hear(keysym, text=None, timeout=20):
            """A key, then what Orca says after it: a line with text in it, or any line other
            than the key's own echo (none may come: a focus it does not speak)."""
            before = len(spoken())
            reader.key(keysym)

            def heard():
                return [line for line in spoken()[before:]
                        if (text in line if text else line.strip() not in ("tab", "return"))]
            try:
                reader.wait("Orca to say %s" % (text or "what has the focus"), heard, timeout if text else 3)
            except drive.DriveError:
                if text:
                    raise

        def tab_to(ident, root=None):
            """Tab until the control has the focus, and Orca has said so."""
            before = len(spoken())
            for _ in range(12):
                key_then_hear(KEY_TAB)
                target = reader.find(ident, root() if root else None)
                if target and "focused" in states_of(target):
                    name = target.get_name()
                    reader.wait("Orca to say %s" % name, lambda: [line for line in spoken()[before:] if name in line])
                    return
            self.fail("Tab never reached %s; Orca said %r" % (ident, spoken()))

        tab_to("closebtn")
        key_then_hear(KEY_RETURN, "您确定要退出安装吗？")
        tab_to("cancelBtn", root=lambda: reader.window("dialog"))
        key_then_hear(KEY_RETURN)
        reader.wait("the exit dialog to go", lambda: not reader.window("dialog"))
        tab_to("defaultInstallBtn")
        key_then_hear(KEY_RETURN, "安装完成", mw.INSTALL_TIMEOUT)
        tab_to("openProduceBtn")
        said = spoken()
        stop_orca()
        print("--- Orca said:\n" + "\n".join(said), flush=True)
        reader.key(KEY_RETURN)
        self.assertEqual(run.wait_exit(), 0)
        self.assert_installed(self.trail.installed_folders()[-1])
        # What the user met, in this order, each as Orca speaks it.
        expected = ["Zentravo frame", "关闭 push button", "温馨提示 dialog 您确定要退出安装吗？", "否 push button",
                    "立即安装 push button", "安装完成", "立即体验 push button"]
        at = -1
        for text in expected:
            found = [i for i, line in enumerate(said) if i > at and text in line]
            self.assertTrue(found, "Orca did not say %r after %r" % (text, said[:at + 1]))
            at = found[0]

if __name__ == "__main__":
    unittest.main()
