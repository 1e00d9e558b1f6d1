#!/usr/bin/env python3
"""Builds the Zentravo demo package from the sources in tools/demo/package/.

The package is one bash script (the installer gives a downloaded package mode 0700 and runs
it, and the kernel runs a script with "#!" like any program): setup.sh with the product
(Zentravo.exe) and its uninstaller (uninst.ep) embedded as quoted here-documents, followed
after its final "exit" by filler that bash never reads, so that the download takes long
enough to be seen. The output is the same for the same inputs, so its MD5 is too.

Usage: build_package.py OUT_DIR [--version V] [--pad-bytes N]; prints the package's path.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "package")
DEFAULT_VERSION = "2.0.0"
DEFAULT_PAD_BYTES = 1 << 20
# Embedded files: name in the product folder, mode.
PAYLOAD = (("Zentravo.exe", "755"), ("uninst.ep", "755"))
DELIMITER = "ZENTRAVO_DEMO_PAYLOAD_END"


def package_name(version=DEFAULT_VERSION):
    return "Zentravo_%s_setup.exe" % version


def _read_source(name, version):
    with open(os.path.join(SOURCES, name), encoding="utf-8") as f:
        return f.read().replace("@VERSION@", version)


def package_text(version=DEFAULT_VERSION, pad_bytes=DEFAULT_PAD_BYTES):
    """The package script as text."""
    functions = []
    for index, (name, _mode) in enumerate(PAYLOAD):
        body = _read_source(name, version)
        if any(line == DELIMITER for line in body.splitlines()):
            raise ValueError("%s contains the here-document delimiter %s" % (name, DELIMITER))
        if not body.endswith("\n"):
            body += "\n"
        functions.append("payload_%d() {\n  cat <<'%s'\n%s%s\n}" % (index, DELIMITER, body, DELIMITER))
    payload = "\n".join(
        ["payload_names=(%s)" % " ".join(name for name, _ in PAYLOAD),
         "payload_modes=(%s)" % " ".join(mode for _, mode in PAYLOAD)] + functions)
    script = _read_source("setup.sh", version)
    if script.count("@PAYLOAD@") != 1:
        raise ValueError("setup.sh must hold exactly one @PAYLOAD@ line")
    script = script.replace("@PAYLOAD@", payload)
    if not script.rstrip().endswith("exit 0"):
        raise ValueError("setup.sh must end with 'exit 0' so that the filler after it is never run")
    filler_line = "#" + "-" * 78 + "\n"
    script += "# Filler: never read, it only makes the download long enough to watch.\n"
    script += filler_line * max(0, pad_bytes // len(filler_line))
    return script


def build_package(out_dir, version=DEFAULT_VERSION, pad_bytes=DEFAULT_PAD_BYTES):
    """Writes the package into out_dir (replacing an older one) and returns its path."""
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, package_name(version))
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(package_text(version, pad_bytes))
    os.chmod(temporary, 0o755)
    os.replace(temporary, path)
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--version", default=DEFAULT_VERSION)
    parser.add_argument("--pad-bytes", type=int, default=DEFAULT_PAD_BYTES)
    args = parser.parse_args(argv)
    print(build_package(args.out_dir, args.version, args.pad_bytes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
