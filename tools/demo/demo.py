#!/usr/bin/env python3
"""A complete local demonstration of the Zentravo installer.

Builds the demo package, starts a download service and an analytics collector on
127.0.0.1, copies the installer into a demo folder with a MorvikInstallerConfig.ini that
points at them, and runs it with every per-user place (install record, analytics files,
work folder) inside the demo's state folder, which is kept between runs: a second run finds
the first installation and takes the update path (update dialog, the old copy's uninstaller
first).

With a display the installer's window opens on it for you to use. Without one (or with
--headless) the demo starts a private Xvfb and drives the window itself: it ticks the
licence box, installs, answers the update dialog with "install the latest version", waits
for the finished page and starts the product, saving a screenshot of each page and dialog.
It exits 0 only when the product was installed (its files present, the installer's exit
code 0) and started (its run.log written).

Options of the form -name=value (one dash) go to the installer unchanged, for example
-downloadtype=3.
"""
import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.request

import build_package
import drive

DEFAULT_DEMO_DIR = os.path.join(drive.REPO, "build", "demo")
DEFAULT_INSTALLER = os.path.join(drive.REPO, "build", "zentravo-setup")
DOWNLOAD_PATH = "/software/247"
# The package is slowed to this rate so that the download can be watched (bytes/second).
DOWNLOAD_RATE = 512 * 1024


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Local demonstration of the Zentravo installer.",
        epilog="Arguments of the form -name=value are handed to the installer.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--headless", action="store_true",
                      help="run on a private Xvfb and drive the window (the default without a display)")
    mode.add_argument("--display", action="store_true",
                      help="open the window on the desktop for you to use (the default with a display)")
    parser.add_argument("--demo-dir", default=DEFAULT_DEMO_DIR,
                        help="folder of the installer copy, package, logs and state (default build/demo)")
    parser.add_argument("--installer", default=DEFAULT_INSTALLER, help="the built zentravo-setup")
    parser.add_argument("--state", help="state folder kept between runs (default DEMO_DIR/state)")
    parser.add_argument("--fresh", action="store_true", help="forget earlier demo installations first")
    parser.add_argument("--shots", help="folder for the screenshots (default DEMO_DIR/screenshots/<time>)")
    parser.add_argument("--expect", choices=("fresh", "update"),
                        help="fail unless the run was a fresh installation or an update")
    parser.add_argument("--remove-after", action="store_true",
                        help="at the end, remove the demo product with its own uninstaller")
    parser.add_argument("--timeout", type=float, default=180.0,
                        help="seconds the headless run may take from the install click to the finished page")
    parser.add_argument("--quiet", action="store_true",
                        help="do not print the services' requests and the analytics events")
    ours, installer_args = parser.parse_known_args(argv)
    for arg in installer_args:
        if arg.startswith("--") or not arg.startswith("-"):
            parser.error("unknown argument %r (installer options look like -name=value)" % arg)
    ours.installer_args = installer_args
    return ours


class Demo:
    def __init__(self, args):
        self.args = args
        self.demo_dir = os.path.abspath(args.demo_dir)
        self.state_dir = os.path.abspath(args.state or os.path.join(self.demo_dir, "state"))
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        self.shots_dir = os.path.abspath(args.shots or os.path.join(self.demo_dir, "screenshots", stamp))
        self.log_path = os.path.join(self.demo_dir, "logs", "installer-%s.log" % stamp)
        self.trail_path = os.path.join(self.state_dir, "trail.log")
        self.procs = drive.Processes()
        self.shot_count = 0
        self.update_dialog_seen = False

    def say(self, text):
        print("demo: " + text, flush=True)

    # --- setting up ------------------------------------------------------------------------
    def prepare(self):
        if not os.path.isfile(self.args.installer):
            raise drive.DriveError("no installer at %s: build it first (cmake --build build --target zentravo-setup)"
                                   % self.args.installer)
        if self.args.fresh and os.path.isdir(self.state_dir):
            shutil.rmtree(self.state_dir)
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        www = os.path.join(self.demo_dir, "www")
        self.package = build_package.build_package(www)
        self.package_name = os.path.basename(self.package)
        self.installer = os.path.join(self.demo_dir, "zentravo-setup")
        shutil.copy2(self.args.installer, self.installer)

        service_err = subprocess.DEVNULL if self.args.quiet else None
        # Over https, as the product's own addresses are: the installer trusts the service's
        # certificate through SSL_CERT_FILE.
        self.download_port, self.certificate = drive.start_secure_download_service(
            self.procs, www, os.path.join(self.demo_dir, "certificate"), {DOWNLOAD_PATH: self.package_name},
            print_requests=not self.args.quiet, stderr=service_err)
        self.collector_port = drive.start_collector(self.procs, print_records=not self.args.quiet, stderr=service_err)
        # Slow the package (not the redirect) so the progress page shows the download.
        self.set_download_rate(DOWNLOAD_RATE)
        self.download_url = "https://127.0.0.1:%d%s" % (self.download_port, DOWNLOAD_PATH)
        self.analytics_url = "http://127.0.0.1:%d/sa?project=pc" % self.collector_port
        self.ini = drive.write_installer_ini(
            os.path.join(self.demo_dir, "MorvikInstallerConfig.ini"), self.download_url, self.analytics_url,
            # No network probe: the services are on loopback, whatever the desktop thinks.
            {"IsCheckNet": "false", "IsEnableAppAnalytics": "true"})
        self.environment = drive.state_environment(self.state_dir)
        drive.write_demo_settings(self.environment["XDG_CONFIG_HOME"], trail=self.trail_path)
        self.environment["SSL_CERT_FILE"] = self.certificate
        self.trail = drive.Trail(self.trail_path)

        self.say("package %s (md5 %s, %d bytes)" % (self.package, drive.file_md5(self.package),
                                                     os.path.getsize(self.package)))
        self.say("download service %s -> /%s/%s" % (self.download_url, drive.file_md5(self.package),
                                                     self.package_name))
        self.say("analytics collector %s" % self.analytics_url)
        self.say("installer %s with %s" % (self.installer, self.ini))
        self.say("state folder (install record, analytics files, work folder) %s" % self.state_dir)
        self.say("installer's diagnostic log %s" % self.log_path)

    def set_download_rate(self, rate):
        rules = json.dumps([{"path": "/%s/" % drive.file_md5(self.package), "method": "GET", "throttle": rate}])
        request = urllib.request.Request("http://127.0.0.1:%d/_faults" % self.download_port,
                                         data=rules.encode(), method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def start_installer(self, extra_env):
        env = drive.apply_environment(os.environ, dict(self.environment, **extra_env))
        self.log = open(self.log_path, "wb")
        argv = [self.installer] + self.args.installer_args
        self.say("starting %s" % " ".join(argv))
        self.installer_proc = self.procs.start("installer", argv, env=env, cwd=self.demo_dir,
                                               stdout=self.log, stderr=subprocess.STDOUT)
        self.started_at = time.time()

    def log_tail(self, lines=25):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return ""
        return "\n".join("    " + line for line in text[-lines:])

    # --- the headless run ----------------------------------------------------------------
    def shot(self, screen, label):
        self.shot_count += 1
        path = os.path.join(self.shots_dir, "%02d-%s.png" % (self.shot_count, label))
        screen.screenshot(path)
        self.say("screenshot %s" % path)

    def check_running(self):
        code = self.installer_proc.poll()
        if code is not None:
            why = " (another zentravo-setup of this user is running)" if code == 255 else ""
            raise drive.DriveError("the installer ended with exit code %d%s before the demo was done; "
                                   "its last lines:\n%s" % (code, why, self.log_tail()))

    def run_headless(self):
        display = drive.start_xvfb(self.procs)
        self.say("private X server %s" % display)
        dump = os.path.join(self.demo_dir, "ui-view.json")
        if os.path.exists(dump):
            os.remove(dump)
        env = drive.display_environment(display)
        env["ZENTRAVO_UI_DUMP"] = dump
        self.start_installer(env)
        screen = drive.Screen(display, dump)

        def check():
            self.check_running()
            dialog = screen.failure_dialog()
            if dialog:
                time.sleep(0.5)
                self.shot(screen, "failure-" + dialog.get("layout", "dialog").lower().replace(".xml", ""))
                raise drive.DriveError("the installer showed %s: %s" % (
                    dialog.get("layout"), " | ".join(screen.texts(dialog)) or "(no text)"))

        # With an installation recorded, the installer asks about it right after its window
        # appears: the welcome page alone is not yet the place to click.
        recorded = drive.read_registry_key(self.environment["XDG_CONFIG_HOME"]).get("InstallPath")

        def first_window():
            if screen.control("okBtn", drive.UPDATE_LAYOUT):
                return "update"
            if recorded:
                return None
            if screen.page() == drive.PAGE_WELCOME and screen.control("defaultInstallBtn", drive.MAIN_LAYOUT):
                return "welcome"
            return None

        first = screen.wait_for("the installer's window", first_window, 60, check=check)
        time.sleep(0.5)  # let it draw
        if first == "update":
            self.update_dialog_seen = True
            dialog = screen.window(drive.UPDATE_LAYOUT)
            self.say("an earlier installation was found: %s" % " | ".join(screen.texts(dialog)))
            self.shot(screen, "update-dialog")
            self.say("answering the update dialog with %s" % screen.control("okBtn", drive.UPDATE_LAYOUT)["text"])
            self.click_until(screen, "okBtn", drive.UPDATE_LAYOUT,
                             lambda: screen.window(drive.UPDATE_LAYOUT) is None, "the update dialog to close", check)
        else:
            self.shot(screen, "welcome")
            treaty = screen.control("treatyCb", drive.MAIN_LAYOUT)
            if treaty and not treaty.get("selected"):
                self.say("ticking the licence agreement")
                self.click_until(screen, "treatyCb", drive.MAIN_LAYOUT,
                                 lambda: (screen.control("treatyCb", drive.MAIN_LAYOUT) or {}).get("selected"),
                                 "treatyCb to be ticked", check)
            button = screen.control("defaultInstallBtn", drive.MAIN_LAYOUT)
            self.say("clicking %s (%s)" % (button["name"], button["text"]))
            self.click_until(screen, "defaultInstallBtn", drive.MAIN_LAYOUT,
                             lambda: screen.page() in (drive.PAGE_PROGRESS, drive.PAGE_FINISHED),
                             "the progress page", check)

        # Progress page, then the finished page.
        shots = set()

        def finished():
            view = screen.read()
            page = screen.page(view)
            if page == drive.PAGE_PROGRESS:
                bar = screen.control("installPrg", drive.MAIN_LAYOUT, view) or {}
                if "progress" not in shots:
                    shots.add("progress")
                    self.shot(screen, "progress")
                elif bar.get("value", 0) >= 80 and "installing" not in shots:
                    shots.add("installing")
                    self.shot(screen, "progress-installing")
            return page == drive.PAGE_FINISHED

        screen.wait_for("the finished page (page 3 of mainTabLt)", finished, self.args.timeout, check=check)
        time.sleep(0.5)
        self.shot(screen, "finished")
        folder = self.installed_folder()
        run_log = os.path.join(folder, "run.log")
        runs_before = drive.line_count(run_log)
        button = screen.control("openProduceBtn", drive.MAIN_LAYOUT)
        self.say("clicking %s (%s)" % (button["name"], button["text"]))
        screen.click("openProduceBtn", drive.MAIN_LAYOUT, check=check)
        try:
            code = self.installer_proc.wait(30)
        except subprocess.TimeoutExpired:
            self.shot(screen, "still-open")
            raise drive.DriveError("the installer did not close within 30s after %s" % button["name"])
        return self.verify(code, folder, run_log, runs_before)

    def click_until(self, screen, name, layout, done, what, check, attempts=3, wait=5.0):
        """Clicks a control until done() holds; a click that lands before the window takes
        input is repeated, never one that took effect."""
        for attempt in range(attempts):
            screen.click(name, layout, check=check)
            try:
                return screen.wait_for(what, done, wait, check=check)
            except drive.DriveError:
                if attempt == attempts - 1 or screen.control(name, layout) is None:
                    raise

    def installed_folder(self):
        folders = self.trail.installed_folders()
        if not folders:
            raise drive.DriveError("the demo package never reported an installation (trail %s)" % self.trail_path)
        return folders[-1]

    # --- the run on the desktop ----------------------------------------------------------
    def run_on_display(self):
        self.start_installer({})
        self.say("the installer's window is open on %s; install from it, this demo ends when it closes"
                 % (os.environ.get("WAYLAND_DISPLAY") or os.environ.get("DISPLAY")))
        self.say("(Ctrl+C here stops the installer and the services)")
        code = self.installer_proc.wait()
        folders = self.trail.installed_folders()
        if not folders:
            self.say("the installer ended (exit code %d) without installing the demo product" % code)
            return 1
        folder = folders[-1]
        run_log = os.path.join(folder, "run.log")
        # The product starts on the finish button, moments before the window closes.
        return self.verify(code, folder, run_log, None)

    # --- the outcome -----------------------------------------------------------------------
    def verify(self, code, folder, run_log, runs_before):
        problems = []
        if code != 0:
            problems.append("the installer's exit code is %d" % code)
        for name in ("Zentravo.exe", "uninst.ep"):
            path = os.path.join(folder, name)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                problems.append("%s is missing or not executable" % path)
        package_left = os.path.join(folder, "__Package_Zentravo.exe")
        if os.path.exists(package_left):
            problems.append("the downloaded package was left behind at %s" % package_left)
        if runs_before is not None:
            try:
                drive.wait_for("the product to write %s" % run_log,
                               lambda: drive.line_count(run_log) > runs_before, 15)
            except drive.DriveError as error:
                problems.append(str(error))
        else:
            try:
                drive.wait_for("the product's run.log", lambda: os.path.isfile(run_log)
                               and os.path.getmtime(run_log) >= self.started_at, 5)
            except drive.DriveError:
                problems.append("the product was not started (no new line in %s)" % run_log)
        removed = self.trail.removed_folders()
        if self.args.expect == "update":
            if self.args.headless and not self.update_dialog_seen:
                problems.append("expected an update, but the update dialog never showed")
            if not removed:
                problems.append("expected the earlier copy's uninstaller to run first, but it did not")
        if self.args.expect == "fresh" and (self.update_dialog_seen or removed):
            problems.append("expected a fresh installation, but an earlier one was found")

        self.say("--- outcome ---")
        kind = "update (the earlier copy in %s was removed first)" % ", ".join(removed) if removed else \
            "update" if self.update_dialog_seen else "fresh installation"
        self.say("%s into %s" % (kind, folder))
        for line in self.trail.lines():
            self.say("  trail: %s" % line)
        try:
            with open(run_log, encoding="utf-8", errors="replace") as f:
                last = f.read().splitlines()[-1:]
            self.say("product run.log: %s" % (last[0] if last else "(empty)"))
        except OSError:
            pass
        try:
            stats = drive.collector_stats(self.collector_port)
            self.say("analytics: %d records accepted by the collector in %d posts" % (stats["accepted"], stats["posts"]))
        except (OSError, KeyError, ValueError):
            pass
        if self.shot_count:
            self.say("screenshots in %s" % self.shots_dir)
        if self.args.remove_after:
            self.remove_product(folder, problems)
        if problems:
            for problem in problems:
                self.say("FAILED: " + problem)
            return 1
        self.say("OK: Zentravo was installed into %s and started" % folder)
        return 0

    def remove_product(self, folder, problems):
        code, lines = drive.run_uninstaller(os.path.join(folder, "uninst.ep"), folder,
                                            os.path.join(self.state_dir, "tmp", "demo-uninstall"),
                                            env=drive.apply_environment(os.environ, self.environment))
        left = [name for name in ("Zentravo.exe", "uninst.ep", "run.log") if os.path.exists(os.path.join(folder, name))]
        if code != 0 or "State=Success" not in lines or left:
            problems.append("removing the product failed: exit %d, output %s, left %s" % (code, lines[-2:], left))
        else:
            self.say("removed the demo product from %s with its uninstaller" % folder)


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    if not args.headless and not args.display:
        args.headless = not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    drive.install_signal_handlers()
    demo = Demo(args)
    try:
        demo.prepare()
        return demo.run_headless() if args.headless else demo.run_on_display()
    except drive.DriveError as error:
        demo.say("FAILED: %s" % error)
        if demo.shot_count:
            demo.say("screenshots in %s" % demo.shots_dir)
        return 1
    except KeyboardInterrupt:
        demo.say("interrupted")
        return 130
    finally:
        demo.procs.stop_all()


if __name__ == "__main__":
    sys.exit(main())
