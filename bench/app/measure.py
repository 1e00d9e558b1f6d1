#!/usr/bin/env python3
"""The installer as a whole program, each figure measured side by side with a peer in one run
on a private Xvfb (see bench/app.sh, which builds both programs and calls this):

  startup_vs_gtk        exec to the main window's first drawn frame ÷ the same for a minimal
                        GTK 3 program (bench/app/gtk_first_frame.c); medians of several runs
  e2e_vs_curl_md5sum    a whole installation of a package of BENCH_SIZE_MIB through the window
                        (click on defaultInstallBtn to page 3 of mainTabLt; single-stream
                        download from nginx on loopback, digest-carrying address) ÷ curl
                        fetching the same file from the same server plus md5sum of it; medians
  install_peak_rss_mib  the installer's peak resident memory (VmHWM) over those installations
  idle_cpu              CPU time ÷ wall time of the installer resting on page 0
  silent_e2e_vs_curl_md5sum  the same installation unattended (-silent=true, no display), from
                        exec to exit with code 0 ÷ curl plus md5sum of the same file; medians
  a11y_overhead         exec to the main window's first drawn frame with the accessibility bus
                        running (a private session bus with at-spi-bus-launcher on it, the
                        toolkit's bridge on) ÷ the same without it, as the other figures run;
                        medians of runs taken in turn
  a11y_reader_overhead  the same with a stand-in screen reader listening on that bus
                        (bench/app/reader.py, which needs a Python with the Atspi bindings)
  (where the installer's start-up goes is printed on standard error: the steps between its
  diagnostic start-up lines, see STARTUP_STEPS)
  dist_startup_vs_build the shipped file (--dist), its installer already unpacked into the
                        cache folder, exec to the first drawn frame ÷ the plain build's; medians
                        of runs taken in turn. Its first run, unpacking included, is printed
                        as dist_first_run_seconds

"First drawn frame" is seen from outside the same way for both programs: each writes a file
once its window's first picture has been painted, from its main loop after the frame. The
installer's is its automation view (ZENTRAVO_UI_DUMP), where a window counts as shown only
after its first paint; the peer writes its report file. Both are polled every 2 ms.

The installer runs from a copy beside its own MorvikInstallerConfig.ini (loopback download
address, analytics sent to the local collector, no network probe), with every per-user place
redirected into a fresh state folder per run and its instance lock in a private runtime folder,
so the bench neither touches nor collides with real installations. Timings of the steps of the
slowest part (download, digest check, package run, window) are printed on standard error, read
from outside: the package's part file, its final name, its execute bit (set after the digest
check) and its removal (after the package run).
"""
import argparse
import json
import os
import re
import shutil
import pwd
import socket
import statistics
import stat
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))
import drive  # noqa: E402

PACKAGE_NAME = "Zentravo_setup.exe"
# What the installer names the download inside the install folder, and its part file.
DOWNLOADED_NAME = "__Package_Zentravo.exe"
PART_SUFFIX = ".part"
# The package is a silent installer that reports success on standard output at once; the
# filler after "exit" is never read by the shell and only makes the download big.
PACKAGE_SCRIPT = b"#!/bin/sh\necho Encode=UTF8\necho Progress=1\necho State=Success\nexit 0\n"


# The unattended installer's exit code when the product or its uninstaller runs.
EXIT_PRODUCT_RUNNING = 10


# The installer's start-up as its diagnostic lines tell it: (what the line says, the name of
# the step it ends). Each step is printed as the time from the previous line to this one.
STARTUP_STEPS = [
    # The loader, the libraries' start-up, the settings, the single-instance guard and the
    # command line: the first line comes once the guard is held (a second run prints one line).
    (re.compile(r"start-up: services ready"), "start and services"),
    (re.compile(r"start-up: display opened"), "display"),
    (re.compile(r"start-up: fonts ready"), "fonts"),
    (re.compile(r"skin resource ZIPRES/147 (unpacked|opened)"), "skin"),
    (re.compile(r"start-up: window built"), "window"),
    (re.compile(r"window mainWnd: first frame drawn", re.IGNORECASE), "first draw"),
]
# The prefix of a diagnostic line (base/debug_log.h): process, thread, local time to the ms.
LOG_LINE = re.compile(r"<P\d+><T\d+><(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})>\([^)]*\)<\d+>: (.*)")


def startup_marks(log_path, exec_wall):
    """Seconds from exec to each start-up step's line in the installer's log: {step: seconds}."""
    marks = {}
    with open(log_path, "rb") as f:
        for raw in f:
            match = LOG_LINE.search(raw.decode("utf-8", errors="replace"))
            if not match:
                continue
            fields = [int(v) for v in match.groups()[:7]]
            wall = time.mktime(tuple(fields[:6]) + (0, 0, -1)) + fields[6] / 1000.0
            for pattern, step in STARTUP_STEPS:
                if step not in marks and pattern.search(match.group(8)):
                    marks[step] = wall - exec_wall
    return marks


def describe_startup(runs, frames):
    """One line of the medians of every run's steps (a step missing from a run is merged into
    the next one), ending with the first frame as seen from outside."""
    steps = [step for _, step in STARTUP_STEPS if all(step in marks for marks in runs)]
    parts, last = [], 0.0
    for step in steps:
        at = statistics.median(marks[step] for marks in runs)
        parts.append("%s +%.0f ms" % (step, (at - last) * 1000))
        last = at
    frame = statistics.median(frames)
    parts.append("seen +%.0f ms" % ((frame - last) * 1000))
    return "first frame: %s (medians of %d runs; total %.0f ms)" % (", ".join(parts), len(runs), frame * 1000)


class ProductRunning(Exception):
    """The unattended installer refused to start: a Zentravo runs on this machine."""


def say(text):
    print("# app: " + text, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_checked(argv, what, **kwargs):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise drive.DriveError("%s failed (exit %d): %s" % (what, result.returncode,
                                                              result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


def cpu_seconds(pid):
    """utime + stime of the whole process (every thread), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields after the command's closing parenthesis start at field 3 (state).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise drive.DriveError("no VmHWM in /proc/%d/status" % pid)


class FileWatch:
    """Polls one file written by atomic replacement; read() returns its parsed content once per
    new version (None when there is none or it did not change)."""

    def __init__(self, path, parse=json.loads):
        self.path = path
        self.parse = parse
        self.last = None

    def read(self):
        try:
            with open(self.path, "rb") as f:
                st = os.fstat(f.fileno())
                key = (st.st_ino, st.st_mtime_ns, st.st_size)
                if key == self.last:
                    return None
                data = f.read()
        except OSError:
            return None
        try:
            value = self.parse(data.decode("utf-8"))
        except ValueError:
            return None  # caught between creation and the first complete write: try again
        self.last = key
        return value


def main_window_shown(view):
    for window in (view or {}).get("windows") or []:
        if drive.same_layout(window.get("layout"), drive.MAIN_LAYOUT) and window.get("shown"):
            return window
    return None


class Bench:
    def __init__(self, args, procs):
        self.args = args
        self.procs = procs
        self.work = os.path.abspath(args.work)
        self.size = args.size_mib * 1048576
        self.peak_kib = 0
        self.window_size = None
        self.run_number = 0

    # --- set-up ------------------------------------------------------------------------------
    def setup(self):
        self.display = drive.start_xvfb(self.procs)
        say("private X server %s" % self.display)
        self.collector_port = drive.start_collector(self.procs, stderr=subprocess.DEVNULL)
        self.make_package()
        self.start_nginx()
        self.url = "http://127.0.0.1:%d/%s/%s" % (self.port, self.digest, PACKAGE_NAME)
        folder = os.path.join(self.work, "installer")
        os.makedirs(folder)
        self.installer = os.path.join(folder, "zentravo-setup")
        shutil.copy2(self.args.installer, self.installer)
        drive.write_installer_ini(
            os.path.join(folder, "MorvikInstallerConfig.ini"), self.url,
            "http://127.0.0.1:%d/sa?project=pc" % self.collector_port,
            {"IsCheckNet": "false", "IsEnableAppAnalytics": "true", "DownloadType": "1"})
        self.installer_dir = folder
        # The installer's instance lock lives in the runtime folder: a private one keeps the
        # bench clear of any other installer run on this machine (and theirs clear of it).
        self.runtime = os.path.join(self.work, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.logs = os.path.join(self.work, "logs")
        os.makedirs(self.logs)

    def make_package(self):
        www = os.path.join(self.work, "www")
        os.makedirs(www)
        path = os.path.join(www, PACKAGE_NAME)
        with open(path, "wb") as f:
            f.write(PACKAGE_SCRIPT)
            f.truncate(self.size)  # sparse: no disk is spent on the filler
        self.digest = run_checked(["md5sum", path], "md5sum of the package").split()[0]
        os.makedirs(os.path.join(www, self.digest))
        os.link(path, os.path.join(www, self.digest, PACKAGE_NAME))
        self.package = path
        say("package %s: %d MiB, md5 %s" % (path, self.args.size_mib, self.digest))

    def start_nginx(self):
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.port = free_port()
        temp = os.path.join(self.work, "nginx")
        os.makedirs(temp)
        user = "user %s;" % pwd.getpwuid(os.geteuid()).pw_name if os.geteuid() == 0 else ""
        conf = os.path.join(temp, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""%s
daemon off;
worker_processes 1;
pid %s/nginx.pid;
error_log %s/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path %s/body;
  proxy_temp_path %s/proxy;
  fastcgi_temp_path %s/fastcgi;
  uwsgi_temp_path %s/uwsgi;
  scgi_temp_path %s/scgi;
  server { listen 127.0.0.1:%d; root %s; }
}
""" % ((user, temp, temp) + (temp,) * 5 + (self.port, os.path.join(self.work, "www"))))
        self.procs.start("nginx", [nginx, "-p", temp, "-c", conf], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)

        def answers():
            try:
                request = urllib.request.Request("http://127.0.0.1:%d/%s" % (self.port, PACKAGE_NAME),
                                                 method="HEAD")
                with urllib.request.urlopen(request, timeout=1) as reply:
                    return reply.status == 200
            except OSError:
                return False
        drive.wait_for("nginx on port %d" % self.port, answers, 15, poll=0.05)

    def environment(self, state, extra=None):
        changes = dict(drive.display_environment(self.display))
        changes.update(drive.state_environment(state))
        changes["XDG_RUNTIME_DIR"] = self.runtime
        changes.update(extra or {})
        return drive.apply_environment(os.environ, changes)

    def fresh_state(self, label):
        self.run_number += 1
        state = os.path.join(self.work, "state-%02d-%s" % (self.run_number, label))
        os.makedirs(state)
        return state

    def log_file(self, label):
        return open(os.path.join(self.logs, "%02d-%s.log" % (self.run_number, label)), "wb")

    # --- start-up ----------------------------------------------------------------------------
    def first_frame(self, label, argv, env, watch, is_frame, cwd, timeout=60.0):
        """Seconds from exec to is_frame(watched content) and to the first content at all (for
        the installer: its window listed, before being drawn); the program is stopped afterwards."""
        with self.log_file(label) as log:
            self.last_log = log.name
            self.last_exec_wall = time.time()
            start = time.monotonic()
            proc = self.procs.start(label, argv, env=env, cwd=cwd, stdout=log, stderr=subprocess.STDOUT)
            deadline = start + timeout
            first_seen = None
            try:
                while True:
                    ended = proc.poll() is not None
                    value = watch.read()
                    now = time.monotonic() - start
                    if value is not None and first_seen is None:
                        first_seen = now
                    found = is_frame(value) if value is not None else None
                    if found:
                        return now, first_seen, found
                    if ended:
                        raise drive.DriveError("%s ended (exit %s) before its first frame; see %s"
                                               % (label, proc.returncode, log.name))
                    if time.monotonic() > deadline:
                        raise drive.DriveError("%s showed no frame within %gs" % (label, timeout))
                    time.sleep(0.002)
            finally:
                drive.Processes.stop(proc)

    def installer_startup(self, extra=None, program=None):
        state = self.fresh_state("startup-installer")
        dump = os.path.join(state, "ui-view.json")
        env = self.environment(state, dict(extra or {}, ZENTRAVO_UI_DUMP=dump))
        elapsed, listed, window = self.first_frame("installer", [program or self.installer], env, FileWatch(dump),
                                                   main_window_shown, self.installer_dir)
        self.window_size = window["rect"][2:4]
        self.last_marks = startup_marks(self.last_log, self.last_exec_wall)
        shutil.rmtree(state, ignore_errors=True)
        return elapsed, listed

    def peer_startup(self):
        state = self.fresh_state("startup-gtk")
        report = os.path.join(state, "first-frame.json")
        width, height = self.window_size or (640, 480)
        elapsed, _, _ = self.first_frame("gtk peer", [self.args.peer, report, str(width), str(height)],
                                      self.environment(state), FileWatch(report), lambda v: v.get("first_frame"),
                                      state)
        shutil.rmtree(state, ignore_errors=True)
        return elapsed

    def startup(self):
        # One unrecorded run of each first: page cache, font cache, the window's size.
        self.installer_startup()
        self.peer_startup()
        ours, listed, peer, marks = [], [], [], []
        for _ in range(self.args.startup_runs):
            peer.append(self.peer_startup())
            frame, window = self.installer_startup()
            ours.append(frame)
            listed.append(window)
            marks.append(self.last_marks)
        say("startup seconds: installer %s (its window listed, not yet drawn: %s) | gtk %s"
            % (fmt(ours), fmt(listed), fmt(peer)))
        say(describe_startup(marks, ours))
        return statistics.median(ours), statistics.median(peer)

    def dist_figure(self):
        """The shipped file beside the plain build, with one cache folder kept across its runs
        (as a user's is) so that only its first run unpacks."""
        shipped = os.path.join(self.installer_dir, "zentravo-setup-shipped")
        shutil.copy2(self.args.dist, shipped)
        cache = {"XDG_CACHE_HOME": os.path.join(self.work, "shipped-cache")}
        first, _ = self.installer_startup(cache, shipped)
        self.installer_startup()
        ours, build = [], []
        for _ in range(self.args.startup_runs):
            build.append(self.installer_startup()[0])
            ours.append(self.installer_startup(cache, shipped)[0])
        say("startup seconds: shipped file %s | plain build %s | shipped file's first run (unpacking) %.3f"
            % (fmt(ours), fmt(build), first))
        print("RESULT dist_startup_vs_build %.3f" % (statistics.median(ours) / statistics.median(build)), flush=True)
        print("RESULT dist_first_run_seconds %.3f" % first, flush=True)

    def a11y_startup(self, bus, label):
        """Median start-up seconds with the environment changes of bus, and without them."""
        # One unrecorded run first: the bus's registry daemon starts on the first application.
        self.installer_startup(bus)
        with_bus, without = [], []
        for _ in range(self.args.startup_runs):
            without.append(self.installer_startup()[0])
            with_bus.append(self.installer_startup(bus)[0])
        say("startup seconds %s: %s | without: %s" % (label, fmt(with_bus), fmt(without)))
        return statistics.median(with_bus), statistics.median(without)

    def a11y_figure(self):
        """Prints a11y_overhead (its target: 1.2 or less) and, when a reader can be run,
        a11y_reader_overhead; says why when one cannot be measured."""
        try:
            bus = drive.start_accessibility_bus(self.procs, self.display, os.path.join(self.work, "a11y-bus"))
            with_bus, without = self.a11y_startup(bus, "with the accessibility bus")
        except drive.DriveError as error:
            say("no a11y_overhead: %s" % error)
            return
        print("RESULT a11y_overhead %.3f" % (with_bus / without), flush=True)
        python = atspi_python()
        if not python:
            say("no a11y_reader_overhead: no Python with the Atspi bindings (python3-gi, gir1.2-atspi-2.0)")
            return
        reader = drive.start_ready_program(self.procs, "reader", [python, os.path.join(HERE, "reader.py")],
                                           env=drive.apply_environment(os.environ, bus))
        try:
            with_reader, without = self.a11y_startup(bus, "with a reader listening")
        finally:
            drive.Processes.stop(reader)
        print("RESULT a11y_reader_overhead %.3f" % (with_reader / without), flush=True)

    # --- the installation --------------------------------------------------------------------
    def peer_install(self):
        out = os.path.join(self.work, "curl-out")
        os.makedirs(out, exist_ok=True)
        target = os.path.join(out, PACKAGE_NAME)
        start = time.monotonic()
        run_checked(["curl", "-sSf", "-o", target, self.url], "curl")
        fetched = time.monotonic()
        digest = run_checked(["md5sum", target], "md5sum").split()[0]
        end = time.monotonic()
        if digest != self.digest or os.path.getsize(target) != self.size:
            raise drive.DriveError("curl fetched something else (md5 %s)" % digest)
        os.remove(target)
        return end - start, fetched - start

    def installer_install(self, measure_idle):
        state = self.fresh_state("install")
        dump = os.path.join(state, "ui-view.json")
        env = self.environment(state, {"ZENTRAVO_UI_DUMP": dump})
        screen = drive.Screen(self.display, dump)
        with self.log_file("install") as log:
            proc = self.procs.start("installer", [self.installer], env=env, cwd=self.installer_dir,
                                    stdout=log, stderr=subprocess.STDOUT)
            try:
                return self.drive_installation(proc, screen, state, measure_idle, log.name)
            finally:
                drive.Processes.stop(proc)
                shutil.rmtree(state, ignore_errors=True)

    def drive_installation(self, proc, screen, state, measure_idle, log_name):
        def check():
            if proc.poll() is not None:
                raise drive.DriveError("the installer ended (exit %s); see %s" % (proc.returncode, log_name))
            dialog = screen.failure_dialog()
            if dialog:
                raise drive.DriveError("the installer showed %s: %s" % (
                    dialog.get("layout"), " | ".join(screen.texts(dialog)) or "(no text)"))

        def welcome():
            view = screen.read()
            return (main_window_shown(view) and screen.page(view) == drive.PAGE_WELCOME
                    and screen.control("defaultInstallBtn", drive.MAIN_LAYOUT, view))
        drive.wait_for("the welcome page", welcome, 60, check=check)

        idle = None
        if measure_idle:
            time.sleep(1.0)  # past the start-up work
            cpu0, wall0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(self.args.idle_seconds)
            cpu1, wall1 = cpu_seconds(proc.pid), time.monotonic()
            check()
            idle = (cpu1 - cpu0) / (wall1 - wall0)
            say("idle on page 0: %.2f s of CPU in %.2f s" % (cpu1 - cpu0, wall1 - wall0))
        else:
            time.sleep(0.3)  # a window just shown may not take input yet

        treaty = screen.control("treatyCb", drive.MAIN_LAYOUT)
        if treaty and not treaty.get("selected"):
            screen.click("treatyCb", drive.MAIN_LAYOUT, check=check)
            drive.wait_for("the licence box to be ticked",
                           lambda: (screen.control("treatyCb", drive.MAIN_LAYOUT) or {}).get("selected"), 5,
                           check=check)

        def enabled_install_button():
            button = screen.control("defaultInstallBtn", drive.MAIN_LAYOUT)
            return button if button and button.get("enabled", True) else None

        # The click, timed from just before it is made; repeated only when it did not take
        # (the page did not change at all).
        for attempt in range(3):
            button = drive.wait_for("defaultInstallBtn to be enabled", enabled_install_button, 10, check=check)
            start = time.monotonic()
            screen.click_at(*drive.center(button["rect"]))
            try:
                drive.wait_for("the progress page", lambda: screen.page() != drive.PAGE_WELCOME, 5, poll=0.01,
                               check=check)
                break
            except drive.DriveError:
                if attempt == 2:
                    raise

        # From here, poll every 10 ms: the page, and the package file's steps.
        marks = {}
        folder = None
        watch = FileWatch(screen.dump_path)
        deadline = start + self.args.install_timeout
        while True:
            now = time.monotonic()
            if folder is None:
                folder = find_package_folder(state)
                if folder is None and now - start > 10:
                    raise drive.DriveError("no %s under %s 10 s after the click: the installer chose an install "
                                           "folder outside the bench's state folder" % (DOWNLOADED_NAME, state))
            if folder is not None:
                note_package_steps(folder, self.size, marks, now)
            view = watch.read()
            if view is not None:
                if screen.failure_dialog(view):
                    check()
                if screen.page(view) == drive.PAGE_FINISHED:
                    marks["finished"] = now
                    break
            if proc.poll() is not None:
                check()
            if now > deadline:
                raise drive.DriveError("the finished page did not come within %gs" % self.args.install_timeout)
            time.sleep(0.01)
        self.peak_kib = max(self.peak_kib, peak_rss_kib(proc.pid))
        if folder is not None and os.path.exists(os.path.join(folder, DOWNLOADED_NAME)):
            raise drive.DriveError("the package was left behind in %s" % folder)
        steps = {key: value - start for key, value in marks.items()}
        return steps["finished"], steps, idle

    def silent_install(self):
        """Seconds from exec to the exit of an unattended installation (code 0 required). A run
        refused because a Zentravo of someone else runs on this machine (exit 10) is tried again."""
        for _attempt in range(5):
            try:
                return self.silent_install_once()
            except ProductRunning:
                say("a Zentravo runs elsewhere on this machine; trying again")
                time.sleep(5)
        raise drive.DriveError("a Zentravo kept running elsewhere on this machine")

    def silent_install_once(self):
        state = self.fresh_state("silent")
        env = self.environment(state, {"DISPLAY": None, "WAYLAND_DISPLAY": None})
        with self.log_file("silent") as log:
            start = time.monotonic()
            proc = self.procs.start("silent installer", [self.installer, "-silent=true"], env=env,
                                    cwd=self.installer_dir, stdout=subprocess.PIPE, stderr=log)
            try:
                out, _ = proc.communicate(timeout=self.args.install_timeout)
                elapsed = time.monotonic() - start
            except subprocess.TimeoutExpired:
                raise drive.DriveError("the unattended installation did not end within %gs"
                                       % self.args.install_timeout)
            finally:
                drive.Processes.stop(proc)
        try:
            if proc.returncode == EXIT_PRODUCT_RUNNING:
                raise ProductRunning()
            if proc.returncode != 0:
                raise drive.DriveError("the unattended installation ended with %s; see %s"
                                       % (proc.returncode, log.name))
            product = out.decode(errors="replace").strip()
            if not product.startswith(state):
                raise drive.DriveError("the unattended installation printed %r, outside %s" % (product, state))
            folder = find_package_folder(state)
            if folder is not None:
                raise drive.DriveError("the package was left behind in %s" % folder)
        finally:
            shutil.rmtree(state, ignore_errors=True)
        return elapsed

    def silent_installation(self):
        subprocess.run(["cat", self.package], stdout=subprocess.DEVNULL, check=True)
        ours, peer = [], []
        for _ in range(self.args.e2e_runs):
            total, fetch = self.peer_install()
            peer.append(total)
            elapsed = self.silent_install()
            ours.append(elapsed)
            say("unattended: %.2f s | curl + md5sum: %.2f s (curl %.2f)" % (elapsed, total, fetch))
        return statistics.median(ours), statistics.median(peer)

    def installation(self):
        # Warm the page cache for the served file, as it is for every contender alike.
        subprocess.run(["cat", self.package], stdout=subprocess.DEVNULL, check=True)
        ours, peer, idle = [], [], None
        for index in range(self.args.e2e_runs):
            total, fetch = self.peer_install()
            peer.append(total)
            say("curl + md5sum: %.2f s (curl %.2f, md5sum %.2f)" % (total, fetch, total - fetch))
            elapsed, steps, idle_here = self.installer_install(measure_idle=index == 0)
            if idle_here is not None:
                idle = idle_here
            ours.append(elapsed)
            say("installer: %.2f s; %s" % (elapsed, describe_steps(steps)))
        return statistics.median(ours), statistics.median(peer), idle


def atspi_python():
    """A Python that has the Atspi bindings (the system's, when another one is first on the
    path), or None."""
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and os.access(candidate, os.X_OK) and subprocess.run(
                [candidate, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    return None


def find_package_folder(state):
    for folder, _dirs, files in os.walk(state):
        if DOWNLOADED_NAME in files or DOWNLOADED_NAME + PART_SUFFIX in files:
            return folder
    return None


def note_package_steps(folder, size, marks, now):
    """Marks when the download ended (the full file under its final name, no part file), the
    digest check ended (the execute bit, set just before the package is run) and the package
    run ended (the file removed)."""
    path = os.path.join(folder, DOWNLOADED_NAME)
    try:
        st = os.stat(path)
    except FileNotFoundError:
        if "downloaded" in marks:
            marks.setdefault("package_done", now)
        return
    if st.st_size == size and not os.path.exists(path + PART_SUFFIX):
        marks.setdefault("downloaded", now)
        if st.st_mode & stat.S_IXUSR:
            marks.setdefault("digest_checked", now)


def describe_steps(steps):
    order = [("downloaded", "download"), ("digest_checked", "digest check"), ("package_done", "package run"),
             ("finished", "to page 3")]
    # A step too short for the 10 ms polling to see is merged into the next one.
    parts, last, pending = [], 0.0, []
    for key, label in order:
        pending.append(label)
        if key in steps:
            parts.append("%s %.2f" % (" + ".join(pending), steps[key] - last))
            last, pending = steps[key], []
    return ", ".join(parts)


def fmt(values):
    return " ".join("%.3f" % v for v in values)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--peer", required=True, help="the built gtk_first_frame.c")
    parser.add_argument("--work", required=True, help="an empty folder, removed by the caller")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--e2e-runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--install-timeout", type=float, default=300.0)
    parser.add_argument("--only", choices=("all", "startup", "silent", "a11y", "dist"), default="all",
                        help="startup: only the start-up figure and where its time goes; "
                             "silent: only the unattended installation's figure; a11y: only the "
                             "accessibility bus's start-up overhead; dist: only the shipped file's "
                             "start-up against the plain build's")
    parser.add_argument("--dist", help="the shipped file (tools/dist.sh), for --only dist")
    return parser.parse_args()


def main():
    args = parse_arguments()
    drive.install_signal_handlers()
    with drive.Processes() as procs:
        try:
            bench = Bench(args, procs)
            bench.setup()
            if args.only == "startup":
                ours_start, peer_start = bench.startup()
                print("RESULT startup_vs_gtk %.3f" % (ours_start / peer_start), flush=True)
                return 0
            if args.only == "silent":
                ours_silent, peer_silent = bench.silent_installation()
                print("RESULT silent_e2e_vs_curl_md5sum %.3f" % (ours_silent / peer_silent), flush=True)
                return 0
            if args.only == "a11y":
                bench.a11y_figure()
                return 0
            if args.only == "dist":
                bench.dist_figure()
                return 0
            ours_start, peer_start = bench.startup()
            print("RESULT startup_vs_gtk %.3f" % (ours_start / peer_start), flush=True)
            bench.a11y_figure()
            ours_e2e, peer_e2e, idle = bench.installation()
            print("RESULT e2e_vs_curl_md5sum %.3f" % (ours_e2e / peer_e2e), flush=True)
            print("RESULT install_peak_rss_mib %.1f" % (bench.peak_kib / 1024), flush=True)
            print("RESULT idle_cpu %.4f" % idle, flush=True)
            ours_silent, peer_silent = bench.silent_installation()
            print("RESULT silent_e2e_vs_curl_md5sum %.3f" % (ours_silent / peer_silent), flush=True)
            say("medians: start-up installer %.3f s, gtk %.3f s; installation %.2f s, curl + md5sum %.2f s; "
                "unattended %.2f s, curl + md5sum %.2f s"
                % (ours_start, peer_start, ours_e2e, peer_e2e, ours_silent, peer_silent))
        except drive.DriveError as error:
            print("bench/app: %s" % error, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
