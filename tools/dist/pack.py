#!/usr/bin/env python3
"""Puts the shipped file together: the launcher, then the installer program xz-compressed
(with a SHA-256 check of its content, which the launcher's decoder verifies), then the
licence notices, then the trailer that says where each is (src/launcher/payload.h).

    pack.py LAUNCHER PROGRAM NOTICES OUTPUT
"""
import hashlib
import os
import struct
import subprocess
import sys

MAGIC = b"ZENTRAVO-PAYLOAD"


def main():
    launcher, program, notices, output = sys.argv[1:5]
    with open(program, "rb") as f:
        body = f.read()
    packed = subprocess.run(["xz", "--format=xz", "--check=sha256", "-9e", "--threads=1", "-c"],
                            input=body, stdout=subprocess.PIPE, check=True).stdout
    with open(launcher, "rb") as f:
        front = f.read()
    with open(notices, "rb") as f:
        text = f.read()
    digest = hashlib.sha256(body).hexdigest().encode()
    offset = len(front)
    notices_offset = offset + len(packed)
    trailer = MAGIC + struct.pack("<QQQ", offset, len(packed), len(body)) + digest + \
        struct.pack("<QQ", notices_offset, len(text))
    temporary = output + ".partial"
    with open(temporary, "wb") as f:
        f.write(front + packed + text + trailer)
    os.chmod(temporary, 0o755)
    os.replace(temporary, output)
    print(f"{output}: {os.path.getsize(output)} bytes (launcher {len(front)}, program {len(body)} "
          f"packed to {len(packed)}, notices {len(text)}), sha256 of the program {digest.decode()[:16]}...")


if __name__ == "__main__":
    main()
