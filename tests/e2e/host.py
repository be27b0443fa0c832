#!/usr/bin/env python3
"""A host parent for qiv98: it marks its PSP in a parent memory file with the host signature,
runs qiv98 as its child and, for each "CALL ssss:oooo" on its socket, checks the host area that
qiv98 wrote (80h length, 81h.. the tail, 0Dh after it, 122h the own PSP, 124h the block size),
appends what it found to REPORT as one line, and answers "RET" (or, with --close, just closes;
with --silent, never answers: qiv98 waits 1 s, or with --no-timeout until a key ends the wait;
with --no-listener, nobody listens on the socket at all).

    host.py REPORT [--bad-signature] [--close] [--silent [--no-timeout]] [--no-listener]
            -- QIV98 ARGS...
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

PSP = 0x2000
ENTRY = 0x0100
BASE = PSP * 16


def main():
    args = sys.argv[1:]
    report = args.pop(0)
    split = args.index("--")
    opts, child = args[:split], args[split + 1:]
    work = tempfile.mkdtemp(prefix="qiv98-host.")
    mem = os.path.join(work, "mem")
    sock_path = os.path.join(work, "sock")
    signature = b"QIVf  !!" if "--bad-signature" in opts else b"QIVF  !!"
    area = bytearray(1 << 20)
    area[BASE + 0x110] = 8
    area[BASE + 0x111:BASE + 0x119] = signature
    area[BASE + 0x120:BASE + 0x122] = struct.pack("<H", ENTRY)
    with open(mem, "wb") as f:
        f.write(area)

    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sock_path)
    server.listen(4)
    if "--no-listener" in opts:
        server.close()  # the socket file stays

    def serve():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with conn:
                line = b""
                while not line.endswith(b"\n"):
                    got = conn.recv(64)
                    if not got:
                        break
                    line += got
                with open(mem, "rb") as f:
                    m = f.read()
                n = m[BASE + 0x80]
                tail = m[BASE + 0x81:BASE + 0x81 + n]
                end = m[BASE + 0x81 + n]
                own, size = struct.unpack("<HH", m[BASE + 0x122:BASE + 0x126])
                with open(report, "a", encoding="utf-8", errors="surrogateescape") as r:
                    r.write("%s len=%d tail=[%s] end=%02X psp=%04X size=%04X\n" % (
                        line.decode().strip(), n, tail.decode("cp932", "replace"), end, own, size))
                if "--silent" in opts:
                    while conn.recv(64):  # until qiv98 gives up and closes
                        pass
                elif "--close" not in opts:
                    conn.sendall(b"RET\n")

    if "--no-listener" not in opts:
        threading.Thread(target=serve, daemon=True).start()
    env = dict(os.environ, QIV98_PARENT_MEMORY=mem, QIV98_PARENT_PSP="%04X" % PSP,
               QIV98_HOST_SOCKET=sock_path)
    if "--silent" in opts:
        env["QIV98_HOST_TIMEOUT"] = "0" if "--no-timeout" in opts else "1"
    try:
        status = subprocess.call(child, env=env)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
