#!/usr/bin/env python3
"""Writes LZH archives for the tests, byte by byte from the LHA header layout, with the names as
Shift-JIS bytes (the Debian tools write names only in the locale's encoding).

  make_lzh.py OUT --tree DIR [--level {0,1,2}] [--compress]

Every file and directory under DIR goes in (names beginning with "." too: the reader hides them),
host names converted from UTF-8 to CP932, with its modification time; directories get an entry
of their own ("-lhd-"). Files are stored ("-lh0-"), or with --compress packed by jlha (-lh5-)
when that makes them smaller. Level 0 and 1 headers carry the MS-DOS time, level 2 the Unix time.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def dos_time(t):
    lt = time.localtime(t)
    year = max(lt.tm_year, 1980)
    return ((year - 1980) << 25 | lt.tm_mon << 21 | lt.tm_mday << 16 | lt.tm_hour << 11 |
            lt.tm_min << 5 | lt.tm_sec // 2)


def ext(kind, data):
    """One extended header: its type and data; the size field that comes before it is added
    by the caller (it counts the type, the data and the next size)."""
    return bytes([kind]) + data


def header(level, method, name, dirname, packed_size, size, mtime, crc, attr=0x20):
    """The header of one entry; `name` is the file's name, `dirname` its directory with
    0xFF after each component (level 0: the path is the name with "\\" between components)."""
    if level == 0:
        path = dirname.replace(b"\xff", b"\\") + name
        body = (method + struct.pack("<IIIBB", packed_size, size, dos_time(mtime), attr, 0) +
                bytes([len(path)]) + path + struct.pack("<H", crc))
        return bytes([len(body), sum(body) & 0xFF]) + body
    exts = []
    if level == 1:
        if dirname:
            exts.append(ext(0x02, dirname))
        exts_bytes = b""
        for i, e in enumerate(exts):
            exts_bytes += e + struct.pack("<H", len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0)
        first = len(exts[0]) + 2 if exts else 0
        body = (method + struct.pack("<IIIBB", packed_size + len(exts_bytes), size,
                                     dos_time(mtime), 0x20, 1) + bytes([len(name)]) + name +
                struct.pack("<H", crc) + b"M" + struct.pack("<H", first))
        return bytes([len(body), sum(body) & 0xFF]) + body + exts_bytes
    # Level 2: the total header size first; a common header with the header's CRC.
    exts = [ext(0x00, b"\0\0"), ext(0x01, name)]
    if dirname:
        exts.append(ext(0x02, dirname))
    exts.append(ext(0x40, struct.pack("<H", attr)))
    exts_bytes = b""
    for i, e in enumerate(exts):
        exts_bytes += e + struct.pack("<H", len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0)
    base = (method + struct.pack("<IIIBB", packed_size, size, int(mtime), 0x20, 2) +
            struct.pack("<H", crc) + b"M" + struct.pack("<H", len(exts[0]) + 2))
    total = 2 + len(base) + len(exts_bytes)
    pad = b"\0" if total & 0xFF == 0 else b""  # the LHA quirk: no size with a low byte 0
    h = bytearray(struct.pack("<H", total + len(pad)) + base + exts_bytes + pad)
    common_at = 2 + len(base) + 1
    struct.pack_into("<H", h, common_at, crc16(h))
    return bytes(h)


def packed(data, compress):
    """(method, payload) of a file's bytes."""
    if not compress or len(data) < 64:
        return b"-lh0-", data
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "F")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run(["jlha", "aq", os.path.join(tmp, "a.lzh"), "F"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(tmp, "a.lzh"), "rb") as f:
            a = f.read()
    # jlha writes level 2 by default: total size, method, packed size.
    hsize = struct.unpack_from("<H", a, 0)[0] if a[20] == 2 else a[0] + 2
    method = a[2:7]
    n = struct.unpack_from("<I", a, 7)[0]
    if a[20] == 1:
        return b"-lh0-", data  # extended headers counted in: not worth untangling
    return method, a[hsize:hsize + n]


def entries(tree):
    """(path components as CP932 bytes, host path, is_dir), parents before their contents."""
    out = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        rel = os.path.relpath(root, tree)
        comps = [] if rel == "." else rel.split(os.sep)
        for d in dirs:
            out.append((comps + [d], os.path.join(root, d), True))
        for f in sorted(files):
            out.append((comps + [f], os.path.join(root, f), False))
    return out


def write(out, tree, level, compress):
    blob = bytearray()
    for comps, host, is_dir in entries(tree):
        sj = [c.encode("cp932", errors="surrogateescape") for c in comps]
        mtime = os.stat(host).st_mtime
        if is_dir:
            dirname = b"".join(c + b"\xff" for c in sj)
            if level == 0:
                blob += header(0, b"-lhd-", b"", dirname, 0, 0, mtime, 0, attr=0x10)
            else:
                blob += header(level, b"-lhd-", b"", dirname, 0, 0, mtime, 0, attr=0x10)
            continue
        with open(host, "rb") as f:
            data = f.read()
        method, payload = packed(data, compress)
        dirname = b"".join(c + b"\xff" for c in sj[:-1])
        blob += header(level, method, sj[-1], dirname, len(payload), len(data), mtime,
                       crc16(data))
        blob += payload
    blob += b"\0"
    with open(out, "wb") as f:
        f.write(blob)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--tree", required=True)
    p.add_argument("--level", type=int, default=2, choices=(0, 1, 2))
    p.add_argument("--compress", action="store_true")
    a = p.parse_args()
    write(a.out, a.tree, a.level, a.compress)
    return 0


if __name__ == "__main__":
    sys.exit(main())
