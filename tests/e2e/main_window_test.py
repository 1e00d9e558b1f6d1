"""End to end: the installer's main window, clicked through on a private Xvfb.

Each case runs the built installer (a copy beside its own MorvikInstallerConfig.ini) in a
real window, clicks it with xdotool through the automation view and checks three things:
what the user sees (page, dialog and texts), what is left on disk (the install record in
the per-user registry store, set.ini in the install folder, the downloaded package file,
the product started or not) and the analytics records that reached the collector. The
packages come from the download service: the demo package (a real silent installer that
installs the demo product), the scripted stand-in package, or a file that is no program.

A test class shares one Xvfb, one download service and one collector; each case has its own
state folder (XDG places, work folder) and its own automation view file. Every wait is
bounded.

Environment: ZENTRAVO_SETUP (the built installer), ZENTRAVO_STANDIN_PACKAGE and
ZENTRAVO_STANDIN_UNINSTALLER (the scripted stand-ins), ZENTRAVO_FAKE_NM (the NetworkManager
stand-in; empty: the network check cases are skipped); ZENTRAVO_E2E_KEEP=1 keeps the case
folders (logs, views, states) under the system's temporary folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))

import build_package  # noqa: E402
import drive  # noqa: E402

SETUP = os.environ.get("ZENTRAVO_SETUP", os.path.join(REPO, "build", "zentravo-setup"))
STANDIN_PACKAGE = os.environ.get("ZENTRAVO_STANDIN_PACKAGE",
                                 os.path.join(REPO, "build", "tests", "install", "standins", "standin_package"))
STANDIN_UNINSTALLER = os.environ.get(
    "ZENTRAVO_STANDIN_UNINSTALLER", os.path.join(REPO, "build", "tests", "install", "standins", "standin_uninstaller"))
FAKE_NM = os.environ.get("ZENTRAVO_FAKE_NM", os.path.join(REPO, "build", "tests", "utils", "fake_network_manager"))
KEEP = os.environ.get("ZENTRAVO_E2E_KEEP") == "1"
# Fonts without Chinese: the desktop of the case that needs the installer's carried font.
LATIN_FONTS = os.environ.get("ZENTRAVO_LATIN_FONTS", "/usr/share/fonts/truetype/dejavu")

MAIN = drive.MAIN_LAYOUT
BOX1 = "MessageBox1Wnd.xml"
BOX2 = "MessageBox2Wnd.xml"
NETWORK_TIP = "NetworkTipWnd.xml"
EXIT_TIP = "ExitTipWnd.xml"
UPDATE_TIP = drive.UPDATE_LAYOUT
DIALOGS = (BOX1, BOX2, NETWORK_TIP, EXIT_TIP, UPDATE_TIP)

RUNNING_TEXT = "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装"
TIP_CAPTION = "温馨提示"
PACKAGE_FILE = "__Package_Zentravo.exe"
WORK_FOLDER = "~MorvikTemp.92482B06FB471E17.%d" % os.geteuid()

# Served by the download service of each test class.
DEMO = "/software/247"       # the demo package, version 2.0.0
STANDIN = "/software/248"    # the scripted stand-in package
NO_PROGRAM = "/software/249"  # a file that no system can run
# The stand-ins' folder in the runtime folder: their scripts and argument records.
STANDIN_FOLDER = "zentravo-standin"
PACKAGE_BYTES = (1 << 20) + 4096

# Seconds: from the install click to the finished page with the demo package; a download
# that fails goes through its attempts (about six seconds) first.
INSTALL_TIMEOUT = 60
START_TIMEOUT = 30
# The installer's single-instance guard is per user: another run of this user (a developer's
# demo, another checkout's tests) makes a start exit at once with 255; it is tried again.
GUARD_EXIT = 255
GUARD_PATIENCE = 120


# The installer refuses to work while a process of these names runs anywhere on the machine.
PRODUCT_PROCESSES = ("Zentravo.exe", "Zentravo_un_asa.exe")


def product_processes():
    """Process ids of everything on the machine that answers to a product process name (a
    script's name follows its interpreter)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                names = {os.path.basename(a.decode("utf-8", "replace")) for a in f.read().split(b"\0")[:2]}
            names.add(os.path.basename(os.readlink("/proc/%s/exe" % entry)))
        except OSError:
            continue
        if names.intersection(PRODUCT_PROCESSES):
            found.append(int(entry))
    return found


def needed_tools():
    """The display server of the run (see drive.start_display) and what drives it."""
    if drive.wanted_display_server() == "wayland":
        return ("weston",)  # driven through the accessibility bus; no client makes input there
    return ("Xvfb", "xdotool")


def setUpModule():
    missing = [path for path in (SETUP, STANDIN_PACKAGE) if not os.access(path, os.X_OK)]
    if missing:
        raise unittest.SkipTest("not built: %s" % ", ".join(missing))
    for tool in needed_tools():
        if not shutil.which(tool):
            raise unittest.SkipTest("%s is not installed" % tool)


class Run:
    """One installer process and its window."""

    def __init__(self, case, proc, screen, log_path):
        self.case = case
        self.proc = proc
        self.screen = screen
        self.log_path = log_path
        self.pages_seen = []
        self.progress_seen = []  # (text of progressLb, value of installPrg) on the progress page

    # --- state --------------------------------------------------------------------------
    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return ""
        return "\n".join("    " + line for line in text[-lines:])

    def alive(self):
        if self.proc.poll() is not None:
            raise drive.DriveError("the installer ended with exit code %d; its last lines:\n%s"
                                   % (self.proc.returncode, self.log_tail()))

    def wait(self, what, condition, timeout=20, alive=True):
        def check():
            if alive:
                self.alive()
            view = self.screen.read()
            page = self.screen.page(view)
            if page is not None and (not self.pages_seen or self.pages_seen[-1] != page):
                self.pages_seen.append(page)
            if page == drive.PAGE_PROGRESS:
                label = self.screen.control("progressLb", MAIN, view)
                bar = self.screen.control("installPrg", MAIN, view)
                if label and bar:
                    self.progress_seen.append((label.get("text"), bar.get("value")))
        try:
            return drive.wait_for(what, condition, timeout, check=check)
        except drive.DriveError as error:
            view = self.screen.read()
            raise drive.DriveError("%s\nwindows on screen: %s\nlast lines of the installer:\n%s" % (
                error, [(w.get("layout"), drive.Screen.texts(w)) for w in self.screen.windows(view)],
                self.log_tail())) from None

    def page(self):
        return self.screen.page()

    def dialog_open(self):
        """The layout of an open dialog, or None."""
        for window in self.screen.windows():
            if any(drive.same_layout(window.get("layout"), layout) for layout in DIALOGS):
                return window.get("layout")
        return None

    def wait_page(self, page, timeout=20):
        self.wait("page %d of the main window" % page, lambda: self.page() == page and not self.dialog_open(),
                  timeout)
        return page

    def wait_dialog(self, layout, timeout=20):
        """Waits for the dialog and returns {control name: text} of its named controls."""
        window = self.wait("the dialog %s" % layout, lambda: self.screen.window(layout), timeout)
        self.wait("the dialog %s to be shown" % layout,
                  lambda: (self.screen.window(layout) or {}).get("shown", True), 5)
        window = self.screen.window(layout) or window
        return {c["name"]: c.get("text", "") for c in window.get("controls") or [] if c.get("name")}

    def control(self, name, layout=MAIN):
        return self.screen.control(name, layout)

    # --- acting -------------------------------------------------------------------------
    def click(self, name, layout, done, what, attempts=3, wait=5.0):
        """Clicks a control until done() holds; a click that landed before the window took
        input is repeated, never one that took effect (the control is gone or done holds)."""
        for attempt in range(attempts):
            self.screen.click(name, layout, check=self.alive)
            try:
                return self.wait(what, done, wait, alive=False)
            except drive.DriveError:
                if attempt == attempts - 1 or self.screen.control(name, layout) is None:
                    raise

    def close_dialog(self, layout, button="closebtn"):
        self.click(button, layout, lambda: self.screen.window(layout) is None, "%s to close" % layout)

    def tick(self, name, ticked):
        self.click(name, MAIN, lambda: (self.control(name) or {}).get("selected") == ticked,
                   "%s to be %s" % (name, "ticked" if ticked else "unticked"))

    def install_from_welcome(self):
        """Clicks "立即安装" on the welcome page (the agreement is ticked at load)."""
        self.wait_page(drive.PAGE_WELCOME, START_TIMEOUT)
        self.case.wait_until_no_foreign_product()
        self.case.assertTrue(self.control("treatyCb")["selected"], "the agreement is ticked at load")
        self.click("defaultInstallBtn", MAIN, lambda: self.page() != drive.PAGE_WELCOME or self.dialog_open(),
                   "the welcome page to go")

    def type_folder(self, folder):
        """Goes to the custom page and types folder into the install folder's edit box."""
        self.wait_page(drive.PAGE_WELCOME, START_TIMEOUT)
        self.click("customeBtn", MAIN, lambda: self.page() == drive.PAGE_CUSTOM, "the custom page")
        for attempt in range(2):  # a click that came before the edit box took the focus
            self.screen.enter_text("installDirEdit", folder, check=self.alive)
            try:
                return self.wait("the edit box to show %r" % folder,
                                 lambda: (self.control("installDirEdit") or {}).get("text") == folder, 5)
            except drive.DriveError:
                if attempt:
                    raise

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise drive.DriveError("the installer did not end within %gs; windows: %s" % (
                timeout, [w.get("layout") for w in self.screen.windows()])) from None

    def quit_by_exit_dialog(self):
        """The title bar's close button and "是" in the exit dialog; returns the exit code."""
        self.click("closebtn", MAIN, lambda: self.screen.window(EXIT_TIP), "the exit dialog")
        self.click("okBtn", EXIT_TIP, lambda: self.proc.poll() is not None, "the installer to close")
        return self.wait_exit()


class WindowCase(unittest.TestCase):
    """A display server, the download service and the collector for a class; a state folder
    per case."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zentravo-e2e-%s-" % cls.__name__.lower())
        cls.procs = drive.Processes()
        try:
            cls.display = drive.start_display(cls.procs, cls.root)
            cls.bus = None
            if cls.accessible or cls.display.wayland:
                cls.start_accessibility()
            cls.www = os.path.join(cls.root, "www")
            # The downloader refuses a package under 1 MiB; each is filled up to a little more.
            cls.demo_package = build_package.build_package(cls.www, pad_bytes=PACKAGE_BYTES)
            cls.demo_md5 = drive.file_md5(cls.demo_package)
            standin = os.path.join(cls.www, "standin_setup.exe")
            shutil.copy2(STANDIN_PACKAGE, standin)
            with open(standin, "ab") as f:  # the loader never reads what follows the program
                f.write(b"\0" * PACKAGE_BYTES)
            with open(os.path.join(cls.www, "no_program_setup.exe"), "wb") as f:
                f.write(b"\x00\x01 this is no program of any kind\n" * (PACKAGE_BYTES // 32))
            cls.download_port, cls.certificate = drive.start_secure_download_service(
                cls.procs, cls.www, os.path.join(cls.root, "certificate"), {
                    DEMO: os.path.basename(cls.demo_package), STANDIN: "standin_setup.exe",
                    NO_PROGRAM: "no_program_setup.exe"}, stderr=subprocess.DEVNULL)
            cls.collector_port = drive.start_collector(cls.procs, stderr=subprocess.DEVNULL)
            cls.bin = os.path.join(cls.root, "bin")
            os.makedirs(cls.bin)
            cls.installer = os.path.join(cls.bin, "zentravo-setup")
            shutil.copy2(SETUP, cls.installer)
        except BaseException:
            cls.procs.stop_all()
            shutil.rmtree(cls.root, True)
            raise

    # Whether the class reads the installer through AT-SPI. On Wayland it also acts through
    # it, since no client may make input there: the bus is started for every class.
    accessible = False

    def x11_only(self, why):
        if self.display.wayland:
            self.skipTest("X11 only: %s" % why)

    @classmethod
    def start_accessibility(cls):
        """A private session bus with the accessibility bus, for the installer and for this
        process, which reads it through AT-SPI."""
        cls.bus = drive.start_accessibility_bus(cls.procs, cls.display, os.path.join(cls.root, "bus"))
        for key, value in cls.bus.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        import gi  # pylint: disable=import-outside-toplevel
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # pylint: disable=import-outside-toplevel
        Atspi.init()

    @classmethod
    def tearDownClass(cls):
        cls.procs.stop_all()
        if not KEEP:
            shutil.rmtree(cls.root, True)

    def setUp(self):
        self.case_dir = os.path.join(self.root, "cases", self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.case_dir, True)
        os.makedirs(self.case_dir)
        self.case_procs = drive.Processes()
        self.addCleanup(self.case_procs.stop_all)
        self.runs = 0
        self.last_run = None
        self.own_product_pids = set()
        self.use_state("state")
        drive.reset_collector(self.collector_port)
        drive.set_download_faults(self.download_port, [])
        self.clear_download_log()

    def use_state(self, name):
        """A fresh state folder for the next installer runs of this case."""
        self.state = os.path.join(self.case_dir, name)
        self.places = drive.state_environment(self.state)
        self.config_home = self.places["XDG_CONFIG_HOME"]
        self.data_home = self.places["XDG_DATA_HOME"]
        self.trail = drive.Trail(os.path.join(self.state, "trail.log"))
        self.package_argv = os.path.join(self.state, "package.argv")
        # The runtime folder the installer and the programs it starts get: the state's own,
        # or on Wayland the compositor's, where its socket is. The stand-ins find their
        # scripts there; none is left from an earlier case.
        runtime = os.path.join(self.state, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.places["XDG_RUNTIME_DIR"] = runtime
        self.runtime = drive.apply_environment(self.places, drive.server_environment(self.display))["XDG_RUNTIME_DIR"]
        shutil.rmtree(os.path.join(self.runtime, STANDIN_FOLDER), True)

    # --- starting the installer ---------------------------------------------------------
    def start(self, download=DEMO, ini=None, env=None, wrapper=None):
        """Starts the installer against the class's services; returns its Run."""
        settings = {"IsCheckNet": "false", "IsEnableAppAnalytics": "true"}
        settings.update(ini or {})
        drive.write_installer_ini(os.path.join(self.bin, "MorvikInstallerConfig.ini"),
                                  "https://127.0.0.1:%d%s" % (self.download_port, download),
                                  "http://127.0.0.1:%d/sa?project=pc" % self.collector_port, settings)
        self.wait_until_no_foreign_product()
        if self.last_run and self.last_run.proc.poll() is None:
            drive.Processes.stop(self.last_run.proc)  # a failed subtest's run still holds the guard
        self.runs += 1
        dump = os.path.join(self.case_dir, "view-%d.json" % self.runs)
        changes = dict(self.places)
        changes.update(drive.display_environment(self.display))
        changes.update(self.bus or {})  # the toolkit's accessibility bridge on, on the class's bus
        drive.write_demo_settings(self.config_home, trail=self.trail.path, pace="0.05", argv=self.package_argv)
        changes.update({
            "ZENTRAVO_UI_DUMP": dump,
            "SSL_CERT_FILE": self.certificate,  # the download service's own
            # No system bus: the failure report's network probe answers at once.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.case_dir, "no-bus"),
        })
        changes.update(env or {})
        environment = drive.apply_environment(os.environ, changes)
        argv = (wrapper or []) + [self.installer]
        log_path = os.path.join(self.case_dir, "installer-%d.log" % self.runs)
        deadline = time.monotonic() + GUARD_PATIENCE
        while True:
            if os.path.exists(dump):
                os.remove(dump)
            with open(log_path, "wb") as log:
                proc = self.case_procs.start("installer", argv, env=environment, cwd=self.case_dir,
                                             stdout=log, stderr=subprocess.STDOUT)
            screen = drive.Screen(self.display, dump, proc.pid)
            try:
                drive.wait_for("the installer's first window", lambda: screen.windows() or proc.poll() is not None,
                               START_TIMEOUT)
            except drive.DriveError:
                self.fail("no window within %ds" % START_TIMEOUT)
            if proc.poll() != GUARD_EXIT or screen.windows() or time.monotonic() > deadline:
                break
            time.sleep(2)  # another installer of this user holds the guard
        self.last_run = Run(self, proc, screen, log_path)
        return self.last_run

    def wait_until_no_foreign_product(self, timeout=90):
        """Waits while a product or uninstaller that this case did not start runs on the
        machine (another user of it demonstrating or testing the installer), so that the
        installer's process check sees only what the case arranged."""
        drive.wait_for("no Zentravo.exe or Zentravo_un_asa.exe of anyone else",
                       lambda: not set(product_processes()) - self.own_product_pids, timeout, poll=0.25)

    # --- what the services saw ------------------------------------------------------------
    def records(self):
        return drive.collector_records(self.collector_port)

    def analytics(self):
        """(clicks, views, tasks) as lists of names, and the task records by name."""
        records = [r for r in self.records() if r.get("type") == "track"]
        for record in records:
            if record.get("event") in ("MvEventClick", "MvEventView", "MvEventTask"):
                self.assertEqual(record["properties"].get("mvc_ab"), "IN", record)

        def names(event, key):
            return [r["properties"].get(key) for r in records if r.get("event") == event]
        tasks = {}
        for r in records:
            if r.get("event") == "MvEventTask":
                tasks.setdefault(r["properties"]["mv_task_name"], []).append(r["properties"])
        return (names("MvEventClick", "mv_name"), names("MvEventView", "mv_name"),
                names("MvEventTask", "mv_task_name"), tasks)

    def clear_download_log(self):
        urllib.request.urlopen(urllib.request.Request(
            "http://127.0.0.1:%d/_clear_log" % self.download_port, data=b"", method="POST"), timeout=5).close()

    def download_requests(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/_log" % self.download_port, timeout=5) as reply:
            return reply.read().decode().splitlines()

    def fail_package_downloads(self):
        """Every request for the demo package's file is answered with 503."""
        drive.set_download_faults(self.download_port, [{"path": "/%s/" % self.demo_md5, "status": 503}])

    # --- what is left on disk -----------------------------------------------------------
    def record(self):
        return drive.read_registry_key(self.config_home)

    def default_folders(self):
        """Where a default installation may go for this state: below the per-user
        application data when the console user is an administrator and the process has full
        rights, else in the programs folder (/opt for root). Which one applies depends on
        the machine's accounts."""
        programs = "/opt" if os.geteuid() == 0 else self.data_home
        return [os.path.join(self.data_home, "morvik", "Zentravo"), os.path.join(programs, "Zentravo")]

    def default_folder(self):
        """The default folder this state installs into: the one the installer made."""
        made = [f for f in self.default_folders() if os.path.isdir(f)]
        self.assertEqual(len(made), 1, "expected one default folder made of %r" % self.default_folders())
        return made[0]

    def assert_no_package_file(self):
        for folder in self.default_folders():
            self.assertFalse(os.path.exists(os.path.join(folder, PACKAGE_FILE)), "the package file is left")

    def package_arguments(self):
        with open(self.package_argv, "rb") as f:
            return [a.decode() for a in f.read().split(b"\0")[:-1]]

    def assert_installed(self, folder, version="2.0.0", uninstaller=True):
        """The demo product in folder, recorded, with the installer's set.ini, and the
        downloaded package gone."""
        self.assertEqual(self.trail.installed_folders()[-1:], [folder])
        for name in ("Zentravo.exe", "uninst.ep"):
            self.assertTrue(os.access(os.path.join(folder, name), os.X_OK), name)
        self.assertFalse(os.path.exists(os.path.join(folder, PACKAGE_FILE)), "the downloaded package is left")
        expected = {"InstallPath": folder}
        if uninstaller:
            expected["UnInstallEp"] = os.path.join(folder, "uninst.ep")
        self.assertEqual(self.record(), expected)
        self.assert_set_ini(folder)

    def assert_set_ini(self, folder):
        install = drive.read_ini(os.path.join(folder, "set.ini")).get("Install", {})
        self.assertEqual(install.get("AppName"), "Zentravo")
        self.assertEqual(install.get("APPStore"), "zentravo-setup")
        self.assertRegex(install.get("DeviceID", ""), r"^[0-9A-F]{8}[0-9A-F]{4}[0-9a-f]{4}[0-9A-F]{16}$")
        analytics_ini = install.get("MVAnalyticsIni", "")
        self.assertTrue(analytics_ini.endswith(os.path.join("MorvikData", "Zentravo", "MVAnalytics.ini")),
                        analytics_ini)
        self.assertRegex(drive.read_ini(analytics_ini).get("Init", {}).get("UpdateTime", ""),
                         r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

    def product_runs(self, folder):
        """The lines of the demo product's run.log (one per start)."""
        try:
            with open(os.path.join(folder, "run.log"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_product_started(self, folder, count=1):
        return drive.wait_for("the product to start in %s" % folder,
                              lambda: len(self.product_runs(folder)) >= count and self.product_runs(folder), 15)

    def start_named_process(self, name, seconds=120):
        """A process that answers to name in the process list (a copy of sleep)."""
        program = os.path.join(self.case_dir, "bin-%s" % name, name)
        os.makedirs(os.path.dirname(program), exist_ok=True)
        shutil.copy2(shutil.which("sleep"), program)
        process = self.case_procs.start(name, [program, str(seconds)])
        self.own_product_pids.add(process.pid)
        return process

    def standin_script(self, role, *commands):
        """Gives the stand-in of role ("package" or "uninstaller") its script, in the runtime
        folder the installer hands on to it; returns the file where it will note its arguments."""
        folder = os.path.join(self.runtime, STANDIN_FOLDER)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "standin-%s.script" % role), "w", encoding="utf-8") as f:
            f.write("\n".join(commands) + "\n")
        argv = os.path.join(folder, "standin-%s.argv" % role)
        if os.path.exists(argv):
            os.remove(argv)
        return argv


def argument_after(arguments, prefix):
    """The value of the one argument that starts with prefix."""
    values = [a[len(prefix):] for a in arguments if a.startswith(prefix)]
    if len(values) != 1:
        raise AssertionError("expected one %s argument in %r" % (prefix, arguments))
    return values[0]


def folder_of_d_switch(arguments):
    """The folder after "/D=": it stands last and takes the rest of the line."""
    at = [i for i, a in enumerate(arguments) if a.startswith("/D=")]
    if len(at) != 1:
        raise AssertionError("expected one /D= argument in %r" % arguments)
    return " ".join(arguments[at[0]:])[len("/D="):]


class InstallTest(WindowCase):
    """Installations started from the welcome and the custom page, and how they end."""

    def test_default_install_then_try_it(self):
        run = self.start()
        # The custom page shows the default folder; back on the welcome page, install there.
        run.wait_page(drive.PAGE_WELCOME, START_TIMEOUT)
        run.click("customeBtn", MAIN, lambda: run.page() == drive.PAGE_CUSTOM, "the custom page")
        shown = run.control("installDirEdit")["text"]
        self.assertIn(shown, self.default_folders())
        run.click("backBtn", MAIN, lambda: run.page() == drive.PAGE_WELCOME, "the welcome page")
        run.install_from_welcome()
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)
        self.assertEqual(run.pages_seen[-3:], [drive.PAGE_WELCOME, drive.PAGE_PROGRESS, drive.PAGE_FINISHED])
        self.assertEqual(run.control("openProduceBtn")["text"], "立即体验")
        # The progress text and the bar show the same whole percent, and never go back.
        self.assertTrue(run.progress_seen)
        percents = []
        for text, value in run.progress_seen:
            self.assertRegex(text, r"^正在安装中:\d+%，请稍候\.\.\.$")
            self.assertEqual(int(text.split(":")[1].split("%")[0]), value, text)
            percents.append(value)
        self.assertEqual(percents, sorted(percents))
        self.assertLessEqual(percents[-1], 100)

        folder = self.trail.installed_folders()[-1]
        self.assertEqual(folder, shown)
        self.assert_installed(folder)
        arguments = self.package_arguments()
        for switch in ("/S", "-console=show", "-dsc=true", "-ssc=true"):
            self.assertIn(switch, arguments)
        self.assertEqual(argument_after(arguments, "-instdir="), folder)
        self.assertEqual(folder_of_d_switch(arguments), folder)
        self.assertEqual(self.product_runs(folder), [], "the product started before the finish button")

        run.click("openProduceBtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertIn("Zentravo 2.0.0", self.wait_product_started(folder)[-1])

        clicks, views, tasks, by_name = self.analytics()
        self.assertEqual(clicks, ["自定义安装", "立即安装", "立即体验"])
        self.assertEqual(views, ["安装中"])
        self.assertEqual(tasks, ["下载器启动", "开始下载大包", "大包下载完毕", "安装成功"])
        self.assertGreaterEqual(by_name["大包下载完毕"][0].get("mv_task_elapsed", -1), 0)

    def test_custom_folder_without_shortcuts(self):
        chosen = os.path.join(self.state, "my apps")
        folder = os.path.join(chosen, "Zentravo")
        run = self.start()
        run.type_folder(chosen)
        self.assertFalse(run.control("backBtn") is None, "the back button shows on the custom page")
        run.tick("createDSCb", False)
        run.tick("createQSCb", False)
        run.click("customeInstallBtn", MAIN, lambda: run.page() != drive.PAGE_CUSTOM, "the custom page to go")
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)

        self.assert_installed(folder)
        arguments = self.package_arguments()
        self.assertIn("-dsc=false", arguments)
        self.assertIn("-ssc=false", arguments)
        self.assertEqual(argument_after(arguments, "-instdir="), folder)
        self.assertEqual(folder_of_d_switch(arguments), folder)
        self.assertFalse(any(os.path.exists(f) for f in self.default_folders()), "the default folder was made")

        # On the finished page the close button ends the installer at once, product not started.
        run.click("closebtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        time.sleep(0.5)
        self.assertEqual(self.product_runs(folder), [])

        clicks, views, tasks, _ = self.analytics()
        self.assertEqual(clicks, ["自定义安装", "自定义安装_立即安装"])
        self.assertEqual(views, ["安装中"])
        self.assertIn("安装成功", tasks)

    def download_fails(self, run):
        """Installs from the welcome page while the package cannot be downloaded; returns the
        network tip's buttons once it shows."""
        self.fail_package_downloads()
        run.install_from_welcome()
        controls = run.wait_dialog(NETWORK_TIP, INSTALL_TIMEOUT)
        self.assertEqual(run.page(), drive.PAGE_PROGRESS)
        self.assertEqual((controls.get("okBtn"), controls.get("cancelBtn")), ("重新安装", "稍后再试"))
        self.assert_no_package_file()
        return controls

    def assert_download_failure_reported(self, by_name):
        reasons = [t.get("mv_reason", "") for t in by_name.get("下载失败原因", [])]
        self.assertTrue(any(r.startswith("1.code=") and "4.缓存读写权限=" in r and "5.服务器连接状态code=" in r
                            for r in reasons), reasons)

    def test_download_failure_then_install_again(self):
        run = self.start()
        self.download_fails(run)
        drive.set_download_faults(self.download_port, [])
        self.clear_download_log()
        run.click("okBtn", NETWORK_TIP, lambda: run.screen.window(NETWORK_TIP) is None, "the network tip to close")
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)
        self.assertTrue(any(line.startswith("GET /%s/" % self.demo_md5) for line in self.download_requests()),
                        "the package was not downloaded again")
        self.assert_installed(self.default_folder())

        run.click("openProduceBtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        clicks, views, tasks, by_name = self.analytics()
        self.assertEqual(clicks, ["立即安装", "立即体验"])
        self.assertEqual(views, ["安装中", "安装中"])
        self.assertEqual(tasks.count("下载器启动"), 1)
        self.assertEqual(tasks.count("开始下载大包"), 2)
        self.assertEqual(tasks[-2:], ["大包下载完毕", "安装成功"])
        self.assert_download_failure_reported(by_name)

    def test_download_failure_try_later(self):
        run = self.start()
        self.download_fails(run)
        run.close_dialog(NETWORK_TIP, "cancelBtn")
        # Without an earlier installation the window stays, on the page the install began on.
        run.wait_page(drive.PAGE_WELCOME)
        time.sleep(1.0)
        self.assertIsNone(run.proc.poll(), "the installer closed after try later")
        self.assertEqual(run.page(), drive.PAGE_WELCOME)
        self.assertEqual(self.record(), {})
        self.assertEqual(run.quit_by_exit_dialog(), 0)

        clicks, views, tasks, by_name = self.analytics()
        self.assertEqual(clicks, ["立即安装"])
        self.assertNotIn("大包下载完毕", tasks)
        self.assertNotIn("安装成功", tasks)
        self.assert_download_failure_reported(by_name)

    def test_install_failure_shows_the_reason_and_the_welcome_page(self):
        cases = [
            # (what, download, stand-in script, text shown, reason reported)
            ("a failure verdict", STANDIN,
             ["out Encode=UTF8", "out Progress=0.4", "sleep 200", "out State=Fail"],
             "安装包安装失败", ":1.code=0；2.msg=安装包安装失败"),
            ("an error text", STANDIN,
             ["out Encode=UTF8", "out Progress=0.4", "out Error=目标磁盘写入失败"],
             "目标磁盘写入失败", ":1.code=1000；2.msg=目标磁盘写入失败"),
            # The file came whole but is no program this system can run: the window says so.
            ("a package that cannot be started", NO_PROGRAM, [], "安装包不是本系统可以运行的程序",
             ":1.code=2；2.msg=安装包不是本系统可以运行的程序"),
        ]
        for number, (what, download, script, text, reason) in enumerate(cases):
            with self.subTest(what):
                self.use_state("state-%d" % number)
                drive.reset_collector(self.collector_port)
                self.standin_script("package", *script)
                run = self.start(download)
                run.install_from_welcome()
                controls = run.wait_dialog(BOX2, INSTALL_TIMEOUT)
                self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")), (text, TIP_CAPTION))
                run.close_dialog(BOX2)
                run.wait_page(drive.PAGE_WELCOME)
                self.assertEqual(self.record(), {})
                self.assert_no_package_file()
                self.assertEqual(run.quit_by_exit_dialog(), 0)

                _clicks, _views, tasks, by_name = self.analytics()
                self.assertNotIn("安装成功", tasks)
                self.assertEqual([t.get("mv_reason", "") for t in by_name.get("安装失败原因", [])], [reason])

    def test_package_message_while_the_installation_goes_on(self):
        message = "安装完成后请重新登录以使用全部功能"
        self.standin_script("package", "out Encode=UTF8", "out Progress=0.2", "out Message=" + message, "sleep 600",
                            "out Progress=0.9", "out State=Success")
        run = self.start(STANDIN)
        run.install_from_welcome()
        controls = run.wait_dialog(BOX1, INSTALL_TIMEOUT)
        self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")), (message, "消息"))
        # The dialog waits for the user; the installation behind it does not.
        run.wait("the finished page behind the message",
                 lambda: run.page() == drive.PAGE_FINISHED and run.screen.window(BOX1), INSTALL_TIMEOUT)
        run.close_dialog(BOX1)
        run.wait_page(drive.PAGE_FINISHED)
        folder = self.default_folder()
        # The stand-in installs no files: the record holds the folder, no uninstaller.
        self.assertEqual(self.record(), {"InstallPath": folder})
        self.assert_set_ini(folder)
        self.assertFalse(os.path.exists(os.path.join(folder, PACKAGE_FILE)))
        run.click("openProduceBtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        _clicks, _views, tasks, _ = self.analytics()
        self.assertEqual(tasks[-1], "安装成功")

    def test_product_started_at_success_when_the_package_asks(self):
        product_folder = os.path.join(self.state, "product")
        os.makedirs(product_folder)
        product = os.path.join(product_folder, "Zentravo.exe")
        with open(product, "w") as f:
            f.write('#!/bin/sh\necho "started in $(pwd)" >>"$(dirname "$0")/run.log"\n')
        os.chmod(product, 0o755)
        self.standin_script("package", "out Encode=UTF8", "out Progress=0.5", "out ExePath=" + product,
                            "out StartupStyle=AutoStartup", "out StartUrl=", "out State=Success")
        run = self.start(STANDIN)
        run.install_from_welcome()
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)
        self.wait_product_started(product_folder)
        # The finish button only closes now: the product is not started a second time.
        run.click("openProduceBtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        time.sleep(0.5)
        self.assertEqual(len(self.product_runs(product_folder)), 1, self.product_runs(product_folder))

    def test_a_desktop_without_a_chinese_font_gets_the_carried_one(self):
        fonts_conf = os.path.join(self.case_dir, "fonts.conf")
        with open(fonts_conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                    "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                    % (LATIN_FONTS, os.path.join(self.case_dir, "fontconfig-cache")))
        folder = os.path.join(self.places["XDG_CACHE_HOME"], "zentravo", "fonts")
        inodes = []
        for attempt in (1, 2):
            run = self.start(env={"FONTCONFIG_FILE": fonts_conf})
            run.wait_page(drive.PAGE_WELCOME, START_TIMEOUT)
            with open(run.log_path, "rb") as f:
                log = f.read().decode("utf-8", "replace")
            self.assertIn("texts drawn with the carried font " + folder + "/", log)
            files = os.listdir(folder)
            self.assertEqual(len(files), 1, files)
            self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
            inodes.append(os.stat(os.path.join(folder, files[0])).st_ino)
            self.assertEqual(run.quit_by_exit_dialog(), 0, "attempt %d" % attempt)
        self.assertEqual(inodes[0], inodes[1], "the second run writes the font again")


class EarlierInstallationTest(WindowCase):
    """A recorded installation: the update dialog's three answers, a running product, a
    removal that fails."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.old_package = build_package.build_package(os.path.join(cls.root, "old"), version="1.0.0", pad_bytes=0)

    def install_earlier_version(self, uninstaller_script=None):
        """Installs version 1.0.0 with its own package, as an earlier run of the installer
        did, and records it; with uninstaller_script, its uninstaller is the scripted
        stand-in instead. Returns the folder."""
        folder = os.path.join(self.state, "programs", "Zentravo")
        copy = os.path.join(self.state, "old-download", PACKAGE_FILE)
        os.makedirs(os.path.dirname(copy))
        shutil.copy2(self.old_package, copy)
        drive.write_demo_settings(self.config_home, trail=self.trail.path, pace="0")
        environment = drive.apply_environment(os.environ, self.places)
        subprocess.run([copy, "/S", "-console=show", "-dsc=true", "-ssc=true", "-instdir=" + folder, "/D=" + folder],
                       env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=True)
        self.trail = drive.Trail(self.trail.path)  # from here on, only what the installer causes
        uninstaller = os.path.join(folder, "uninst.ep")
        self.uninstaller_argv = None
        if uninstaller_script:
            shutil.copy2(STANDIN_UNINSTALLER, uninstaller)
            self.uninstaller_argv = self.standin_script("uninstaller", *uninstaller_script)
        drive.write_registry_key(self.config_home, {"InstallPath": folder, "UnInstallEp": uninstaller})
        return folder

    def start_with_update_dialog(self, env=None):
        run = self.start(env=env)
        controls = run.wait_dialog(UPDATE_TIP, START_TIMEOUT)
        self.wait_until_no_foreign_product()
        self.assertEqual((controls.get("okBtn"), controls.get("cancelBtn")), ("安装最新版本", "打开软件"))
        return run

    def test_install_the_latest_version_removes_the_old_one_first(self):
        folder = self.install_earlier_version()
        run = self.start_with_update_dialog()
        run.click("okBtn", UPDATE_TIP, lambda: run.screen.window(UPDATE_TIP) is None, "the update dialog to close")
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)

        events = [line.split(" ", 2)[2] for line in self.trail.lines()]
        self.assertEqual(events, ["uninstaller removed Zentravo from " + folder,
                                  "package installed Zentravo 2.0.0 into " + folder], self.trail.lines())
        # The old uninstaller ran as a copy in the installer's work folder, removed after its verdict.
        self.assertFalse(os.path.exists(os.path.join(self.places["TMPDIR"], WORK_FOLDER, "Zentravo_un_asa.exe")))
        self.assert_installed(folder)
        self.assertEqual(argument_after(self.package_arguments(), "-instdir="), folder)

        run.click("openProduceBtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertIn("Zentravo 2.0.0", self.wait_product_started(folder)[-1])
        clicks, views, tasks, _ = self.analytics()
        self.assertEqual(clicks, ["立即体验"])
        self.assertEqual(views, ["安装中"])
        self.assertEqual(tasks, ["下载器启动", "开始下载大包", "大包下载完毕", "安装成功"])

    def test_open_the_software_starts_the_recorded_product(self):
        folder = self.install_earlier_version()
        run = self.start_with_update_dialog()
        run.click("cancelBtn", UPDATE_TIP, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertIn("Zentravo 1.0.0", self.wait_product_started(folder)[-1])
        self.assertEqual(self.download_requests(), [])
        # Started in its own folder, and nothing else happened to the installation.
        drive.wait_for("the product's note", lambda: self.trail.lines(), 10)
        self.assertEqual([line.split(" ", 2)[2] for line in self.trail.lines()], ["product started in " + folder])
        self.assertEqual(self.analytics()[:3], ([], [], []))

    def test_close_button_of_the_update_dialog_quits(self):
        folder = self.install_earlier_version()
        run = self.start_with_update_dialog()
        run.click("closebtn", UPDATE_TIP, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        time.sleep(0.5)
        self.assertEqual(self.product_runs(folder), [])
        self.assertEqual(self.download_requests(), [])
        self.assertEqual(self.trail.lines(), [])
        self.assertTrue(os.path.isfile(os.path.join(folder, "Zentravo.exe")))

    def test_try_later_after_a_failed_download_quits(self):
        folder = self.install_earlier_version()
        drive.set_download_faults(self.download_port, [{"path": "/%s/" % self.demo_md5, "status": 503}])
        run = self.start_with_update_dialog()
        run.click("okBtn", UPDATE_TIP, lambda: run.screen.window(UPDATE_TIP) is None, "the update dialog to close")
        run.wait_dialog(NETWORK_TIP, INSTALL_TIMEOUT)
        # With an installation recorded, trying later ends the installer.
        run.click("cancelBtn", NETWORK_TIP, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual([line.split(" ", 2)[2] for line in self.trail.lines()],
                         ["uninstaller removed Zentravo from " + folder])
        self.assertFalse(os.path.exists(os.path.join(folder, PACKAGE_FILE)))
        _clicks, views, tasks, _ = self.analytics()
        self.assertEqual(views, ["安装中"])
        self.assertIn("下载失败原因", tasks)
        self.assertNotIn("安装成功", tasks)

    def test_running_product_ends_the_installer_at_start(self):
        folder = self.install_earlier_version()
        self.start_named_process("Zentravo.exe")
        run = self.start()
        controls = run.wait_dialog(BOX1, START_TIMEOUT)
        self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")), (RUNNING_TEXT, TIP_CAPTION))
        run.click("closebtn", BOX1, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(self.download_requests(), [])
        self.assertEqual(self.trail.lines(), [])
        self.assertEqual(self.record(), {"InstallPath": folder, "UnInstallEp": os.path.join(folder, "uninst.ep")})

    def test_failed_removal_ends_the_installer(self):
        folder = self.install_earlier_version(["out Encode=UTF8", "out Progress=0.5", "out State=Fail"])
        run = self.start_with_update_dialog()
        run.click("okBtn", UPDATE_TIP, lambda: run.screen.window(UPDATE_TIP) is None, "the update dialog to close")
        controls = run.wait_dialog(BOX1, INSTALL_TIMEOUT)
        # The uninstaller's verdict, not "running": nothing of Zentravo runs.
        self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")), ("安装包卸载失败", TIP_CAPTION))
        with open(self.uninstaller_argv, "rb") as f:
            arguments = [a.decode() for a in f.read().split(b"\0")[:-1]]
        self.assertEqual(os.path.basename(arguments[0]), "Zentravo_un_asa.exe")
        self.assertEqual(" ".join(arguments[arguments.index("/S"):])[-len("_?=" + folder):], "_?=" + folder)
        run.click("closebtn", BOX1, lambda: run.proc.poll() is not None, "the installer to close")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(self.download_requests(), [])
        self.assertTrue(os.path.isfile(os.path.join(folder, "Zentravo.exe")))


def private_tmpfs_wrapper(mount_point, size="64m"):
    """A command prefix that runs a program in its own mount namespace with a small tmpfs on
    mount_point, or None when this system does not allow it."""
    if not shutil.which("unshare"):
        return None
    mount = ["sh", "-c", 'mount -t tmpfs -o size=%s zentravo-e2e "$0" && exec "$@"' % size, mount_point]
    # Root has its own mount namespace for the asking; another user may get one inside a
    # user namespace of its own, where the installer sees itself as root.
    for namespaces in (["--mount"], ["--user", "--map-root-user", "--mount"]):
        prefix = ["unshare"] + namespaces + ["--propagation", "private"] + mount
        try:
            probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if probe.returncode == 0:
            return prefix
    return None


class ChecksBeforeInstallingTest(WindowCase):
    """What stops an installation before it begins, and closing the window."""

    def test_running_product_or_uninstaller_refuses_to_install(self):
        cases = [
            # (process name, the installer closes after the dialog)
            ("Zentravo.exe", True),
            ("Zentravo_un_asa.exe", False),
        ]
        for number, (name, closes) in enumerate(cases):
            with self.subTest(name):
                self.use_state("state-%d" % number)
                drive.reset_collector(self.collector_port)
                process = self.start_named_process(name)
                try:
                    run = self.start()
                    run.install_from_welcome()
                    controls = run.wait_dialog(BOX1)
                    self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")),
                                     (RUNNING_TEXT, TIP_CAPTION))
                    run.close_dialog(BOX1)
                    if closes:
                        self.assertEqual(run.wait_exit(), 0)
                    else:
                        run.wait_page(drive.PAGE_WELCOME)
                        time.sleep(0.5)
                        run.alive()
                        self.assertEqual(run.quit_by_exit_dialog(), 0)
                finally:
                    drive.Processes.stop(process)
                self.assertEqual(self.download_requests(), [])
                self.assertFalse(any(os.path.exists(f) for f in self.default_folders()))
                clicks, views, _tasks, _ = self.analytics()
                self.assertEqual((clicks, views), (["立即安装"], []))

    def test_folder_checks_keep_the_custom_page(self):
        blocker = os.path.join(self.case_dir, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        small_disk = os.path.join(self.case_dir, "small-disk")
        os.makedirs(small_disk)
        cases = [
            # (what, folder typed, text of the dialog, command prefix)
            ("a folder below a regular file", os.path.join(blocker, "apps"), "无效路径", []),
            ("a disk with less than 1 GiB free", os.path.join(small_disk, "apps"),
             "当前磁盘剩余空间低于1GB，请修改安装路径", private_tmpfs_wrapper(small_disk)),
        ]
        for number, (what, folder, text, wrapper) in enumerate(cases):
            with self.subTest(what):
                if wrapper is None:
                    self.skipTest("no private mount namespace with a small tmpfs on this system")
                self.use_state("state-%d" % number)
                drive.reset_collector(self.collector_port)
                run = self.start(wrapper=wrapper)
                run.type_folder(folder)
                run.click("customeInstallBtn", MAIN, lambda: run.dialog_open(), "a dialog")
                controls = run.wait_dialog(BOX2)
                self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")), (text, TIP_CAPTION))
                run.close_dialog(BOX2)
                run.wait_page(drive.PAGE_CUSTOM)
                self.assertTrue(run.control("customeInstallBtn")["enabled"])
                self.assertEqual(run.control("installDirEdit")["text"], folder)
                self.assertEqual(run.quit_by_exit_dialog(), 0)
                self.assertEqual(self.download_requests(), [])
                # The small disk was the installer's own: its folder was made there, unseen here.
                self.assertEqual(os.listdir(small_disk), [])
                clicks, views, _tasks, _ = self.analytics()
                self.assertEqual((clicks, views), (["自定义安装", "自定义安装_立即安装"], []))

    def test_network_check(self):
        if not os.access(FAKE_NM, os.X_OK) or not shutil.which("dbus-daemon"):
            self.skipTest("the NetworkManager stand-in or dbus-daemon is missing")
        address = drive.start_dbus_daemon(self.case_procs, os.path.join(self.case_dir, "bus"))
        bus = {"DBUS_SYSTEM_BUS_ADDRESS": address}
        cases = [
            # (what, NetworkManager's connectivity, installs)
            ("no connectivity", 1, False),
            ("full connectivity", 4, True),
        ]
        for number, (what, connectivity, installs) in enumerate(cases):
            with self.subTest(what):
                self.use_state("state-%d" % number)
                self.clear_download_log()
                manager = drive.start_ready_program(self.case_procs, "network manager", [FAKE_NM, str(connectivity)],
                                                    env=dict(os.environ, **bus))
                try:
                    run = self.start(ini={"IsCheckNet": "true"}, env=bus)
                    run.install_from_welcome()
                    if installs:
                        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)
                        self.assert_installed(self.default_folder())
                        run.click("closebtn", MAIN, lambda: run.proc.poll() is not None, "the installer to close")
                    else:
                        controls = run.wait_dialog(BOX2)
                        self.assertEqual((controls.get("textLbl"), controls.get("captionLbl")),
                                         ("当前网络环境较差，请在网络通畅时进行安装", TIP_CAPTION))
                        run.close_dialog(BOX2)
                        run.wait_page(drive.PAGE_WELCOME)
                        self.assertEqual(self.download_requests(), [])
                        self.assertEqual(self.record(), {})
                        run.quit_by_exit_dialog()
                    self.assertEqual(run.wait_exit(), 0)
                finally:
                    drive.Processes.stop(manager)

    def test_exit_dialog_on_the_welcome_and_custom_pages(self):
        run = self.start()
        run.wait_page(drive.PAGE_WELCOME, START_TIMEOUT)
        if not self.display.wayland:  # no client makes key strokes on Wayland
            run.screen.key("Escape")
        cases = [
            # (page, the button that answers the exit dialog; the window stays)
            (drive.PAGE_WELCOME, "cancelBtn"),
            (drive.PAGE_CUSTOM, "closebtn"),
        ]
        for page, answer in cases:
            if page == drive.PAGE_CUSTOM:
                run.click("customeBtn", MAIN, lambda: run.page() == drive.PAGE_CUSTOM, "the custom page")
            run.click("closebtn", MAIN, lambda: run.screen.window(EXIT_TIP), "the exit dialog")
            controls = run.wait_dialog(EXIT_TIP)
            self.assertEqual((controls.get("okBtn"), controls.get("cancelBtn")), ("是", "否"))
            run.close_dialog(EXIT_TIP, answer)
            run.wait_page(page)
            time.sleep(0.5)
            run.alive()
        self.assertEqual(run.quit_by_exit_dialog(), 0)
        self.assertEqual(self.download_requests(), [])
        self.assertEqual(self.analytics()[0], ["自定义安装"])

    def test_no_closing_while_installing(self):
        self.x11_only("key strokes, and a window manager's close request sent by another client")
        # A slow download keeps the progress page up while the window is asked to close.
        drive.set_download_faults(self.download_port, [
            {"path": "/%s/" % self.demo_md5, "method": "GET", "throttle": 192 * 1024}])
        run = self.start()
        run.install_from_welcome()
        run.wait_page(drive.PAGE_PROGRESS)
        self.assertIsNone(run.control("closebtn"), "the close button shows while installing")
        progress = run.control("progressLb")
        run.screen.click_at(*drive.center(progress["rect"]))  # the pointer over the window, which has the focus
        run.screen.key("Escape")
        run.screen.key("alt+F4")
        run.screen.request_close(MAIN)
        time.sleep(1.0)
        run.alive()
        self.assertEqual(run.page(), drive.PAGE_PROGRESS, "the download ended before the window was tried")
        run.wait_page(drive.PAGE_FINISHED, INSTALL_TIMEOUT)
        self.assert_installed(self.default_folder())
        # The same request closes the window once the installation is over.
        run.screen.request_close(MAIN)
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(self.product_runs(self.default_folder()), [])


if __name__ == "__main__":
    unittest.main()
