"""Starting the pieces around the Zentravo installer and driving its window.

Used by the demonstration (demo.py) and by end-to-end tests, which import it:

    sys.path.insert(0, "<repo>/tools/demo")
    import drive

    with drive.Processes() as procs:
        display = drive.start_xvfb(procs)
        port = drive.start_download_service(procs, www, aliases={"/software/247": name})
        ...
        screen = drive.Screen(display, dump_path)
        screen.wait_for("the welcome page", lambda: screen.page() == 0, timeout=30)
        screen.click("defaultInstallBtn")

The window is seen through its automation view: with ZENTRAVO_UI_DUMP=<file> the installer
keeps rewriting that file (atomically) with one JSON document,
{"windows": [{"layout", "title", "rect": [x, y, w, h], "modal", "controls": [{"name",
"class", "text", "rect", "visible", "enabled", "selected", "value", "page"}]}]}, windows in
creation order with the topmost modal one last, rectangles in screen pixels. Clicks are
real pointer events made with xdotool on the middle of a control's rectangle.

The display is an X server (Xvfb) or, with start_display under ZENTRAVO_TEST_DISPLAY=wayland,
a headless Wayland compositor (weston). A compositor tells no client where its windows are,
so there a window's view says "coordinates": "window" and its rectangles are relative to the
window's own surface; and no client may make input for another, so there programs are driven
through their accessibility (AT-SPI) instead of xdotool.

Every wait is bounded and ends in DriveError with a message that says what did not happen.
"""
import hashlib
import json
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(REPO, "tests", "fixtures")
DOWNLOAD_SERVICE = os.path.join(FIXTURES, "download_service.py")
COLLECTOR = os.path.join(FIXTURES, "collector.py")

# Layouts of the installer's windows; the automation view may spell them in either case.
MAIN_LAYOUT = "mainWnd.xml"
UPDATE_LAYOUT = "InstalledPathTipWnd.xml"
# Dialogs that mean the installation did not go through.
FAILURE_LAYOUTS = ("MessageBox1Wnd.xml", "MessageBox2Wnd.xml", "NetworkTipWnd.xml", "exitTipWnd.xml")
# Pages of the main window's tab layout mainTabLt.
PAGE_WELCOME, PAGE_CUSTOM, PAGE_PROGRESS, PAGE_FINISHED = 0, 1, 2, 3


class DriveError(Exception):
    """A step that did not happen; the message says which and, where known, why."""


# --- processes -----------------------------------------------------------------------------

class Processes:
    """The processes a run starts, each in its own session, all stopped by stop_all().

    Use it as a context manager, or call stop_all() in a finally block: also on failure,
    Ctrl+C (KeyboardInterrupt) or SIGTERM/SIGHUP (see install_signal_handlers) every process
    started here is ended, together with whatever it started in its session.
    """

    def __init__(self):
        self._started = []  # (name, Popen), in start order
        self._lock = threading.Lock()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop_all()
        return False

    def start(self, name, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs["start_new_session"] = True
        try:
            proc = subprocess.Popen(argv, **kwargs)
        except OSError as error:
            raise DriveError("cannot start %s (%s): %s" % (name, argv[0], error)) from error
        with self._lock:
            self._started.append((name, proc))
        return proc

    def running(self):
        with self._lock:
            return [(name, proc) for name, proc in self._started if proc.poll() is None]

    @staticmethod
    def stop(proc, timeout=5.0):
        """SIGTERM to the process's session, then SIGKILL when it has not ended in time."""
        if proc.poll() is None:
            _signal_group(proc, signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                _signal_group(proc, signal.SIGKILL)
                proc.wait(timeout)
        # Helpers the process left behind in its session (a package it was running).
        _signal_group(proc, signal.SIGKILL)
        return proc.returncode

    def stop_all(self, timeout=5.0):
        with self._lock:
            started = list(reversed(self._started))
            self._started.clear()
        for _name, proc in started:
            try:
                self.stop(proc, timeout)
            except (OSError, subprocess.TimeoutExpired):
                pass
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)  # the session leader's group: the process and its children
    except (ProcessLookupError, PermissionError):
        pass


def install_signal_handlers():
    """SIGTERM and SIGHUP end the program through SystemExit, so finally blocks still run
    and stop what was started (Ctrl+C does the same through KeyboardInterrupt)."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave)


def _read_line(stream, timeout):
    """One line from a pipe within timeout seconds; None when none came."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 1)
        if not chunk:
            return data.decode(errors="replace") or None
        data += chunk
    return data.decode(errors="replace").rstrip("\n")


def _start_with_port(procs, name, argv, timeout, stderr=None):
    """Starts a fixture that prints "PORT <n>" once it listens; returns (process, port)."""
    proc = procs.start(name, argv, stdout=subprocess.PIPE, stderr=stderr)
    line = _read_line(proc.stdout, timeout)
    if not line or not line.startswith("PORT "):
        Processes.stop(proc)
        raise DriveError("%s did not report its port within %gs (got %r)" % (name, timeout, line))
    # Nothing more is expected on standard output; keep the pipe drained all the same.
    threading.Thread(target=_drain, args=(proc.stdout,), daemon=True).start()
    return proc, int(line.split()[1])


def _drain(stream):
    try:
        while stream.read(65536):
            pass
    except (OSError, ValueError):
        pass


# --- services --------------------------------------------------------------------------------

def start_download_service(procs, root, aliases=None, print_requests=False, timeout=15.0, stderr=None, tls=None,
                           plain_too=False):
    """The download service on 127.0.0.1 serving the files of root; each alias path answers
    302 to /<md5 of the file>/<file name>. With tls, a (certificate file, key file) pair, it
    speaks HTTPS only, or with plain_too HTTPS and plain HTTP on the same port. Returns its
    port."""
    argv = [sys.executable, DOWNLOAD_SERVICE, "--root", root]
    if tls:
        argv += ["--cert", tls[0], "--key", tls[1]]
        if plain_too:
            argv.append("--plain-too")
    for path, name in (aliases or {}).items():
        argv += ["--alias", "%s=%s" % (path, name)]
    if print_requests:
        argv.append("--print")
    return _start_with_port(procs, "download service", argv, timeout, stderr)[1]


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and its key, made in folder: (certificate
    file, key file). A program given the certificate file as its trust store
    (SSL_CERT_FILE) trusts a service that uses them."""
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "service.crt"), os.path.join(folder, "service.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def start_secure_download_service(procs, root, certificate_folder, aliases=None, **kwargs):
    """The download service as the installer meets the product's own: over https, with a
    certificate made in certificate_folder. The same port answers plain http too, for the
    tests' control requests and for plain-http addresses. Returns (port, certificate file);
    run the installer with SSL_CERT_FILE set to that file."""
    tls = make_certificate(certificate_folder)
    return start_download_service(procs, root, aliases, tls=tls, plain_too=True, **kwargs), tls[0]


def start_collector(procs, print_records=False, timeout=15.0, stderr=None):
    """The analytics collector on 127.0.0.1; with print_records each record is printed on
    its standard error as it arrives. Returns its port."""
    argv = [sys.executable, COLLECTOR]
    if print_records:
        argv.append("--print")
    return _start_with_port(procs, "collector", argv, timeout, stderr)[1]


def collector_stats(port, timeout=5.0):
    """The collector's counters: {"posts": n, "accepted": n, "rejected": n, "errors": n}."""
    with urllib.request.urlopen("http://127.0.0.1:%d/_stats" % port, timeout=timeout) as reply:
        text = reply.read().decode()
    return {key: int(value) for key, value in (line.split() for line in text.splitlines() if line.strip())}


def collector_records(port, timeout=5.0):
    """The records the collector accepted, decoded, in arrival order."""
    with urllib.request.urlopen("http://127.0.0.1:%d/_records" % port, timeout=timeout) as reply:
        return [json.loads(line) for line in reply.read().decode("utf-8").splitlines() if line]


def _post(url, body, timeout):
    request = urllib.request.Request(url, data=body, method="POST")
    urllib.request.urlopen(request, timeout=timeout).close()


def reset_collector(port, timeout=5.0):
    """Makes the collector forget every record and answer 200 again."""
    _post("http://127.0.0.1:%d/_reset" % port, b"", timeout)


def set_download_faults(port, rules, timeout=5.0):
    """Replaces the download service's fault rules (a list of rule dicts, see its docstring);
    an empty list serves everything plainly again."""
    _post("http://127.0.0.1:%d/_faults" % port, json.dumps(rules).encode(), timeout)


def start_dbus_daemon(procs, folder, timeout=15.0):
    """A private D-Bus daemon on a socket in folder, open to everyone on it (a stand-in for
    the system bus); returns its address for DBUS_SYSTEM_BUS_ADDRESS."""
    if not shutil.which("dbus-daemon"):
        raise DriveError("dbus-daemon is not installed (apt-get install dbus)")
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig><type>custom</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>"
                '<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>'
                '<allow receive_sender="*"/></policy></busconfig>\n' % os.path.join(folder, "bus"))
    proc = procs.start("dbus-daemon", ["dbus-daemon", "--nofork", "--print-address", "--config-file=" + config],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = _read_line(proc.stdout, timeout)
    if not address:
        Processes.stop(proc)
        raise DriveError("dbus-daemon did not print its address within %gs" % timeout)
    threading.Thread(target=_drain, args=(proc.stdout,), daemon=True).start()
    return address.strip()


AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def start_accessibility_bus(procs, display, folder, timeout=15.0):
    """A private session bus and, on it, the accessibility bus that screen readers and
    toolkits meet on (at-spi-bus-launcher, which starts its own bus daemon; the registry
    daemon is started on that bus when first asked for). Returns the environment changes for
    programs that should use them: the session bus's address, and the toolkit's
    accessibility bridge switched on."""
    for program in ("dbus-daemon", "dbus-send", AT_SPI_BUS_LAUNCHER):
        if not shutil.which(program):
            raise DriveError("%s is not installed (apt-get install dbus-daemon dbus-bin at-spi2-core)" % program)
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "session.conf")
    with open(config, "w", encoding="utf-8") as f:
        # No service activation: nothing of the desktop starts behind the test's back.
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % folder)
    bus = procs.start("session bus", ["dbus-daemon", "--nofork", "--print-address", "--config-file=" + config],
                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = _read_line(bus.stdout, timeout)
    if not address:
        Processes.stop(bus)
        raise DriveError("the session bus did not print its address within %gs" % timeout)
    threading.Thread(target=_drain, args=(bus.stdout,), daemon=True).start()
    changes = {"DBUS_SESSION_BUS_ADDRESS": address.strip(), "GSETTINGS_BACKEND": "memory",
               "NO_AT_BRIDGE": None, "AT_SPI_BUS_ADDRESS": None}
    changes.update(server_environment(display))
    env = apply_environment(os.environ, changes)
    procs.start("accessibility bus", [AT_SPI_BUS_LAUNCHER, "--launch-immediately", "--a11y=1"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def serving():
        asked = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True, timeout=5)
        return asked.returncode == 0 and "unix:" in asked.stdout
    wait_for("the accessibility bus", serving, timeout, poll=0.05)
    return changes


def start_ready_program(procs, name, argv, env=None, timeout=15.0):
    """Starts a program that prints "ready" on standard output once it serves (the
    NetworkManager stand-in); returns the process."""
    proc = procs.start(name, argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = _read_line(proc.stdout, timeout)
    if line != "ready":
        Processes.stop(proc)
        raise DriveError("%s did not get ready within %gs (got %r)" % (name, timeout, line))
    threading.Thread(target=_drain, args=(proc.stdout,), daemon=True).start()
    return proc


def file_md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# --- display -------------------------------------------------------------------------------

class Display(str):
    """A private display server's name, with which kind of server it is: ":N" for an X
    server; for a Wayland compositor the name of its socket in its private runtime folder."""

    def __new__(cls, name, server="x11", runtime_dir=None):
        display = super().__new__(cls, name)
        display.server = server
        display.runtime_dir = runtime_dir
        return display

    @property
    def wayland(self):
        return self.server == "wayland"


def wanted_display_server():
    """The display server tests run on: "wayland" when ZENTRAVO_TEST_DISPLAY says so, else "x11"."""
    return "wayland" if os.environ.get("ZENTRAVO_TEST_DISPLAY") == "wayland" else "x11"


def start_display(procs, folder, server=None, timeout=15.0):
    """A private display server of the kind asked for (by default wanted_display_server());
    folder holds what the server keeps (the compositor's runtime folder)."""
    if (server or wanted_display_server()) == "wayland":
        return start_weston(procs, folder, timeout=timeout)
    return start_xvfb(procs, timeout=timeout)


def start_weston(procs, folder, size=(1024, 768), timeout=15.0):
    """A headless Wayland compositor (weston) on a socket of its own in a private runtime
    folder (mode 0700, as clients demand) under folder; returns its Display. Its log is
    weston.log in that folder."""
    if not shutil.which("weston"):
        raise DriveError("weston is not installed (apt-get install weston)")
    runtime = os.path.join(os.path.abspath(folder), "wayland-runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    name = "zentravo-%d" % os.getpid()
    env = apply_environment(os.environ, {"XDG_RUNTIME_DIR": runtime, "DISPLAY": None, "WAYLAND_DISPLAY": None})
    with open(os.path.join(runtime, "weston.log"), "wb") as log:
        proc = procs.start("weston", ["weston", "--backend=headless-backend.so", "--socket=" + name, "--no-config",
                                      "--idle-time=0", "--width=%d" % size[0], "--height=%d" % size[1]],
                           env=env, stdout=log, stderr=subprocess.STDOUT)
    socket_path = os.path.join(runtime, name)

    def listening():
        if proc.poll() is not None:
            raise DriveError("weston ended with exit code %d (see %s)" % (proc.returncode,
                                                                         os.path.join(runtime, "weston.log")))
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(socket_path)
            return True
        except OSError:
            return False
        finally:
            probe.close()
    try:
        wait_for("weston to listen on %s" % socket_path, listening, timeout, poll=0.05)
    except DriveError:
        Processes.stop(proc)
        raise
    return Display(name, "wayland", runtime)


def start_xvfb(procs, size="1024x768x24", timeout=15.0):
    """A private X server on the first free display number; returns its name (":N")."""
    if not shutil.which("Xvfb"):
        raise DriveError("Xvfb is not installed (apt-get install xvfb)")
    read_end, write_end = os.pipe()
    try:
        proc = procs.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                    "-nolisten", "tcp", "-noreset"],
                           pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb", buffering=0) as reader:
        line = _read_line(reader, timeout)
    if not line or not line.strip().isdigit():
        Processes.stop(proc)
        raise DriveError("Xvfb did not report a display within %gs" % timeout)
    return Display(":" + line.strip())


def server_environment(display):
    """Environment changes that point a program at this display server alone (GDK's backend
    too, so that GTK never falls back to another)."""
    if getattr(display, "wayland", False):
        return {"WAYLAND_DISPLAY": str(display), "XDG_RUNTIME_DIR": display.runtime_dir, "GDK_BACKEND": "wayland",
                "DISPLAY": None}
    return {"DISPLAY": str(display), "GDK_BACKEND": "x11", "WAYLAND_DISPLAY": None}


def display_environment(display):
    """Environment changes for a program shown on a private display server: that server only,
    and no talking to the desktop's session services (accessibility bus, settings, input
    methods)."""
    changes = server_environment(display)
    changes.update({"NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory", "GTK_IM_MODULE": "gtk-im-context-simple",
                    "DBUS_SESSION_BUS_ADDRESS": None})
    return changes


def apply_environment(base, changes):
    """A copy of base with changes applied; a value of None removes the variable."""
    env = dict(base)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def wait_for(what, condition, timeout, poll=0.1, check=None):
    """Calls condition() until it returns something true and returns that. check(), when
    given, runs before every try and may raise to stop waiting early (a process that
    ended, a failure dialog). Raises DriveError after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        if check:
            check()
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DriveError("timed out after %gs waiting for %s" % (timeout, what))
        time.sleep(poll)


def center(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def same_layout(a, b):
    return (a or "").lower() == (b or "").lower()


class AccessibleInput:
    """Acting on one program through its accessibility (AT-SPI), for a display server that
    takes input from no client (Wayland): a click is the control's action ("press" or
    "toggle", what a screen reader's activate command does), typing sets an edit box's text.
    Needs the accessibility bus in this process's environment (start_accessibility_bus) and
    Python's GObject bindings with Atspi."""

    def __init__(self, pid):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # pylint: disable=import-outside-toplevel
        self.atspi = Atspi
        self.pid = pid

    def _children(self, accessible):
        return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]

    def _showing(self, accessible):
        return accessible.get_state_set().contains(self.atspi.StateType.SHOWING)

    def _find(self, root, name):
        if root.get_accessible_id() == name:
            return root
        for child in self._children(root):
            found = self._find(child, name)
            if found:
                return found
        return None

    def _pump(self):
        """Handles the signals that arrived. libatspi handles them otherwise inside the next
        blocking call, where a handler that needs the program again deadlocks the client."""
        from gi.repository import GLib  # pylint: disable=import-outside-toplevel
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def find(self, name, dialog):
        """The showing control of that name in the program's dialog (or main frame); None
        when there is none."""
        self._pump()
        for app in self._children(self.atspi.get_desktop(0)):
            try:
                if app.get_process_id() != self.pid:
                    continue
                # Read afresh, not what the cache kept from an earlier look (states and
                # children change with the page). The cache stays on: with it off, a state
                # change arriving during a call is handled by asking the program again, inside
                # that call, which never returns.
                app.clear_cache()
                for window in reversed(self._children(app)):
                    if self._showing(window) and (window.get_role_name() == "dialog") == dialog:
                        found = self._find(window, name)
                        if found and self._showing(found):
                            return found
            except Exception:  # noqa: BLE001 - a window or program gone meanwhile (GLib.Error)
                continue
        return None

    def press(self, name, dialog):
        control = wait_for("%s on the accessibility bus" % name, lambda: self.find(name, dialog), 10.0)
        if not self.atspi.Action.do_action(control, 0):
            raise DriveError("the action of %s was refused" % name)

    def set_text(self, name, text):
        control = wait_for("%s on the accessibility bus" % name, lambda: self.find(name, False), 10.0)
        if not self.atspi.EditableText.set_text_contents(control, text):
            raise DriveError("the text of %s could not be set" % name)


class Screen:
    """One display and the automation view of the program shown on it. On a Wayland display,
    pass the program's process id: it is driven through its accessibility (AccessibleInput)."""

    def __init__(self, display, dump_path, pid=None):
        self.display = display
        self.dump_path = dump_path
        self.accessible = AccessibleInput(pid) if getattr(display, "wayland", False) and pid else None

    # reading the view
    def read(self):
        """The current view, or None while there is none (not written yet, no window)."""
        try:
            with open(self.dump_path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def windows(self, view=None):
        view = view if view is not None else self.read()
        return (view or {}).get("windows") or []

    def window(self, layout, view=None):
        """The topmost window made from layout (compared ignoring case), or None."""
        for window in reversed(self.windows(view)):
            if same_layout(window.get("layout"), layout):
                return window
        return None

    def control(self, name, layout=None, view=None):
        """The named control, searched from the topmost window down (only in layout's
        window when given); None when it is not on screen."""
        for window in reversed(self.windows(view)):
            if layout and not same_layout(window.get("layout"), layout):
                continue
            for control in window.get("controls") or []:
                if control.get("name") == name:
                    return control
        return None

    def page(self, view=None):
        """The page the main window's tab layout shows, or None."""
        tab = self.control("mainTabLt", MAIN_LAYOUT, view)
        return tab.get("page") if tab else None

    def failure_dialog(self, view=None):
        """The first open dialog that means failure, or None."""
        for window in self.windows(view):
            if any(same_layout(window.get("layout"), layout) for layout in FAILURE_LAYOUTS):
                return window
        return None

    @staticmethod
    def texts(window):
        """The non-empty texts of a window's controls, in view order."""
        return [c["text"] for c in window.get("controls") or [] if c.get("text")]

    # acting on the display
    def _run(self, argv, what, timeout=15.0):
        env = apply_environment(os.environ, {"DISPLAY": self.display})
        try:
            result = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise DriveError("%s failed: %s" % (what, error)) from error
        if result.returncode != 0:
            raise DriveError("%s failed (exit %d): %s" % (what, result.returncode, result.stderr.strip()))

    def click_at(self, x, y):
        self._run(["xdotool", "mousemove", str(x), str(y), "click", "1"], "xdotool click at %d,%d" % (x, y))

    def click(self, name, layout=None, timeout=10.0, settle=0.3, check=None):
        """Waits until the named control is on screen and enabled, lets the window settle
        (a just mapped window may not take input yet), and clicks its middle. Returns the
        control as it was clicked."""
        def ready():
            control = self.control(name, layout)
            return control if control and control.get("enabled", True) else None
        wait_for("%s to be clickable" % name, ready, timeout, check=check)
        time.sleep(settle)
        control = wait_for("%s to be clickable" % name, ready, timeout, check=check)
        if self.accessible:
            layout = layout or next((w.get("layout") for w in reversed(self.windows())
                                     if any(c.get("name") == name for c in w.get("controls") or [])), MAIN_LAYOUT)
            self.accessible.press(name, dialog=not same_layout(layout, MAIN_LAYOUT))
        else:
            self.click_at(*center(control["rect"]))
        return control

    def enter_text(self, name, text, check=None):
        """Replaces the text of the named edit box of the main window: a click into it,
        Ctrl+A and the text typed; on Wayland its editable text set through AT-SPI."""
        if self.accessible:
            self.accessible.set_text(name, text)
            return
        self.click(name, MAIN_LAYOUT, check=check)
        self.key("ctrl+a")
        self.type_text(text)

    def key(self, *keys):
        """Key strokes (xdotool names: "ctrl+a", "Escape", "alt+F4") to the focused window."""
        self._run(["xdotool", "key", "--clearmodifiers"] + list(keys), "xdotool key %s" % " ".join(keys))

    def type_text(self, text):
        """Types text into the focused control as key strokes."""
        self._run(["xdotool", "type", "--delay", "20", "--", text], "xdotool type %r" % text, timeout=60.0)

    def x_windows(self, title):
        """The X windows shown with this title, as [(id, (x, y, w, h))]."""
        env = apply_environment(os.environ, {"DISPLAY": self.display})
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               env=env, capture_output=True, text=True, timeout=15)
        windows = []
        for line in found.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", line], env=env,
                                      capture_output=True, text=True, timeout=15)
            values = dict(item.split("=", 1) for item in geometry.stdout.split() if "=" in item)
            try:
                windows.append((int(line), tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))))
            except (KeyError, ValueError):
                continue
        return windows

    def request_close(self, layout):
        """Asks the window made from layout to close the way a window manager does for
        Alt+F4 or its title bar's close button: a WM_DELETE_WINDOW client message. (A bare
        Xvfb runs no window manager, so an Alt+F4 key stroke alone reaches no one who
        would turn it into this request.) Returns the X window it was sent to."""
        window = self.window(layout)
        if not window:
            raise DriveError("no %s window to close" % layout)
        size = tuple(window["rect"][2:])
        matches = [xid for xid, rect in self.x_windows(window.get("title", "")) if rect[2:] == size]
        if len(matches) != 1:
            raise DriveError("expected one X window %r of size %r, found %r" % (window.get("title"), size, matches))
        _send_delete_window(self.display, matches[0])
        return matches[0]

    def screenshot(self, path):
        """The whole screen as a PNG file."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self._run(["import", "-window", "root", "png:" + path], "screenshot to %s" % path, timeout=30.0)
        return path

    def wait_for(self, what, condition, timeout, poll=0.1, check=None):
        return wait_for(what, condition, timeout, poll, check)


def _send_delete_window(display_name, window_id):
    """A WM_PROTOCOLS/WM_DELETE_WINDOW client message to one X window, through libX11."""
    import ctypes
    import ctypes.util

    library = ctypes.util.find_library("X11")
    if not library:
        raise DriveError("libX11 is not installed")
    x11 = ctypes.CDLL(library)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display_name.encode())
    if not connection:
        raise DriveError("cannot open display %s" % display_name)
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(connection, window_id, 0, 0, ctypes.byref(event)):
            raise DriveError("XSendEvent to window %#x failed" % window_id)
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


# --- the installer and its product ---------------------------------------------------------

# The installer takes a package below 1 MiB for a broken address; a test's package script
# stops (exit) before this filler that brings it past that size.
PACKAGE_FILLER = "#" * (1100 * 1024) + "\n"


def slow_package(marker, on_term=None):
    """A package script that says when it has started (it writes its process number into the
    file marker), takes its time, then succeeds: a package still running when a test ends the
    installer. on_term: None ends it at SIGTERM (the default), "ignore" ignores SIGTERM (its
    sleep too), "finish" makes SIGTERM finish the installation at once and succeed."""
    traps = {
        None: "",
        "ignore": "trap '' TERM\n",
        "finish": "trap 'echo \"InstPath=$folder\"; echo State=Success; exit 0' TERM\n",
    }
    return """#!/bin/sh
folder=""
for a in "$@"; do case "$a" in /D=*) folder="${a#/D=}";; esac; done
%secho $$ > %s.tmp && mv %s.tmp %s
echo "Progress=0.5"
sleep %d
echo "InstPath=$folder"
echo "State=Success"
exit 0
""" % (traps[on_term], shlex.quote(marker), shlex.quote(marker), shlex.quote(marker), 30 if on_term else 3)


def write_installer_ini(path, download_url, analytics_url=None, extra=None):
    """MorvikInstallerConfig.ini: the [Install] keys that point the installer at services."""
    lines = ["[Install]", "DownloadUrl=%s" % download_url]
    if analytics_url:
        lines.append("AnalyticsUrl=%s" % analytics_url)
    for key, value in (extra or {}).items():
        lines.append("%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


def state_environment(state_dir):
    """Environment changes that keep every per-user place of the installer (install record,
    analytics files, work folder, caches) inside state_dir; the folders are created."""
    places = {
        "XDG_CONFIG_HOME": "config",
        "XDG_DATA_HOME": "data",
        "XDG_DOCUMENTS_DIR": "documents",
        "XDG_CACHE_HOME": "cache",
        "TMPDIR": "tmp",
    }
    changes = {}
    for variable, folder in places.items():
        path = os.path.join(os.path.abspath(state_dir), folder)
        os.makedirs(path, exist_ok=True)
        changes[variable] = path
    changes["APPDATA"] = None  # would take the place of XDG_DATA_HOME for application data
    return changes


def run_uninstaller(uninstaller, folder, work_dir, timeout=60.0, env=None):
    """Runs an installation's uninstaller the way the installer removes an earlier version:
    a copy named Zentravo_un_asa.exe in a work folder, with "_?=<folder>" last.
    Returns (exit code, protocol lines)."""
    os.makedirs(work_dir, exist_ok=True)
    copy = os.path.join(work_dir, "Zentravo_un_asa.exe")
    shutil.copy2(uninstaller, copy)
    argv = [copy, "/S", "-adminact=false", "-authorizationact=%s" % ("true" if os.geteuid() == 0 else "false"),
            "-console=show", "_?=" + folder]
    try:
        result = subprocess.run(argv, capture_output=True, timeout=timeout, env=env, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as error:
        raise DriveError("the uninstaller did not end within %gs" % timeout) from error
    finally:
        os.remove(copy)
    return result.returncode, result.stdout.decode("utf-8", "replace").splitlines()


def write_demo_settings(config_home, trail=None, pace=None, argv=None):
    """The demo's settings file in the user's config folder (XDG_CONFIG_HOME), which the demo
    package, product and uninstaller read: the trail file where they note what they did, the
    package's pause between progress steps (seconds), and a file where the package records
    its arguments, each followed by a zero byte. Settings left out are not written."""
    folder = os.path.join(config_home, "zentravo-demo")
    os.makedirs(folder, exist_ok=True)
    lines = ["%s=%s" % (name, value) for name, value in (("trail", trail), ("pace", pace), ("argv", argv))
             if value is not None]
    path = os.path.join(folder, "settings")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


class Trail:
    """The demo's trail file, where the demo package, product and uninstaller note what they
    did (the trail of write_demo_settings); read from the point where this object was made."""

    def __init__(self, path):
        self.path = path
        try:
            self.start = os.path.getsize(path)
        except OSError:
            self.start = 0

    def lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.start)
                return f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return []

    def find(self, marker):
        """The text after marker on the trail's lines since the start, in order."""
        return [line.split(marker, 1)[1] for line in self.lines() if marker in line]

    def installed_folders(self):
        return [text.split(" into ", 1)[1] for text in self.find("package installed Zentravo ") if " into " in text]

    def removed_folders(self):
        return self.find("uninstaller removed Zentravo from ")


def line_count(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


# --- what an installation leaves behind ----------------------------------------------------

REGISTRY_MAGIC = b"MORVIK-REGISTRY 1\n"
INSTALL_RECORD_KEY = "Software\\MorvikSoft\\Zentravo"


def registry_key_file(config_home, key_path=INSTALL_RECORD_KEY):
    """The file of a key in the installer's per-user registry store under config_home."""
    parts = [part.lower() for part in key_path.split("\\") if part]
    return os.path.join(config_home, "morvik-registry", *parts[:-1], parts[-1] + ".key")


def read_registry_key(config_home, key_path=INSTALL_RECORD_KEY):
    """The values of a key as {name: text} (a terminating zero dropped); {} when there is no
    key. A file that does not follow the store's format raises DriveError."""
    try:
        with open(registry_key_file(config_home, key_path), "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {}
    if not data.startswith(REGISTRY_MAGIC):
        raise DriveError("registry key file without its magic line: %r" % data[:40])
    values, at = {}, len(REGISTRY_MAGIC)
    while at < len(data):
        end = data.index(b"\n", at)
        name_length, data_length = (int(n) for n in data[at:end].split(b" "))
        at = end + 1
        name = data[at:at + name_length].decode("utf-8")
        value = data[at + name_length:at + name_length + data_length]
        at += name_length + data_length
        if data[at:at + 1] != b"\n":
            raise DriveError("registry value %s is not followed by a line feed" % name)
        at += 1
        values[name] = value[:-1].decode("utf-8") if value.endswith(b"\0") else value.decode("utf-8")
    return values


def write_registry_key(config_home, values, key_path=INSTALL_RECORD_KEY):
    """Writes a key of the installer's registry store the way the installer stores text
    values (REG_SZ: the text and its terminating zero), as an earlier run would have left it."""
    path = registry_key_file(config_home, key_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = REGISTRY_MAGIC
    for name, text in values.items():
        value = text.encode("utf-8") + b"\0"
        data += b"%d %d\n" % (len(name.encode()), len(value)) + name.encode() + value + b"\n"
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o600)
    return path


def read_ini(path):
    """An INI file as {section: {key: value}}, names as written; {} when it is missing."""
    sections, current = {}, None
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return {}
    for line in lines:
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None and not line.startswith(";"):
            key, value = line.split("=", 1)
            current.setdefault(key.strip(), value.strip())
    return sections
