"""The demonstration's own parts, each against the interface the installer holds it to.

- The demo package, run as the installer runs it (mode 0700, the silent switches, the
  install folder quoted after -instdir= and unquoted last after /D=), must speak the console
  line protocol: known keys only, progress rising within 0..1, the product's paths, a start
  style of "UserStartup" and no start page, and "State=Success" last.
- The demo uninstaller, run as a copy named Zentravo_un_asa.exe with "_?=<folder>" last,
  removes what the installation put there and nothing else.
- The download service answers the product address with a redirect to /<md5>/<name> whose
  digest is that of the file being served now.
- The collector prints each record it accepts.
- The driver finds controls in the automation view topmost window first.
"""
import hashlib
import http.client
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import base64
import gzip

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))

import build_package  # noqa: E402
import drive  # noqa: E402

# The keys of the package protocol; "Encode=" and "Progress=", "Error=", "State=" are also
# the uninstaller's.
PACKAGE_KEYS = ("Progress=", "InstPath=", "State=", "InstallVersion=", "ExePath=", "StartExe=", "UninstExePath=",
                "UninstExe=", "UninstEp=", "Error=", "TopShowDetention=", "FinsihCloseDetention=", "StartUrl=",
                "StartupStyle=", "Encode=", "Message=")
UNINSTALLER_KEYS = ("Progress=", "Error=", "State=", "Encode=")
SWITCHES = ["/S", "-console=show", "-version=1.0.0", "-adminact=false", "-authorizationact=true", "-dsc=true",
            "-ssc=false"]


def protocol(test, lines, keys):
    """The lines as (key, value) pairs, failing the test on a line the installer would drop."""
    pairs = []
    for line in lines:
        key = next((k for k in keys if line.startswith(k)), None)
        test.assertIsNotNone(key, "line outside the protocol: %r" % line)
        pairs.append((key, line[len(key):]))
    return pairs


def values(pairs, key):
    return [value for k, value in pairs if k == key]


def check_progress(test, pairs):
    progress = [float(v) for v in values(pairs, "Progress=")]
    test.assertTrue(progress, "no progress reported")
    test.assertEqual(progress, sorted(progress), "progress goes back")
    test.assertTrue(all(0.0 <= p <= 1.0 for p in progress), progress)


class Folder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zentravo-demo-test-")
        self.addCleanup(shutil.rmtree, self.root, True)
        config = os.path.join(self.root, "config")
        drive.write_demo_settings(config, trail=os.path.join(self.root, "trail"), pace="0")
        self.env = dict(os.environ, XDG_CONFIG_HOME=config)


class PackageTest(Folder):
    @classmethod
    def setUpClass(cls):
        cls.www = tempfile.mkdtemp(prefix="zentravo-demo-www-")
        cls.package = build_package.build_package(cls.www)  # with the filler, as served

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.www, True)

    def run_package(self, args, where=None):
        """Runs the package the way the installer does: a copy named __Package_Zentravo.exe
        with mode 0700 in the install folder's parent. Returns (exit code, lines, errors)."""
        where = where or os.path.join(self.root, "download")
        os.makedirs(where, exist_ok=True)
        copy = os.path.join(where, "__Package_Zentravo.exe")
        shutil.copyfile(self.package, copy)
        os.chmod(copy, 0o700)
        result = subprocess.run([copy] + args, capture_output=True, timeout=60, env=self.env,
                                stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout.decode("utf-8").splitlines(), result.stderr.decode("utf-8")

    def test_installs_the_product_where_the_command_line_says(self):
        cases = [
            # (what, folder below the test root, arguments after the switches)
            ("the installer's form, blanks in the folder", "Program Files/Zentravo",
             lambda f: ["-instdir=" + f, "/D=" + f]),
            ("a /D= tail split at its blanks", "a  b/c d/Zentravo",
             lambda f: ["/D=" + f.split(" ")[0]] + f.split(" ")[1:]),
            ("extra switches from the settings before the folder", "x/Zentravo",
             lambda f: ["-channel=demo", "-instdir=" + f, "/D=" + f]),
            ("the folder given only by -instdir=", "only-instdir/Zentravo",
             lambda f: ["-instdir=" + f]),
        ]
        for what, relative, tail in cases:
            with self.subTest(what):
                folder = os.path.join(self.root, relative)
                code, lines, errors = self.run_package(SWITCHES + tail(folder))
                self.assertEqual(code, 0, errors)
                pairs = protocol(self, lines, PACKAGE_KEYS)
                self.assertEqual(pairs[0], ("Encode=", "UTF8"))
                self.assertEqual(pairs[-1], ("State=", "Success"))
                check_progress(self, pairs)
                self.assertEqual(float(values(pairs, "Progress=")[-1]), 1.0)
                self.assertEqual(values(pairs, "InstPath="), [folder])
                self.assertEqual(values(pairs, "ExePath="), [os.path.join(folder, "Zentravo.exe")])
                self.assertEqual(values(pairs, "UninstEp="), [os.path.join(folder, "uninst.ep")])
                self.assertEqual(values(pairs, "StartupStyle="), ["UserStartup"])
                # Any start address longer than five characters would open a browser.
                self.assertTrue(all(len(v.strip()) <= 5 for v in values(pairs, "StartUrl=")))
                self.assertEqual(values(pairs, "StartUrl="), [""])
                for name in ("Zentravo.exe", "uninst.ep"):
                    self.assertTrue(os.access(os.path.join(folder, name), os.X_OK), name)

    def test_the_product_notes_each_start_and_ends(self):
        folder = os.path.join(self.root, "Zentravo")
        code, _lines, errors = self.run_package(SWITCHES + ["/D=" + folder])
        self.assertEqual(code, 0, errors)
        product = os.path.join(folder, "Zentravo.exe")
        for run in (1, 2):
            result = subprocess.run([product], capture_output=True, timeout=10, env=self.env, cwd=self.root)
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"Zentravo", result.stdout)
            with open(os.path.join(folder, "run.log")) as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), run)
            self.assertIn("Zentravo %s started" % build_package.DEFAULT_VERSION, lines[-1])

    def test_refuses_what_it_cannot_install(self):
        blocker = os.path.join(self.root, "a-file")
        with open(blocker, "w") as f:
            f.write("x")
        cases = [
            # (what, arguments, exit code, an Error= line expected)
            ("not silent", ["/D=" + os.path.join(self.root, "Z")], 2, False),
            ("no folder", SWITCHES, 1, True),
            ("a relative folder", SWITCHES + ["/D=relative/Zentravo"], 1, True),
            ("a folder below a file", SWITCHES + ["/D=" + os.path.join(blocker, "Zentravo")], 1, True),
        ]
        for what, args, expected_code, error_line in cases:
            with self.subTest(what):
                code, lines, _errors = self.run_package(args)
                self.assertEqual(code, expected_code)
                pairs = protocol(self, lines, PACKAGE_KEYS)
                self.assertEqual(len(values(pairs, "Error=")), 1 if error_line else 0, lines)
                self.assertNotIn(("State=", "Success"), pairs)
                if not error_line:
                    self.assertEqual(lines, [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "Z")))

    def install(self, relative="inst dir/Zentravo"):
        folder = os.path.join(self.root, relative)
        code, _lines, errors = self.run_package(SWITCHES + ["/D=" + folder])
        self.assertEqual(code, 0, errors)
        # What the product and the installer add beside the package's files.
        subprocess.run([os.path.join(folder, "Zentravo.exe")], capture_output=True, timeout=10, env=self.env)
        with open(os.path.join(folder, "set.ini"), "w") as f:
            f.write("[Install]\nAppName=Zentravo\n")
        return folder

    def uninstall(self, folder):
        code, lines = drive.run_uninstaller(os.path.join(folder, "uninst.ep"), folder,
                                            os.path.join(self.root, "work"), env=self.env)
        pairs = protocol(self, lines, UNINSTALLER_KEYS)
        return code, pairs

    def test_the_uninstaller_removes_the_installation_and_nothing_else(self):
        cases = [
            # (what, a foreign file in the folder, the folder stays)
            ("only the installation's files", None, False),
            ("a file of the user's beside them", "notes.txt", True),
        ]
        for what, foreign, stays in cases:
            with self.subTest(what):
                folder = self.install()
                if foreign:
                    with open(os.path.join(folder, foreign), "w") as f:
                        f.write("mine")
                neighbour = os.path.join(os.path.dirname(folder), "neighbour.txt")
                with open(neighbour, "w") as f:
                    f.write("mine too")
                code, pairs = self.uninstall(folder)
                self.assertEqual(code, 0)
                self.assertEqual(pairs[0], ("Encode=", "UTF8"))
                self.assertEqual(pairs[-1], ("State=", "Success"))
                check_progress(self, pairs)
                self.assertEqual(os.path.isdir(folder), stays)
                if stays:
                    self.assertEqual(os.listdir(folder), [foreign])
                    os.remove(os.path.join(folder, foreign))
                self.assertTrue(os.path.exists(neighbour))
                # The work folder keeps the copy's neighbours: it removed the named folder, not its own.
                self.assertTrue(os.path.isdir(os.path.join(self.root, "work")))

    def test_the_uninstaller_takes_the_rest_of_the_line_as_its_folder(self):
        folder = self.install("with  two  blanks/Zentravo")
        work = os.path.join(self.root, "work")
        os.makedirs(work)
        copy = os.path.join(work, "Zentravo_un_asa.exe")
        shutil.copy2(os.path.join(folder, "uninst.ep"), copy)
        head, rest = ("_?=" + folder).split("  ", 1)
        result = subprocess.run([copy, "/S", "-console=show", head, "", rest], capture_output=True, timeout=30,
                                env=self.env)
        self.assertEqual(result.returncode, 0)
        self.assertIn("State=Success", result.stdout.decode().splitlines())
        self.assertFalse(os.path.exists(folder))

    def test_the_uninstaller_without_an_installation(self):
        cases = [
            # (what, folder, exit code, last line)
            ("a folder that is gone", os.path.join(self.root, "gone"), 0, ("State=", "Success")),
            ("an empty folder name", "", 1, ("Error=", None)),
        ]
        folder = self.install()
        for what, target, expected_code, last in cases:
            with self.subTest(what):
                code, lines = drive.run_uninstaller(os.path.join(folder, "uninst.ep"), target,
                                                    os.path.join(self.root, "work"), env=self.env)
                pairs = protocol(self, lines, UNINSTALLER_KEYS)
                self.assertEqual(code, expected_code)
                self.assertEqual(pairs[-1][0], last[0])
                if last[1] is not None:
                    self.assertEqual(pairs[-1][1], last[1])
        self.assertTrue(os.path.isfile(os.path.join(folder, "Zentravo.exe")))


class ServicesTest(Folder):
    def setUp(self):
        super().setUp()
        self.procs = drive.Processes()
        self.addCleanup(self.procs.stop_all)

    def test_the_product_address_redirects_to_the_current_digest(self):
        www = os.path.join(self.root, "www")
        os.makedirs(www)
        name = "Zentravo_9.9.9_setup.exe"
        path = os.path.join(www, name)
        with open(path, "wb") as f:
            f.write(b"first build\n" * 1000)
        port = drive.start_download_service(self.procs, www, {"/software/247": name, "/software/248": "missing.exe"})

        def head(address):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("HEAD", address)
            reply = connection.getresponse()
            connection.close()
            return reply.status, reply.getheader("Location")

        for build in (b"first build\n", b"second build, same length\n"[:12]):
            with open(path, "wb") as f:
                f.write(build * 1000)
            os.utime(path, ns=(time.time_ns(), time.time_ns()))
            expected = hashlib.md5(build * 1000).hexdigest()
            self.assertEqual(head("/software/247"), (302, "/%s/%s" % (expected, name)))
            with urllib.request.urlopen("http://127.0.0.1:%d/software/247" % port, timeout=10) as reply:
                self.assertEqual(reply.read(), build * 1000)
        self.assertEqual(head("/software/248")[0], 404)
        self.assertEqual(head("/software/247/extra")[0], 404)  # the address is matched whole

    def test_the_secure_service_answers_https_and_plain_http_on_one_port(self):
        www = os.path.join(self.root, "www")
        os.makedirs(www)
        with open(os.path.join(www, "pkg.exe"), "wb") as f:
            f.write(b"package\n" * 100)
        port, certificate = drive.start_secure_download_service(self.procs, www, os.path.join(self.root, "cert"))
        trusting = ssl.create_default_context(cafile=certificate)
        with urllib.request.urlopen("https://127.0.0.1:%d/pkg.exe" % port, timeout=10, context=trusting) as reply:
            self.assertEqual(reply.read(), b"package\n" * 100)
        with urllib.request.urlopen("http://127.0.0.1:%d/pkg.exe" % port, timeout=10) as reply:
            self.assertEqual(reply.read(), b"package\n" * 100)
        with self.assertRaises(urllib.error.URLError):  # the certificate is its own, trusted by nobody else
            urllib.request.urlopen("https://127.0.0.1:%d/pkg.exe" % port, timeout=10,
                                   context=ssl.create_default_context()).close()

    def test_the_collector_prints_each_record(self):
        errors_path = os.path.join(self.root, "collector.err")
        with open(errors_path, "wb") as errors:
            port = drive.start_collector(self.procs, print_records=True, stderr=errors)
        records = [
            {"_track_id": 1, "distinct_id": "d", "event": "MvEventClick", "lib": {},
             "properties": {"mvc_ab": "IN", "mv_click_type": "Button", "mv_name": "立即安装"}, "time": 1, "type": "track"},
            {"_track_id": 2, "distinct_id": "d", "event": "MvEventTask", "lib": {},
             "properties": {"mvc_ab": "IN", "mv_task_name": "安装成功"}, "time": 2, "type": "track"},
        ]
        text = json.dumps(records, ensure_ascii=False, separators=(",", ":")).encode()
        body = "data_list=%s&gzip=1" % urllib.parse.quote(base64.b64encode(gzip.compress(text)).decode(), safe="")
        urllib.request.urlopen("http://127.0.0.1:%d/sa?project=pc" % port, data=body.encode(), timeout=10).close()

        def printed():
            with open(errors_path, encoding="utf-8") as f:
                lines = [line for line in f.read().splitlines() if line.startswith("collector: ")]
            return lines if len(lines) >= 2 else None
        lines = drive.wait_for("the collector's lines", printed, 10)
        self.assertEqual(lines, ["collector: MvEventClick [track] mv_name=立即安装 mv_click_type=Button mvc_ab=IN",
                                 "collector: MvEventTask [track] mv_task_name=安装成功 mvc_ab=IN"])
        self.assertEqual(drive.collector_stats(port)["accepted"], 2)


class ScreenTest(Folder):
    VIEW = {"windows": [
        {"layout": "MainWnd.xml", "title": "Zentravo", "rect": [100, 100, 600, 400], "modal": False, "controls": [
            {"name": "mainTabLt", "class": "TabLayout", "text": "", "rect": [100, 130, 600, 370], "page": 2},
            {"name": "closebtn", "class": "Button", "text": "", "rect": [670, 100, 30, 30], "enabled": False}]},
        {"layout": "messagebox2wnd.xml", "title": "消息框", "rect": [250, 200, 300, 200], "modal": True,
         "controls": [{"name": "textLbl", "class": "Label", "text": "安装失败", "rect": [260, 240, 280, 40]},
                      {"name": "closebtn", "class": "Button", "text": "", "rect": [520, 200, 30, 30]}]},
    ]}

    def test_controls_are_found_topmost_window_first(self):
        dump = os.path.join(self.root, "view.json")
        with open(dump, "w", encoding="utf-8") as f:
            json.dump(self.VIEW, f, ensure_ascii=False)
        screen = drive.Screen(":99", dump)
        cases = [
            # (name, layout, expected rectangle or None)
            ("closebtn", None, [520, 200, 30, 30]),
            ("closebtn", "mainWnd.xml", [670, 100, 30, 30]),
            ("textLbl", "MAINWND.XML", None),
            ("missing", None, None),
        ]
        for name, layout, rect in cases:
            with self.subTest(name=name, layout=layout):
                control = screen.control(name, layout)
                self.assertEqual(control["rect"] if control else None, rect)
        self.assertEqual(screen.page(), drive.PAGE_PROGRESS)
        self.assertEqual(screen.failure_dialog()["title"], "消息框")
        self.assertEqual(drive.center([520, 200, 30, 30]), (535, 215))
        os.remove(dump)
        self.assertIsNone(screen.page())
        self.assertIsNone(screen.failure_dialog())


if __name__ == "__main__":
    unittest.main()
