"""Unattended installation end to end: the real installer with -silent=true against the
download service, the collector and the demo package (or stand-in packages), without a
display, its per-user state in a folder of its own.

Run by ctest with the installer's path in ZENTRAVO_SETUP (and the NetworkManager stand-in's in
ZENTRAVO_FAKE_NM, when it was built)."""
import json
import os
import pty
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))
import build_package  # noqa: E402
import drive  # noqa: E402

INSTALLER = os.environ.get("ZENTRAVO_SETUP", "")
FAKE_NM = os.environ.get("ZENTRAVO_FAKE_NM", "")
PACKAGE_ALIAS = "/software/247"

EXIT_PRODUCT_RUNNING = 10
EXIT_INVALID_FOLDER = 11
EXIT_LOW_DISK = 12
EXIT_NO_NETWORK = 13
EXIT_DOWNLOAD_FAILED = 14
EXIT_INSTALL_FAILED = 15
EXIT_REMOVAL_FAILED = 16
EXIT_UNTRUSTED_PACKAGE = 17
EXIT_SIGINT = 128 + signal.SIGINT


def recording_package(args_file):
    """A package that notes its arguments in args_file, then installs nothing but says it did."""
    return """#!/bin/sh
printf '%%s\\n' "$@" > %s
folder=""
for a in "$@"; do case "$a" in /D=*) folder="${a#/D=}";; esac; done
echo "Progress=0.5"
echo "InstPath=$folder"
echo "State=Success"
exit 0
""" % shlex.quote(args_file)


FAILING_PACKAGE = """#!/bin/sh
echo "Progress=0.3"
echo "Error=安装包已损坏"
exit 1
"""
FAILING_UNINSTALLER = """#!/bin/sh
echo "Error=无法卸载"
exit 1
"""


def read_all(fd):
    """Everything a pseudo-terminal's master reads until its slave side is closed."""
    chunks = []
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO once the last slave descriptor is closed
            break
        if not data:
            break
        chunks.append(data)
    return b"".join(chunks)


def product_processes():
    """Processes the installer counts as the product or its uninstaller running."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            names = {os.path.basename(os.readlink("/proc/%s/exe" % pid))}
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                names |= {os.path.basename(a.decode(errors="replace")) for a in f.read().split(b"\0")[:2]}
        except OSError:
            continue
        if names & {"Zentravo.exe", "Zentravo_un_asa.exe"}:
            found.append(int(pid))
    return found


@unittest.skipUnless(INSTALLER and os.path.exists(INSTALLER), "ZENTRAVO_SETUP names no installer")
class SilentInstall(unittest.TestCase):
    def setUp(self):
        self.procs = drive.Processes()
        self.procs.__enter__()
        self.addCleanup(self.procs.stop_all)
        self.root = tempfile.mkdtemp(prefix="zentravo-silent-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.www = os.path.join(self.root, "www")
        os.makedirs(self.www)
        self.trail = os.path.join(self.root, "trail.log")
        self.args_file = os.path.join(self.root, "package-args")

    # --- pieces ----------------------------------------------------------------------------
    def serve(self, name, content=None, pad_bytes=build_package.DEFAULT_PAD_BYTES):
        """Serves a package at the product address: the demo package, or a script given as text."""
        if content is None:
            path = build_package.build_package(self.www, pad_bytes=pad_bytes)
            name = os.path.basename(path)
        else:
            with open(os.path.join(self.www, name), "w", encoding="utf-8") as f:
                f.write(content + drive.PACKAGE_FILLER)
        self.port, self.certificate = drive.start_secure_download_service(
            self.procs, self.www, os.path.join(self.root, "certificate"), aliases={PACKAGE_ALIAS: name})
        self.collector = drive.start_collector(self.procs)

    def faults(self, rules):
        request = urllib.request.Request("http://127.0.0.1:%d/_faults" % self.port, data=json.dumps(rules).encode(),
                                         method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def service_log(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/_log" % self.port, timeout=5) as reply:
            return reply.read().decode().splitlines()

    def installer(self, extra_ini=None, scheme="https"):
        folder = os.path.join(self.root, "setup")
        os.makedirs(folder, exist_ok=True)
        program = os.path.join(folder, "zentravo-setup")
        shutil.copy2(INSTALLER, program)
        ini = {"IsCheckNet": "false", "IsEnableAppAnalytics": "true"}
        ini.update(extra_ini or {})
        drive.write_installer_ini(os.path.join(folder, "MorvikInstallerConfig.ini"),
                                  "%s://127.0.0.1:%d%s" % (scheme, self.port, PACKAGE_ALIAS),
                                  "http://127.0.0.1:%d/sa?project=pc" % self.collector, ini)
        return program

    def environment(self, extra=None):
        places = drive.state_environment(os.path.join(self.root, "state"))
        drive.write_demo_settings(places["XDG_CONFIG_HOME"], trail=self.trail, pace="0.02")
        env = drive.apply_environment(os.environ, places)
        # A private runtime folder (the state's cache folder holds the instance guard) keeps
        # these runs clear of the installer runs of other checkouts on the same machine.
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env = drive.apply_environment(env, {
            "SSL_CERT_FILE": getattr(self, "certificate", None),
            "DISPLAY": None, "WAYLAND_DISPLAY": None,
            # No NetworkManager to ask unless a test provides one.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-bus")})
        env.update(extra or {})
        return env

    def run_silent(self, args=(), extra_ini=None, env=None, timeout=120, product_expected=False, scheme="https"):
        """Runs to the end with standard error a file; returns (exit code, stdout, stderr)."""
        for _attempt in range(3):
            if not product_expected:
                # The installer refuses while any Zentravo runs on the machine, ours or not
                # (other checkouts' tests start demo products too).
                drive.wait_for("no Zentravo running", lambda: not product_processes(), 120, poll=0.5)
            result = self._run_once(args, extra_ini, env, timeout, scheme)
            if product_expected or result[0] != EXIT_PRODUCT_RUNNING:
                return result
        return result

    def _run_once(self, args, extra_ini, env, timeout, scheme):
        program = self.installer(extra_ini, scheme)
        err_path = os.path.join(self.root, "stderr-%d.txt" % time.monotonic_ns())
        with open(err_path, "wb") as err:
            proc = self.procs.start("installer", [program, "-silent=true"] + list(args),
                                    env=self.environment(env), stdout=subprocess.PIPE, stderr=err)
            try:
                out, _ = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                raise AssertionError("the installer did not end within %gs" % timeout)
        with open(err_path, encoding="utf-8", errors="replace") as f:
            return proc.returncode, out.decode("utf-8", "replace"), f.read()

    def default_folder(self):
        return os.path.join(self.root, "state", "data", "morvik", "Zentravo")

    def assert_installed(self, code, out, err, folder):
        self.assertEqual(code, 0, err[-3000:])
        self.assertEqual(out, os.path.join(folder, "Zentravo.exe") + "\n")
        for name in ("Zentravo.exe", "uninst.ep", "set.ini"):
            self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
        self.assertFalse(os.path.exists(os.path.join(folder, "__Package_Zentravo.exe")), "the package was left")
        self.assertIn(folder, self.registry_text())
        # Nothing is started in this mode.
        self.assertFalse(os.path.exists(os.path.join(folder, "run.log")))

    def registry_text(self):
        text = ""
        for dirpath, _, files in os.walk(os.path.join(self.root, "state", "config", "morvik-registry")):
            for name in files:
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def user_lines(self, err):
        return [line for line in err.splitlines() if line.startswith("zentravo-setup: ")]

    # --- the two paths -----------------------------------------------------------------------
    def test_fresh_install_then_update_with_plain_progress(self):
        self.serve(None)
        code, out, err = self.run_silent()
        self.assert_installed(code, out, err, self.default_folder())
        lines = self.user_lines(err)
        self.assertNotIn("\r", err)
        stages = [l.split(" [")[0] for l in lines if " [" in l]
        self.assertIn("zentravo-setup: downloading", stages)
        self.assertIn("zentravo-setup: installing", stages)
        self.assertTrue(any(l.endswith("100%") for l in lines), lines)
        # One plain line per stage and per tenth: never more than a dozen or so.
        self.assertLessEqual(len([l for l in lines if " [" in l]), 14, lines)

        # Only task events reach the collector: nothing was clicked or viewed.
        records = drive.wait_for("the collector's records", lambda: drive.collector_records(self.collector), 20)
        events = {r.get("event") for r in records}
        self.assertFalse(events & {"MvEventClick", "MvEventView"}, events)
        text = "\n".join(json.dumps(r, ensure_ascii=False) for r in records)
        for task in ("下载器启动", "开始下载大包", "大包下载完毕", "安装成功"):
            self.assertIn('"%s"' % task, text)

        # The second run finds the installation, updates it in place, removing it first.
        trail = drive.Trail(self.trail)
        code, out, err = self.run_silent(["-installdir=" + os.path.join(self.root, "ignored")])
        self.assert_installed(code, out, err, self.default_folder())
        self.assertIn("检测到计算机中已存在此软件，是否为您更新为最新版本？", err)
        self.assertIn("[安装最新版本]", err)
        self.assertEqual(trail.removed_folders(), [self.default_folder()])
        self.assertEqual(trail.installed_folders(), [self.default_folder()])
        self.assertIn("zentravo-setup: removing the earlier version", err)

    def test_install_dir_with_blanks_and_non_ascii_and_the_two_choices(self):
        self.serve("recording_setup.exe", recording_package(self.args_file))
        chosen = os.path.join(self.root, "目标 文件夹")
        code, out, err = self.run_silent(["-installdir=" + chosen, "-desktopshortcut=false", "-quicklaunch=false"])
        folder = os.path.join(chosen, "Zentravo")
        self.assertEqual(code, 0, err[-3000:])
        self.assertEqual(out, os.path.join(folder, "Zentravo.exe") + "\n")
        self.assertIn(folder, self.registry_text())
        with open(self.args_file, encoding="utf-8") as f:
            args = f.read().splitlines()
        self.assertIn("-dsc=false", args)
        self.assertIn("-ssc=false", args)
        self.assertEqual(args[-1], "/D=" + folder)

    # --- failures ----------------------------------------------------------------------------
    def test_each_failure_has_its_exit_code_and_text(self):
        self.serve(None)
        fake_product = os.path.join(self.root, "bin", "Zentravo.exe")
        os.makedirs(os.path.dirname(fake_product))
        shutil.copy2(shutil.which("sleep"), fake_product)
        cases = [
            ("product running", [], None, EXIT_PRODUCT_RUNNING, "正在运行，请退出程序后再安装", "https"),
            ("invalid folder", ["-installdir=/proc/zentravo-nowhere"], None, EXIT_INVALID_FOLDER, "无效路径",
             "https"),
            ("download failed", [], [{"path": "/", "method": "GET", "status": 500}], EXIT_DOWNLOAD_FAILED,
             "当前网络环境较差，请在网络通畅时进行重试", "https"),
            # Over plain http the digest came in a redirect that anyone on the path could write.
            ("package over plain http", [], None, EXIT_UNTRUSTED_PACKAGE,
             "安装包经由未加密的连接下载且无法校验，为安全起见已停止安装", "http"),
        ]
        for name, args, rules, expected, text, scheme in cases:
            with self.subTest(name):
                product = None
                if name == "product running":
                    product = self.procs.start("fake product", [fake_product, "60"])
                    drive.wait_for("the fake product", lambda: product.poll() is None, 5)
                self.faults(rules or [])
                try:
                    code, out, err = self.run_silent(args, timeout=240, product_expected=product is not None,
                                                     scheme=scheme)
                finally:
                    if product:
                        drive.Processes.stop(product)
                self.assertEqual(code, expected, err[-3000:])
                self.assertEqual(out, "")
                self.assertTrue(any(text in line for line in self.user_lines(err)), err[-3000:])
                self.assertNotIn(self.default_folder(), self.registry_text())

    def test_a_failing_package_and_a_failing_removal(self):
        self.serve("failing_setup.exe", FAILING_PACKAGE)
        code, out, err = self.run_silent()
        self.assertEqual(code, EXIT_INSTALL_FAILED, err[-3000:])
        self.assertIn("zentravo-setup: [温馨提示] 安装包已损坏", err)
        self.assertIn("the installation failed", err)

        # A recorded installation whose uninstaller fails cannot be updated.
        self.procs.stop_all()
        shutil.rmtree(self.www)
        os.makedirs(self.www)
        self.serve(None)
        code, out, err = self.run_silent()
        self.assert_installed(code, out, err, self.default_folder())
        uninstaller = os.path.join(self.default_folder(), "uninst.ep")
        with open(uninstaller, "w") as f:
            f.write(FAILING_UNINSTALLER)
        os.chmod(uninstaller, 0o755)
        code, out, err = self.run_silent()
        self.assertEqual(code, EXIT_REMOVAL_FAILED, err[-3000:])
        self.assertIn("the earlier version could not be removed", err)

    def test_low_disk_space(self):
        if os.geteuid() != 0:
            self.skipTest("a small file system needs root to mount")
        self.serve(None)
        small = os.path.join(self.root, "small")
        os.makedirs(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", small]).returncode != 0:
            self.skipTest("cannot mount a small tmpfs")
        self.addCleanup(subprocess.run, ["umount", "-l", small])
        code, out, err = self.run_silent(["-installdir=" + small])
        self.assertEqual(code, EXIT_LOW_DISK, err[-3000:])
        self.assertIn("当前磁盘剩余空间低于1GB，请修改安装路径", err)

    @unittest.skipUnless(FAKE_NM and os.path.exists(FAKE_NM) and shutil.which("dbus-daemon"),
                         "no NetworkManager stand-in or dbus-daemon")
    def test_no_network(self):
        self.serve(None)
        socket_path = os.path.join(self.root, "bus")
        conf = os.path.join(self.root, "bus.conf")
        with open(conf, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    '<busconfig><type>custom</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>'
                    '<allow receive_sender="*"/></policy></busconfig>\n' % socket_path)
        daemon = self.procs.start("dbus-daemon", ["dbus-daemon", "--nofork", "--print-address",
                                                  "--config-file=" + conf], stdout=subprocess.PIPE)
        address = drive._read_line(daemon.stdout, 10)
        self.assertTrue(address)
        bus = {"DBUS_SYSTEM_BUS_ADDRESS": address.strip()}
        manager = self.procs.start("network manager", [FAKE_NM, "1"], stdout=subprocess.PIPE,
                                   env=drive.apply_environment(os.environ, bus))
        self.assertEqual(drive._read_line(manager.stdout, 10), "ready")
        code, out, err = self.run_silent(extra_ini={"IsCheckNet": "true"}, env=bus)
        self.assertEqual(code, EXIT_NO_NETWORK, err[-3000:])
        self.assertIn("当前网络环境较差，请在网络通畅时进行安装", err)

    # --- a terminal, and Ctrl+C --------------------------------------------------------------
    def test_progress_is_one_line_redrawn_on_a_terminal(self):
        self.serve(None, pad_bytes=3 << 20)
        self.faults([{"path": "/", "method": "GET", "throttle": 1 << 20}])
        program = self.installer()
        drive.wait_for("no Zentravo running", lambda: not product_processes(), 120, poll=0.5)
        master, slave = pty.openpty()
        try:
            proc = self.procs.start("installer", [program, "-silent=true"], env=self.environment(),
                                    stdout=subprocess.PIPE, stderr=slave)
        finally:
            os.close(slave)
        output = []
        reader = threading.Thread(target=lambda: output.append(read_all(master)), daemon=True)
        reader.start()
        out, _ = proc.communicate(timeout=120)
        reader.join(20)
        os.close(master)
        text = output[0].decode("utf-8", "replace") if output else ""
        self.assertEqual(proc.returncode, 0, text[-3000:])
        self.assertEqual(out.decode(), os.path.join(self.default_folder(), "Zentravo.exe") + "\n")
        redraws = [part for part in text.split("\r") if part.startswith("zentravo-setup: downloading [")]
        self.assertGreaterEqual(len(redraws), 2, text[-3000:])
        self.assertTrue(all(part.rstrip("\n").endswith("\x1b[K") for part in redraws), redraws)
        # While the bytes flow, the line tells their speed and the time left.
        self.assertTrue(any("/s" in part and " left" in part for part in redraws), redraws)
        # The diagnostic lines still reach the terminal, each in the place of the erased
        # progress line, which comes back below it.
        self.assertIn("DL_CODE_START", text)
        lines = text.replace("\r\n", "\n").split("\n")
        for line in lines:
            if "DL_CODE_START" in line:
                last = line.split("\r")[-1]
                self.assertTrue(last.startswith("\x1b[K<P") or last.startswith("<P"), repr(line))
        # What stays on the screen: each line as the last carriage return left it. The
        # progress line is there once at the end of the run, not above every other line.
        screen = [line.split("\r")[-1] for line in lines if line.split("\r")[-1]]
        progress = [line for line in screen if line.startswith("zentravo-setup: ") and " [" in line]
        self.assertEqual(len(progress), 1, screen[-20:])
        self.assertTrue(progress[0].startswith("zentravo-setup: installing [####"), progress)
        self.assertEqual(screen[-2], "zentravo-setup: installing [%s] 100%%\x1b[K" % ("#" * 24), screen[-5:])
        self.assertTrue(screen[-1].startswith("zentravo-setup: installed into "), screen[-5:])

    def interrupt_the_download(self):
        """Starts an installation of a slowly served package and ends it with SIGINT once
        more than 1 MiB has arrived; returns the size of the part file it left (0: none)."""
        self.serve(None, pad_bytes=4 << 20)
        self.faults([{"path": "/", "method": "GET", "throttle": 512 << 10}])
        program = self.installer()
        part = os.path.join(self.default_folder(), "__Package_Zentravo.exe.part")
        drive.wait_for("no Zentravo running", lambda: not product_processes(), 120, poll=0.5)
        with open(os.path.join(self.root, "first.txt"), "wb") as err:
            proc = self.procs.start("installer", [program, "-silent=true"], env=self.environment(),
                                    stdout=subprocess.PIPE, stderr=err)
            drive.wait_for("a part of the download", lambda: os.path.exists(part) and os.path.getsize(part) > 1 << 20,
                           60, check=lambda: self.assertIsNone(proc.poll()))
            proc.send_signal(signal.SIGINT)
            out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, EXIT_SIGINT)
        self.assertEqual(out, b"")
        self.assertNotIn(self.default_folder(), self.registry_text())
        self.faults([])
        urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/_clear_log" % self.port, data=b"",
                                                      method="POST"), timeout=5).close()
        return os.path.getsize(part) if os.path.exists(part) else 0

    def test_ctrl_c_during_the_download_then_a_second_run_installs(self):
        self.interrupt_the_download()
        code, out, err = self.run_silent()
        self.assert_installed(code, out, err, self.default_folder())

    # An orderly end (Ctrl+C, SIGTERM) keeps the part file and its address, as a killed run
    # leaves them, so that the next run resumes instead of starting again from zero.
    def test_a_second_run_resumes_what_ctrl_c_interrupted(self):
        kept = self.interrupt_the_download()
        self.assertGreater(kept, 1 << 20, "Ctrl+C left no part file to resume")
        code, out, err = self.run_silent()
        self.assert_installed(code, out, err, self.default_folder())
        ranges = [line.split()[-1] for line in self.service_log() if line.startswith("GET ")]
        starts = [int(r.split("=")[1].split("-")[0]) for r in ranges if r.startswith("bytes=")]
        # The second run asks only for what the first had not fetched.
        self.assertTrue(starts and max(starts) >= kept // 2, ranges)

    def test_ctrl_c_at_the_terminal_while_the_package_runs_ends_it_and_says_what_is_installed(self):
        """The package is asked to end, and the run is over within seconds: a package that
        dies at SIGTERM leaves nothing installed, one that finishes at it is recorded, and
        the last lines say which."""
        for on_term, installed in ((None, False), ("finish", True)):
            with self.subTest(on_term=on_term):
                marker = os.path.join(self.root, "package-started-%s" % on_term)
                self.serve("slow_setup.exe", drive.slow_package(marker, on_term))
                program = self.installer()
                drive.wait_for("no Zentravo running", lambda: not product_processes(), 120, poll=0.5)
                with open(os.path.join(self.root, "ctrl-c-%s.txt" % on_term), "wb") as err:
                    proc = self.procs.start("installer", [program, "-silent=true"], env=self.environment(),
                                            stdout=subprocess.PIPE, stderr=err)
                    drive.wait_for("the package to start", lambda: os.path.exists(marker), 60,
                                   check=lambda: self.assertIsNone(proc.poll()))
                    started = time.monotonic()
                    # As the terminal sends it: to the whole foreground process group, which
                    # the package (a group of its own) is not in.
                    os.killpg(proc.pid, signal.SIGINT)
                    out, _ = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, EXIT_SIGINT)
                self.assertLess(time.monotonic() - started, 5.0, "the package held the run")
                self.assertEqual(out, b"")
                with open(os.path.join(self.root, "ctrl-c-%s.txt" % on_term), encoding="utf-8") as f:
                    lines = [line for line in f.read().splitlines() if line.startswith("zentravo-setup: ")]
                package = int(open(marker).read())
                self.assertFalse(os.path.exists("/proc/%d" % package) and
                                 open("/proc/%d/stat" % package).read().split(") ")[-1][0] not in "ZX",
                                 "the package still runs")
                if installed:
                    self.assertIn(self.default_folder(), self.registry_text())
                    self.assertEqual(lines[-2], "zentravo-setup: [温馨提示] 安装程序已中断，产品已安装", lines[-4:])
                    self.assertIn("the product is installed in " + self.default_folder(), lines[-1])
                else:
                    self.assertNotIn(self.default_folder(), self.registry_text())
                    self.assertEqual(lines[-2], "zentravo-setup: [温馨提示] 安装程序已中断，产品未安装", lines[-4:])
                    self.assertIn("the product is not installed", lines[-1])
                self.assertFalse(os.path.exists(os.path.join(self.default_folder(), "__Package_Zentravo.exe")))

if __name__ == "__main__":
    unittest.main()
