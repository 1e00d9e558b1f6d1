"""The shipped single file on a clean desktop.

dist/zentravo-setup is run inside a clean Debian 12 root (tools/dist/clean_root.sh: glibc, the
GTK 3 stack and the CA certificates, no CJK font) as the root's ordinary user. Every run is a
chroot in a private mount and PID namespace, over an overlay of the root that belongs to one
case and is thrown away after it (the cached root is never written), with a minimal /dev, a
tmpfs /tmp, the host's /tmp/.X11-unix (so that the host's Xvfb is the desktop's display), and
the host's network, so that the download service on the host's loopback is reachable. A host
folder is seen inside as /srv/zentravo-test: the automation view, the package's trail and the
test certificate authority pass through it. When a run's program has ended, the namespace
waits a few seconds for what it started (the product) and then ends with everything in it.

The cases: the unpacked program's libraries all resolve in the root; an unattended https
installation trusts the test authority through the system store, through SSL_CERT_FILE or
SSL_CERT_DIR, and is refused without it; the window's welcome page looks as the headless
preview draws it (Chinese included, which the root has no font for), and a whole installation
clicked through it; an unattended installation without /proc.

Environment: ZENTRAVO_DIST_FILE (default <repo>/dist/zentravo-setup, made with tools/dist.sh
when absent), ZENTRAVO_SKIN_PREVIEW (the preview program of the build), ZENTRAVO_DIST_ARTIFACTS
(where the screenshots and previews are kept; default a temporary folder). Needs root.
"""
import glob
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))
import build_package  # noqa: E402
import drive  # noqa: E402

DIST_FILE = os.environ.get("ZENTRAVO_DIST_FILE") or os.path.join(REPO, "dist", "zentravo-setup")
SKIN_PREVIEW = os.environ.get("ZENTRAVO_SKIN_PREVIEW") or os.path.join(REPO, "build", "zentravo-skin-preview")
CLEAN_ROOT = os.path.join(REPO, "tools", "dist", "clean_root.sh")
DIST_SCRIPT = os.path.join(REPO, "tools", "dist.sh")

# The root's ordinary user (clean_root.sh makes it).
USER, UID = "desktop", 1000
HOME = "/home/" + USER
EXCHANGE = "/srv/zentravo-test"
DOWNLOADS = HOME + "/Downloads"
PACKAGE_ALIAS = "/software/247"

EXIT_NO_DISPLAY = 2
EXIT_DOWNLOAD_FAILED = 14

# Runs inside `unshare --mount --pid --fork` as the namespace's first process: makes the root's
# view, optionally runs a preparation as root inside it, runs the command, waits (bounded) for
# what the command left running, and exits with the command's code. The namespace's mounts and
# processes end with it.
RUNNER = r"""
set -eu
root=$1 upper=$2 work=$3 merged=$4 exchange=$5 with_proc=$6 uid=$7 prepare=$8 linger=$9
shift 9
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# This namespace's processes, for the wait at the end: outside the root, which may lack /proc.
mount -t proc proc /proc
mount -t overlay overlay -o "lowerdir=$root,upperdir=$upper,workdir=$work" "$merged"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$merged/tmp"
mkdir "$merged/tmp/.X11-unix"
if [ -d /tmp/.X11-unix ]; then mount --bind /tmp/.X11-unix "$merged/tmp/.X11-unix"; fi
mount -t tmpfs -o mode=755,nosuid tmpfs "$merged/dev"
for node in null zero full random urandom tty; do
  : >"$merged/dev/$node"
  mount --bind "/dev/$node" "$merged/dev/$node"
done
mkdir -m 1777 "$merged/dev/shm"
ln -s /proc/self/fd "$merged/dev/fd"
ln -s /proc/self/fd/0 "$merged/dev/stdin"
ln -s /proc/self/fd/1 "$merged/dev/stdout"
ln -s /proc/self/fd/2 "$merged/dev/stderr"
mkdir -p "$merged/srv/zentravo-test"
mount --bind "$exchange" "$merged/srv/zentravo-test"
mount -t proc -o nosuid,nodev,noexec proc "$merged/proc"
if [ -n "$prepare" ]; then chroot "$merged" /bin/sh -ec "$prepare" >&2; fi
if [ "$with_proc" != 1 ]; then umount "$merged/proc"; fi
code=0
if [ "$uid" != 0 ]; then
  chroot --userspec="$uid:$uid" --groups="$uid" "$merged" "$@" || code=$?
else
  chroot "$merged" "$@" || code=$?
fi
end=$((SECONDS + linger))
while [ "$SECONDS" -lt "$end" ]; do
  others=0
  for p in /proc/[0-9]*; do [ "${p#/proc/}" = 1 ] || others=$((others + 1)); done
  [ "$others" -eq 0 ] && break
  sleep 0.1
done
exit "$code"
"""

STATE = {}  # what setUpModule found or started: root, processes, certificates, service port


def needed_tools():
    return ["unshare", "chroot", "mount", "openssl", "Xvfb", "xdotool", "import", "convert", "fc-scan"]


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: mounts, namespaces and chroot")
    missing = [tool for tool in needed_tools() if not shutil.which(tool)]
    if missing:
        raise RuntimeError("missing tools: %s (apt-get install util-linux coreutils openssl xvfb xdotool "
                           "imagemagick fontconfig)" % " ".join(missing))
    # The checkout's own file is made anew (tools/dist.sh only redoes what changed), so that
    # the test never tries a file older than the sources; a file named by the environment is
    # tried as it is.
    if not os.environ.get("ZENTRAVO_DIST_FILE"):
        print("making %s with tools/dist.sh" % DIST_FILE, flush=True)
        made = subprocess.run(["bash", DIST_SCRIPT], cwd=REPO, capture_output=True, text=True, timeout=1800)
        if made.returncode != 0 or not os.path.isfile(DIST_FILE):
            raise RuntimeError("tools/dist.sh failed (exit %d) or did not make %s:\n%s" % (
                made.returncode, DIST_FILE, (made.stdout + made.stderr)[-4000:]))
    started = time.monotonic()
    made = subprocess.run(["bash", CLEAN_ROOT], capture_output=True, text=True, timeout=1800)
    if made.returncode != 0:
        raise RuntimeError("tools/dist/clean_root.sh failed (exit %d):\n%s" % (made.returncode, made.stderr[-4000:]))
    STATE["root"] = made.stdout.strip().splitlines()[-1]
    if made.stderr.strip():
        print(made.stderr.strip(), flush=True)  # how long making it took, when it was made now
    print("clean root %s (%.0fs)" % (STATE["root"], time.monotonic() - started), flush=True)

    # Kept after the run: the screenshots and previews a failure points to.
    STATE["artifacts"] = (os.environ.get("ZENTRAVO_DIST_ARTIFACTS")
                          or tempfile.mkdtemp(prefix="zentravo-dist-artifacts-"))
    os.makedirs(STATE["artifacts"], exist_ok=True)
    STATE["folder"] = tempfile.mkdtemp(prefix="zentravo-dist-")
    STATE["procs"] = drive.Processes()
    try:
        STATE["ca"] = make_certificates(os.path.join(STATE["folder"], "tls"))
        www = os.path.join(STATE["folder"], "www")
        package = build_package.build_package(www)
        STATE["port"] = drive.start_download_service(
            STATE["procs"], www, aliases={PACKAGE_ALIAS: os.path.basename(package)},
            tls=(STATE["ca"]["server_cert"], STATE["ca"]["server_key"]))
    except BaseException:
        # unittest skips tearDownModule when this fails.
        tearDownModule()
        raise


def tearDownModule():
    if "procs" in STATE:
        STATE["procs"].stop_all()
    if "folder" in STATE:
        shutil.rmtree(STATE["folder"], ignore_errors=True)


def make_certificates(folder):
    """A test certificate authority and a server certificate it signed for 127.0.0.1."""
    os.makedirs(folder)
    paths = {name: os.path.join(folder, name) for name in ("ca.crt", "ca.key", "server.crt", "server.key",
                                                           "server.csr", "server.ext")}
    with open(paths["server.ext"], "w", encoding="utf-8") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for argv in (
        ["openssl", "req", "-x509"] + ec + ["-days", "2", "-subj", "/CN=Zentravo dist test authority",
                                            "-addext", "basicConstraints=critical,CA:TRUE",
                                            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                                            "-keyout", paths["ca.key"], "-out", paths["ca.crt"]],
        ["openssl", "req"] + ec + ["-subj", "/CN=127.0.0.1", "-keyout", paths["server.key"],
                                   "-out", paths["server.csr"]],
        ["openssl", "x509", "-req", "-in", paths["server.csr"], "-CA", paths["ca.crt"], "-CAkey", paths["ca.key"],
         "-CAcreateserial", "-days", "2", "-extfile", paths["server.ext"], "-out", paths["server.crt"]],
    ):
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(argv[:3]), done.stderr))
    return {"ca": paths["ca.crt"], "server_cert": paths["server.crt"], "server_key": paths["server.key"]}


def download_url():
    return "https://127.0.0.1:%d%s" % (STATE["port"], PACKAGE_ALIAS)


def service(path, post=False):
    """A control request to the download service (HTTPS, like everything it serves); the
    answer's lines."""
    context = ssl.create_default_context(cafile=STATE["ca"]["ca"])
    request = urllib.request.Request("https://127.0.0.1:%d%s" % (STATE["port"], path), data=b"" if post else None,
                                     method="POST" if post else "GET")
    with urllib.request.urlopen(request, timeout=10, context=context) as reply:
        return reply.read().decode().splitlines()


def tail(text, lines=25):
    return "\n".join(text.splitlines()[-lines:])


class RootView:
    """One case's overlay of the clean root, and runs inside it. Files the runs make are read
    from the overlay's upper folder; the dist file and the installer's settings file are put
    in the user's Downloads folder."""

    def __init__(self, folder):
        self.folder = folder
        self.upper, self.work, self.merged, self.exchange = (os.path.join(folder, name)
                                                             for name in ("upper", "work", "merged", "exchange"))
        for path in (self.upper, self.work, self.merged, self.exchange):
            os.makedirs(path)
        os.chown(self.exchange, UID, UID)
        shutil.copy2(DIST_FILE, os.path.join(self.exchange, "zentravo-setup"))
        drive.write_installer_ini(os.path.join(self.exchange, "MorvikInstallerConfig.ini"), download_url(),
                                  extra={"IsCheckNet": "false", "IsEnableAppAnalytics": "false"})
        # The demo's settings go into the user's config folder, where its package, product and
        # uninstaller read them: their trail passes through the exchange folder.
        drive.write_demo_settings(os.path.join(self.exchange, "demo-config"), trail=EXCHANGE + "/trail.log",
                                  pace="0.02")
        # Nothing in the root may reach past loopback; a name lookup is refused at once.
        self.prepare = [
            "echo 'nameserver 127.0.0.1' >/etc/resolv.conf",
            "install -d -o %d -g %d %s" % (UID, UID, DOWNLOADS),
            "install -o %d -g %d -m 755 %s/zentravo-setup %s/" % (UID, UID, EXCHANGE, DOWNLOADS),
            "install -o %d -g %d -m 644 %s/MorvikInstallerConfig.ini %s/" % (UID, UID, EXCHANGE, DOWNLOADS),
            "install -d -o %d -g %d %s/.config %s/.config/zentravo-demo" % (UID, UID, HOME, HOME),
            "install -o %d -g %d -m 644 %s/demo-config/zentravo-demo/settings %s/.config/zentravo-demo/"
            % (UID, UID, EXCHANGE, HOME),
        ]
        self.prepared = False

    def share(self, source, name, mode=0o644):
        """Copies a host file into the folder both sides see; returns its path inside."""
        target = os.path.join(self.exchange, name)
        shutil.copy2(source, target)
        os.chmod(target, mode)
        return EXCHANGE + "/" + name

    def host_path(self, inside):
        """Where a file that runs made (or changed) inside the root is seen from the host."""
        return os.path.join(self.upper, inside.lstrip("/"))

    def exchange_path(self, name):
        return os.path.join(self.exchange, name)

    def environment(self, extra=None):
        env = {"HOME": HOME, "USER": USER, "LOGNAME": USER, "SHELL": "/bin/bash",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def argv(self, command, env=None, user=True, proc=True, prepare=(), linger=5):
        steps = list(prepare)
        if not self.prepared:
            steps = self.prepare + steps
            self.prepared = True
        return (["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child",
                 "bash", "-c", RUNNER, "zentravo-root", STATE["root"], self.upper, self.work, self.merged,
                 self.exchange, "1" if proc else "0", str(UID) if user else "0", "\n".join(steps), str(linger),
                 "/usr/bin/env", "-i"] + ["%s=%s" % item for item in sorted(self.environment(env).items())]
                + list(command))

    def run(self, command, timeout=120, **options):
        """Runs a command inside to its end; returns (exit code, stdout, stderr)."""
        try:
            done = subprocess.run(self.argv(command, **options), capture_output=True, timeout=timeout,
                                  stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as error:
            raise AssertionError("%s did not end within %gs; its last lines:\n%s" % (
                command[0], timeout, tail((error.stderr or b"").decode("utf-8", "replace")))) from error
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def start(self, procs, name, command, log, **options):
        """Starts a command inside, its output into the file log; returns the process."""
        with open(log, "wb") as out:
            return procs.start(name, self.argv(command, **options), stdout=out, stderr=subprocess.STDOUT)


class RootCase(unittest.TestCase):
    """A fresh overlay of the root for each case."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="case-", dir=STATE["folder"])
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.view = RootView(os.path.join(self.folder, "root"))
        self.procs = drive.Processes()
        self.addCleanup(self.assert_root_untouched)
        self.addCleanup(self.procs.stop_all)

    def assert_root_untouched(self):
        """What the case made inside went to its overlay, never into the cached root."""
        for inside in (HOME + "/.cache", DOWNLOADS, "/usr/local/share/ca-certificates/zentravo-test.crt"):
            self.assertFalse(os.path.lexists(os.path.join(STATE["root"], inside.lstrip("/"))),
                             "the cached root was changed: %s" % inside)

    def new_view(self, name):
        return RootView(os.path.join(self.folder, name))

    def installer(self, *args):
        return [DOWNLOADS + "/zentravo-setup"] + list(args)

    def unpacked_programs(self, view):
        """The programs the dist file unpacked into the user's cache, as paths inside."""
        found = glob.glob(view.host_path(HOME + "/.cache/zentravo/*/zentravo-setup"))
        return [HOME + found_path[len(view.host_path(HOME)):] for found_path in found]

    def silent_install(self, view, folder, env=None, proc=True, timeout=180):
        return view.run(self.installer("-silent=true", "-installdir=" + folder, "-downloadurl=" + download_url()),
                        env=env, proc=proc, timeout=timeout)

    def assert_installed(self, view, code, out, err, folder):
        product = folder + "/Zentravo/Zentravo.exe"
        self.assertEqual(code, 0, "the unattended installation failed (exit %d); its last lines:\n%s"
                         % (code, tail(err)))
        self.assertEqual(out.strip(), product, "standard output should name the installed product")
        for name in ("Zentravo.exe", "uninst.ep"):
            path = view.host_path(folder + "/Zentravo/" + name)
            self.assertTrue(os.path.isfile(path) and os.stat(path).st_uid == UID,
                            "%s is missing or not the user's" % path)
        record = drive.read_registry_key(view.host_path(HOME + "/.config"))
        self.assertEqual(record.get("InstallPath"), folder + "/Zentravo", "install record: %r" % record)

    def assert_nothing_installed(self, view, folder):
        self.assertFalse(os.path.exists(view.host_path(folder + "/Zentravo/Zentravo.exe")), "the product was installed")
        self.assertEqual(drive.read_registry_key(view.host_path(HOME + "/.config")), {}, "an install record was written")


class ProgramTest(RootCase):
    def test_unpacked_program_starts_and_every_library_resolves(self):
        # Without a display the window cannot open: the program says so and leaves, which it
        # can only do once the loader has unpacked it and the dynamic linker has found its
        # libraries.
        code, out, err = self.view.run(self.installer(), timeout=60)
        self.assertEqual(code, EXIT_NO_DISPLAY, "expected the no-display exit; got %d:\n%s" % (code, tail(out + err)))
        self.assertIn("-silent=true", err, "the no-display line should name -silent=true:\n%s" % tail(err))
        programs = self.unpacked_programs(self.view)
        self.assertEqual(len(programs), 1, "expected one unpacked program in %s/.cache/zentravo/*/, found %r"
                         % (HOME, programs))
        code, out, err = self.view.run(["ldd", programs[0]], timeout=60)
        self.assertEqual(code, 0, "ldd failed (exit %d): %s" % (code, err))
        print("libraries of %s in the clean root:\n%s" % (programs[0], out))
        unresolved = [line.strip() for line in out.splitlines() if "not found" in line]
        self.assertEqual(unresolved, [], "libraries not found in the clean root")


class UnattendedInstallTest(RootCase):
    def test_https_install_trusts_the_authority_only_where_given(self):
        # (what, how the authority is made known, expected exit code)
        cases = [
            ("the system store", "store", 0),
            ("SSL_CERT_FILE", "file", 0),
            ("SSL_CERT_DIR", "dir", 0),
            ("nowhere", None, EXIT_DOWNLOAD_FAILED),
        ]
        for what, how, expected in cases:
            with self.subTest(trusted_through=what):
                view = self.new_view("view-%s" % (how or "none"))
                env, prepare = {}, []
                if how == "store":
                    inside = view.share(STATE["ca"]["ca"], "authority.crt")
                    prepare = ["cp %s /usr/local/share/ca-certificates/zentravo-test.crt" % inside,
                               "update-ca-certificates >/dev/null"]
                elif how == "file":
                    env["SSL_CERT_FILE"] = view.share(STATE["ca"]["ca"], "authority.pem")
                elif how == "dir":
                    folder = view.exchange_path("authorities")
                    os.makedirs(folder)
                    shutil.copy2(STATE["ca"]["ca"], os.path.join(folder, "authority.pem"))
                    subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True, timeout=30)
                    env["SSL_CERT_DIR"] = EXCHANGE + "/authorities"
                view.prepare += prepare
                folder = HOME + "/Apps"
                service("/_clear_log", post=True)
                code, out, err = self.silent_install(view, folder, env=env)
                requests = service("/_log")
                if expected == 0:
                    self.assert_installed(view, code, out, err, folder)
                    self.assertTrue([r for r in requests if r.startswith("GET /")],
                                    "the package was never fetched: %r" % requests)
                else:
                    self.assertEqual(code, expected, "an unknown authority should fail the download (exit %d); "
                                     "got %d:\n%s" % (expected, code, tail(err)))
                    self.assert_nothing_installed(view, folder)
                    # Refused in the handshake: not one request reached the service.
                    self.assertEqual(requests, [], "requests made past a refused handshake")

    def test_install_without_proc_takes_its_arguments_from_argv(self):
        view = self.view
        view.prepare += ["cp %s /usr/local/share/ca-certificates/zentravo-test.crt"
                         % view.share(STATE["ca"]["ca"], "authority.crt"), "update-ca-certificates >/dev/null"]
        folder = HOME + "/Apps"
        code, out, err = self.silent_install(view, folder, proc=False)
        self.assert_installed(view, code, out, err, folder)


class Image:
    """An RGB image read through ImageMagick, blurred (a Gaussian of sigma blur pixels) when asked."""

    def __init__(self, path, blur=None):
        argv = ["convert", path, "-alpha", "off"] + (["-blur", "0x%g" % blur] if blur else [])
        data = subprocess.run(argv + ["-depth", "8", "ppm:-"], capture_output=True, timeout=60, check=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not header:
            raise AssertionError("ImageMagick gave no PPM for %s" % path)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]
        self.path = path


def differences(a, b, rect=None, threshold=48):
    """(pixels farther apart than threshold in some channel, pixels compared, mean of the
    largest channel difference) of two images of one size, within rect (x, y, w, h)."""
    if (a.width, a.height) != (b.width, b.height):
        raise AssertionError("%s is %dx%d, %s is %dx%d" % (a.path, a.width, a.height, b.path, b.width, b.height))
    x0, y0, w, h = rect or (0, 0, a.width, a.height)
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(a.width, x0 + w), min(a.height, y0 + h)
    differing = total = 0
    for y in range(y0, y1):
        start, end = (y * a.width + x0) * 3, (y * a.width + x1) * 3
        row_a, row_b = a.pixels[start:end], b.pixels[start:end]
        for i in range(0, end - start, 3):
            d = max(abs(row_a[i] - row_b[i]), abs(row_a[i + 1] - row_b[i + 1]), abs(row_a[i + 2] - row_b[i + 2]))
            total += d
            if d > threshold:
                differing += 1
    count = max(1, (x1 - x0) * (y1 - y0))
    return differing, count, total / count


CJK = re.compile("[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]")


class WindowTest(RootCase):
    @classmethod
    def setUpClass(cls):
        cls.display_procs = drive.Processes()
        try:
            cls.display = drive.start_xvfb(cls.display_procs)
        except Exception:
            cls.display_procs.stop_all()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.display_procs.stop_all()

    def root_fonts_config(self):
        """A fontconfig set-up with the root's fonts alone: what the root's desktop has."""
        path = os.path.join(self.folder, "root-fonts.conf")
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                    "  <dir>%s/usr/share/fonts</dir>\n  <cachedir>%s/fontconfig-cache</cachedir>\n"
                    '  <include ignore_missing="yes">%s/etc/fonts/conf.d</include>\n</fontconfig>\n'
                    % (STATE["root"], self.folder, STATE["root"]))
        return path

    def preview(self, name, env=None):
        path = os.path.join(STATE["artifacts"], name)
        done = subprocess.run([SKIN_PREVIEW, "--layout", "MainWnd.xml", "--select", "mainTabLt=0", "--out", path],
                              env=drive.apply_environment(os.environ, env or {}), capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, "the preview failed: %s" % done.stderr)
        return Image(path)

    def test_welcome_page_as_previewed_then_installed_through_the_window(self):
        self.assertTrue(os.path.isfile(SKIN_PREVIEW), "no preview program at %s" % SKIN_PREVIEW)
        # The premise: no font of the root covers Chinese, so only what the program carries can.
        font_dirs = [path for path in (os.path.join(STATE["root"], inside) for inside in (
            "usr/share/fonts", "usr/local/share/fonts", "usr/X11R6/lib/X11/fonts", "home/%s/.fonts" % USER,
            "home/%s/.local/share/fonts" % USER)) if os.path.isdir(path)]
        scanned = subprocess.run(["fc-scan", "--format", "%{file}: %{lang}\n"] + font_dirs,
                                 capture_output=True, text=True, timeout=120)
        self.assertTrue(scanned.stdout, "fc-scan found no font in the clean root: %s" % scanned.stderr)
        chinese = [line.split(":")[0] for line in scanned.stdout.splitlines() if re.search(r"\bzh-cn\b", line)]
        self.assertEqual(chinese, [], "the clean root has fonts for Chinese")

        view = self.view
        view.prepare += ["cp %s /usr/local/share/ca-certificates/zentravo-test.crt"
                         % view.share(STATE["ca"]["ca"], "authority.crt"), "update-ca-certificates >/dev/null"]
        dump = view.exchange_path("ui-view.json")
        env = drive.display_environment(self.display)
        env["ZENTRAVO_UI_DUMP"] = EXCHANGE + "/ui-view.json"
        log = os.path.join(self.folder, "installer.log")
        trail = drive.Trail(view.exchange_path("trail.log"))
        proc = view.start(self.procs, "installer in the clean root", self.installer("-downloadurl=" + download_url()),
                          log, env=env, linger=10)
        screen = drive.Screen(self.display, dump)

        def log_tail():
            with open(log, encoding="utf-8", errors="replace") as f:
                return tail(f.read(), 30)

        def check():
            if proc.poll() is not None:
                raise drive.DriveError("the installer ended (exit %d) early; its last lines:\n%s"
                                       % (proc.returncode, log_tail()))
            dialog = screen.failure_dialog()
            if dialog:
                screen.screenshot(os.path.join(STATE["artifacts"], "failure.png"))
                raise drive.DriveError("the installer showed %s: %s; its last lines:\n%s" % (
                    dialog.get("layout"), " | ".join(screen.texts(dialog)), log_tail()))

        def welcome():
            return screen.page() == drive.PAGE_WELCOME and screen.control("defaultInstallBtn", drive.MAIN_LAYOUT)
        screen.wait_for("the welcome page", welcome, 60, check=check)
        # Off every control, so that none is drawn hovered; then let it draw.
        subprocess.run(["xdotool", "mousemove", "1", "1"], env=drive.apply_environment(
            os.environ, {"DISPLAY": str(self.display)}), check=True, timeout=15)
        time.sleep(1.0)
        window = screen.window(drive.MAIN_LAYOUT)
        x, y, w, h = window["rect"]
        shot = os.path.join(STATE["artifacts"], "window-welcome.png")
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "png:" + shot],
                       env=drive.apply_environment(os.environ, {"DISPLAY": str(self.display)}), check=True, timeout=30)
        with self.subTest(step="the welcome page as the preview draws it"):
            self.compare_with_preview(shot, window)
        with self.subTest(step="an installation through the window"):
            self.install_through_window(screen, proc, check, trail, view, log_tail)

    def install_through_window(self, screen, proc, check, trail, view, log_tail):
        """From the welcome page to the finished page, then 立即体验: the installer closes and
        the product has started."""
        def click_until(name, done, what):
            for attempt in range(3):
                screen.click(name, drive.MAIN_LAYOUT, check=check)
                try:
                    return screen.wait_for(what, done, 5.0, check=check)
                except drive.DriveError:
                    if attempt == 2 or screen.control(name, drive.MAIN_LAYOUT) is None:
                        raise
        treaty = screen.control("treatyCb", drive.MAIN_LAYOUT)
        if treaty and not treaty.get("selected"):
            click_until("treatyCb", lambda: (screen.control("treatyCb", drive.MAIN_LAYOUT) or {}).get("selected"),
                        "the licence box ticked")
        click_until("defaultInstallBtn", lambda: screen.page() in (drive.PAGE_PROGRESS, drive.PAGE_FINISHED),
                    "the progress page")
        try:
            screen.wait_for("the finished page", lambda: screen.page() == drive.PAGE_FINISHED, 120, check=check)
        except drive.DriveError:
            screen.screenshot(os.path.join(STATE["artifacts"], "not-finished.png"))
            raise
        folders = trail.installed_folders()
        self.assertTrue(folders, "the package reported no installation")
        folder = folders[-1]
        screen.click("openProduceBtn", drive.MAIN_LAYOUT, check=check)
        try:
            code = proc.wait(30)
        except subprocess.TimeoutExpired:
            screen.screenshot(os.path.join(STATE["artifacts"], "still-open.png"))
            raise AssertionError("the installer did not close within 30s of 立即体验")
        self.assertEqual(code, 0, "the installer's exit code; its last lines:\n%s" % log_tail())
        for name in ("Zentravo.exe", "uninst.ep"):
            self.assertTrue(os.path.isfile(view.host_path(folder + "/" + name)), "%s/%s is missing" % (folder, name))
        self.assertTrue(os.path.isfile(view.host_path(folder + "/run.log")), "the product was not started")

    def compare_with_preview(self, shot, window):
        """The window's screenshot against the preview of the page: as a whole, few pixels may
        differ; each Chinese text, slightly blurred so that a glyph's edge drawn a little
        differently (the font's hinting) does not count, almost none."""
        expected = self.preview("preview-welcome.png")
        # The root's fonts alone, and no cache folder to put the carried font in: boxes.
        boxes = self.preview("preview-welcome-root-fonts.png", {"FONTCONFIG_FILE": self.root_fonts_config(),
                                                                "XDG_CACHE_HOME": "/dev/null/no-cache"})
        x0, y0 = window["rect"][:2]
        texts = [(c["name"], c["text"], (c["rect"][0] - x0, c["rect"][1] - y0, c["rect"][2], c["rect"][3]))
                 for c in window.get("controls") or []
                 if c.get("visible", True) and CJK.search(c.get("text") or "")]
        self.assertTrue(texts, "no Chinese text on the welcome page's view")
        expected_blurred = Image(expected.path, blur=1)

        def verdict(path):
            """What differs from the preview: the whole window, then each Chinese text."""
            problems = []
            differing, count, mean = differences(expected, Image(path))
            line = "%s: %d of %d pixels differ by more than 48, mean %.3f" % (
                os.path.basename(path), differing, count, mean)
            if differing > count / 500 or mean > 1.0:
                problems.append(line)
            print(line)
            blurred = Image(path, blur=1)
            for name, text, rect in texts:
                differing, count, mean = differences(expected_blurred, blurred, rect, threshold=24)
                line = "  %s %r at %r, blurred: %d of %d pixels differ by more than 24, mean %.3f" % (
                    name, text, rect, differing, count, mean)
                if differing > count / 100:
                    problems.append(line)
                print(line)
            return problems

        # Chinese drawn without a font for it (boxes, as the root alone would draw it without the
        # carried font) must fail the comparison, or passing it would mean nothing.
        self.assertTrue(verdict(boxes.path), "the comparison cannot tell boxes from Chinese text: does this machine "
                        "lack a font for Chinese too (fonts-wqy-microhei), so that the preview draws boxes as well?")
        problems = verdict(shot)
        self.assertEqual(problems, [], "the window differs from the preview (see %s)" % STATE["artifacts"])

if __name__ == "__main__":
    unittest.main()
