"""The installer program's life from outside: without a display it says so and leaves;
a termination signal ends it through its shutdown order, within seconds even when a running
package ignores the request to end.

Run by ctest with the installer's path in ZENTRAVO_SETUP."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
import drive  # noqa: E402

INSTALLER = os.environ.get("ZENTRAVO_SETUP", "")
EXIT_NO_DISPLAY = 2
EXIT_SIGTERM = 128 + signal.SIGTERM


class InstallerRun:
    """A copy of the installer with its settings file, in a state folder of its own."""

    def __init__(self, root, extra_ini=None, download_url="http://127.0.0.1:9/software/247"):
        self.root = root
        self.program = os.path.join(root, "zentravo-setup")
        shutil.copy2(INSTALLER, self.program)
        ini = {"IsEnableAppAnalytics": "false"}
        ini.update(extra_ini or {})
        drive.write_installer_ini(os.path.join(root, "MorvikInstallerConfig.ini"), download_url, extra=ini)
        self.dump = os.path.join(root, "dump.json")
        self.env = drive.apply_environment(os.environ, drive.state_environment(os.path.join(root, "state")))
        self.env["ZENTRAVO_UI_DUMP"] = self.dump

    def start(self, procs, display_changes):
        env = drive.apply_environment(self.env, display_changes)
        self.log = os.path.join(self.root, "installer.log")
        with open(self.log, "wb") as log:
            return procs.start("installer", [self.program], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log)

    def log_tail(self, lines=30):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def run_without_display(self, timeout=30):
        env = drive.apply_environment(self.env, {"DISPLAY": None, "WAYLAND_DISPLAY": None})
        return subprocess.run([self.program], env=env, capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def registry_text(self):
        """Everything the per-user registry store holds, as one text."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "morvik-registry")
        text = ""
        for dirpath, _, files in os.walk(folder):
            for name in files:
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text


def wait_exit(proc, timeout):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("the installer did not end within %gs" % timeout)


@unittest.skipUnless(INSTALLER and os.path.exists(INSTALLER), "ZENTRAVO_SETUP names no installer")
class WithoutDisplay(unittest.TestCase):
    def test_says_it_needs_a_graphical_session_and_releases_the_guard(self):
        with tempfile.TemporaryDirectory() as root:
            run = InstallerRun(root)
            for attempt in range(2):  # the second run finds the guard free again
                result = run.run_without_display()
                self.assertEqual(result.returncode, EXIT_NO_DISPLAY, "attempt %d: %s" % (attempt, result.stderr))
                lines = [l for l in result.stderr.splitlines() if l.startswith("zentravo-setup:")]
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("graphical session", lines[0])
                self.assertIn("-silent=true", lines[0])


@unittest.skipUnless(INSTALLER and os.path.exists(INSTALLER), "ZENTRAVO_SETUP names no installer")
class TerminationSignals(unittest.TestCase):
    def setUp(self):
        self.procs = drive.Processes()
        self.procs.__enter__()
        self.addCleanup(self.procs.stop_all)
        self.display = drive.start_xvfb(self.procs)
        self.root = tempfile.mkdtemp(prefix="zentravo-lifecycle-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_sigterm_on_the_welcome_page_ends_the_run_in_order(self):
        run = InstallerRun(self.root)
        proc = run.start(self.procs, drive.display_environment(self.display))
        screen = drive.Screen(self.display, run.dump)
        screen.wait_for("the welcome page", lambda: screen.page() == drive.PAGE_WELCOME, timeout=60)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(wait_exit(proc, 20), EXIT_SIGTERM)
        # The guard went with it: the next run gets as far as the display.
        self.assertEqual(run.run_without_display().returncode, EXIT_NO_DISPLAY)

    def test_sigterm_while_the_package_runs_ends_it_within_seconds(self):
        """A package that ignores SIGTERM (its sleep too) is killed after the grace: the
        installer is gone within five seconds of the signal, the package with it, and
        nothing is recorded."""
        www = os.path.join(self.root, "www")
        os.makedirs(www)
        marker = os.path.join(self.root, "package-started")
        with open(os.path.join(www, "slow_setup.exe"), "w") as f:
            f.write(drive.slow_package(marker, "ignore") + drive.PACKAGE_FILLER)
        port, certificate = drive.start_secure_download_service(
            self.procs, www, os.path.join(self.root, "certificate"), aliases={"/software/247": "slow_setup.exe"})
        run = InstallerRun(self.root, download_url="https://127.0.0.1:%d/software/247" % port)
        run.env["SSL_CERT_FILE"] = certificate
        proc = run.start(self.procs, drive.display_environment(self.display))
        screen = drive.Screen(self.display, run.dump)
        folder = os.path.join(self.root, "target")
        screen.click("customeBtn")
        screen.click("installDirEdit")
        screen._run(["xdotool", "key", "ctrl+a", "type", "--delay", "5", folder], "typing the folder")
        screen.wait_for("the typed folder", lambda: (screen.control("installDirEdit") or {}).get("text") == folder,
                        timeout=20)
        screen.click("customeInstallBtn")
        try:
            drive.wait_for("the package to start", lambda: os.path.exists(marker), timeout=60)
        except drive.DriveError as error:
            raise AssertionError("%s; the installer's last lines:\n%s" % (error, run.log_tail()))
        package = int(open(marker).read())
        started = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(wait_exit(proc, 60), EXIT_SIGTERM)
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, 5.0, run.log_tail())
        self.assertGreater(elapsed, 2.5, "the package had no grace to end by itself")
        alive = os.path.exists("/proc/%d" % package) and \
            open("/proc/%d/stat" % package).read().split(") ")[-1][0] not in "ZX"
        self.assertFalse(alive, "the package still runs")
        installed = os.path.join(folder, "Zentravo")
        self.assertNotIn(installed, run.registry_text())

if __name__ == "__main__":
    unittest.main()
