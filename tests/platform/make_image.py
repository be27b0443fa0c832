#!/usr/bin/env python3
"""Makes PC-98 disk images for the tests: FAT volumes made by mtools (mformat, mcopy), put on a
disk with a PC-98 partition table when it is a hard disk, and wrapped in a container.

  make_image.py OUT --disk {2hd,2hd15,2dd,2dd9,1440,hdd} --container {raw,fdi,hdi,nhd,d88}
                [--tree DIR]... [--sector-size N] [--partitions N] [--cylinders N]
                [--keep-volumes] [--dos-names]

Each --tree DIR is copied (with its file times) into the volume of the same rank (the first
into partition 1, ...); --keep-volumes leaves each volume beside OUT as OUT.volN for mdir.
--dos-names gives every file the DOS name that qiv98 gives it on the host (a valid 8.3 name
upper-cased, any other an alias BASE~N.EXT), Shift-JIS names included; names beginning with "."
are left out, as qiv98 hides them.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FLOPPIES = {  # bytes per sector, sectors per track, heads, cylinders
    "2hd": (1024, 8, 2, 77),
    "2hd15": (512, 15, 2, 80),
    "2dd": (512, 8, 2, 80),
    "2dd9": (512, 9, 2, 80),
    "1440": (512, 18, 2, 80),
}
# The layout DOS gives each format (cluster size, root directory sectors, FAT sectors), where
# mformat's own choice differs.
LAYOUT = {"2hd": ["-c", "1", "-r", "6", "-L", "2"]}
D88_TYPE = {"2hd": 0x20, "2hd15": 0x20, "1440": 0x20, "2dd": 0x10, "2dd9": 0x10}
DOS_NAMES = False
SIZE_CODE = {256: 1, 512: 2, 1024: 3, 2048: 4}


def run(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", TZ="UTC")
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL)


FORBIDDEN = set(b'"*+,/:;<=>?[\\]| ')


def sjis_units(b):
    """The characters of Shift-JIS bytes: (bytes, is_double)."""
    out, i = [], 0
    while i < len(b):
        c = b[i]
        if (0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC) and i + 1 < len(b) and (
                0x40 <= b[i + 1] <= 0x7E or 0x80 <= b[i + 1] <= 0xFC):
            out.append((b[i:i + 2], True))
            i += 2
        else:
            out.append((b[i:i + 1], False))
            i += 1
    return out


def upper(b):
    return b"".join(u if d else u.upper() for u, d in sjis_units(b))


def valid_char(u, d):
    return d or (u[0] >= 0x20 and u[0] not in FORBIDDEN and not (
        0x81 <= u[0] <= 0x9F or 0xE0 <= u[0] <= 0xFC))


def valid_83(b):
    base, ext, dot = 0, 0, False
    for u, d in sjis_units(b):
        if u == b".":
            if dot:
                return False
            dot = True
        elif not valid_char(u, d):
            return False
        elif dot:
            ext += len(u)
        else:
            base += len(u)
    return 1 <= base <= 8 and (not dot or 1 <= ext <= 3)


def alias(b, n):
    units = sjis_units(upper(b))
    last = max((i for i, (u, _) in enumerate(units) if u == b"."), default=None)
    if last == 0:
        last = None
    base_units = units if last is None else units[:last]
    ext_units = [] if last is None else units[last + 1:]
    tail = b"~%d" % n
    base = b""
    for u, d in base_units:
        if u != b"." and valid_char(u, d) and len(base) + len(u) + len(tail) <= 8:
            base += u
        elif u != b"." and valid_char(u, d):
            break
    ext = b""
    for u, d in ext_units:
        if valid_char(u, d) and u != b"." and len(ext) + len(u) <= 3:
            ext += u
    return base + tail + (b"." + ext if ext else b"")


def dos_names(names):
    """The DOS names of the host names of one directory, as qiv98 gives them."""
    sj = {n: n.encode("cp932", errors="replace") for n in names}
    out, taken = {}, set()
    for n in sorted(names, key=lambda x: (upper(sj[x]), x.encode())):
        if valid_83(sj[n]) and upper(sj[n]) not in taken:
            out[n] = upper(sj[n])
            taken.add(out[n])
    for n in sorted((n for n in names if n not in out), key=lambda x: x.encode()):
        k = 1
        while alias(sj[n], k) in taken:
            k += 1
        out[n] = alias(sj[n], k)
        taken.add(out[n])
    return out


def stage(tree, dest, patches):
    """Copies a tree under the DOS names; names that are not ASCII get a placeholder, recorded
    in `patches` (placeholder 11-byte field -> the real one) to be written over after mcopy."""
    os.makedirs(dest, exist_ok=True)
    names = [n for n in os.listdir(tree) if not n.startswith(".")]
    for n, d in dos_names(names).items():
        base, _, ext = d.partition(b".")
        if all(c < 0x80 for c in d):
            staged = d.decode()
        else:
            ph = b"PH%06d" % len(patches)
            ext_ph = ext if all(c < 0x80 for c in ext) else b""
            patches[ph.ljust(8) + ext_ph.ljust(3)] = base.ljust(8) + ext.ljust(3)
            staged = ph.decode() + ("." + ext_ph.decode() if ext_ph else "")
        src, dst = os.path.join(tree, n), os.path.join(dest, staged)
        if os.path.isdir(src):
            stage(src, dst, patches)
            st = os.stat(src)
            os.utime(dst, (st.st_atime, st.st_mtime))
        else:
            shutil.copy2(src, dst)


def patch_names(path, patches):
    if not patches:
        return
    data = bytearray(open(path, "rb").read())
    for ph, real in patches.items():
        at = 0
        while True:
            at = data.find(ph, at)
            if at < 0:
                break
            if at % 32 == 0:
                data[at:at + 11] = real
            at += 1
    open(path, "wb").write(bytes(data))


def make_volume(path, bps, spt, heads, total, tree, hidden=0, cyl=None, layout=()):
    args = ["mformat", "-C", "-i", path, "-h", str(heads), "-s", str(spt),
            "-M", str(bps), "-S", str(SIZE_CODE[bps]), "-v", "TESTVOL"]
    if cyl is not None:
        args += ["-t", str(cyl)] + list(layout)
    else:
        args += ["-T", str(total), "-H", str(hidden)] + list(layout)
    run(*args, "::")
    if tree:
        patches = {}
        if DOS_NAMES:
            staged = path + ".tree"
            stage(tree, staged, patches)
            tree = staged
        names = sorted(os.listdir(tree))
        if names:
            run("mcopy", "-s", "-m", "-Q", "-i", path, *[os.path.join(tree, n) for n in names],
                "::")
        patch_names(path, patches)


def d88(data, bps, spt, heads, cyl, kind):
    tracks = []
    for t in range(cyl * heads):
        c, h = divmod(t, heads)
        body = b""
        for r in range(1, spt + 1):
            at = (t * spt + r - 1) * bps
            body += struct.pack("<BBBBHBBB5xH", c, h, r, SIZE_CODE[bps], spt, 0, 0, 0, bps)
            body += data[at:at + bps]
        tracks.append(body)
    offsets, at = [], 0x2B0
    for body in tracks:
        offsets.append(at)
        at += len(body)
    offsets += [0] * (164 - len(offsets))
    head = b"TEST".ljust(17, b"\0") + bytes(9) + bytes([0, D88_TYPE[kind]])
    head += struct.pack("<I", at) + struct.pack("<164I", *offsets)
    return head + b"".join(tracks)


def wrap(container, data, bps, spt, heads, cyl, kind):
    if container == "raw":
        return data
    if container in ("fdi", "hdi"):
        ftype = 0x30 if container == "fdi" else 0
        return struct.pack("<8I", 0, ftype, 4096, len(data), bps, spt, heads, cyl).ljust(
            4096, b"\0") + data
    if container == "nhd":
        head = b"T98HDDIMAGE.R0\0\0" + b"test image".ljust(256, b"\0")
        head += struct.pack("<IIHHH", 512, cyl, heads, spt, bps)
        return head.ljust(512, b"\0") + data
    if container == "d88":
        return d88(data, bps, spt, heads, cyl, kind)
    raise SystemExit("unknown container " + container)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--disk", default="hdd")
    ap.add_argument("--container", default="hdi")
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--sector-size", type=int, default=512)
    ap.add_argument("--partitions", type=int, default=1)
    ap.add_argument("--cylinders", type=int, default=40)  # of each partition
    ap.add_argument("--heads", type=int, default=8)
    ap.add_argument("--spt", type=int, default=17)
    ap.add_argument("--keep-volumes", action="store_true")
    ap.add_argument("--dos-names", action="store_true")
    ap.add_argument("--cluster", type=int, help="sectors per cluster of a hard-disk volume")
    ap.add_argument("--logical-sector", type=int,
                    help="the volume's own sector size on a hard disk (NEC DOS: 1024 on a disk of "
                         "512-byte sectors)")
    a = ap.parse_args()
    global DOS_NAMES
    DOS_NAMES = a.dos_names
    trees = a.tree + [None] * (max(a.partitions, 1) - len(a.tree))
    with tempfile.TemporaryDirectory() as tmp:
        if a.disk in FLOPPIES:
            bps, spt, heads, cyl = FLOPPIES[a.disk]
            vol = os.path.join(tmp, "vol1")
            make_volume(vol, bps, spt, heads, spt * heads * cyl, trees[0], cyl=cyl,
                        layout=LAYOUT.get(a.disk, ()))
            data = open(vol, "rb").read()
            vols = [vol]
        else:
            bps, spt, heads = a.sector_size, a.spt, a.heads
            per_cyl = spt * heads
            cyl = 1 + a.partitions * a.cylinders
            disk = bytearray(cyl * per_cyl * bps)
            ipl = b"\xEB\x0A\x90\x90IPL1"
            disk[0:len(ipl)] = ipl
            if bps >= 512:
                disk[510:512] = b"\x55\xAA"
            vols = []
            for i in range(a.partitions):
                c0 = 1 + i * a.cylinders
                c1 = c0 + a.cylinders - 1
                entry = struct.pack("<BBxxBBHBBHBBH16s", 0xA0, 0xA1, 0, 0, c0, 0, 0, c0,
                                    spt - 1, heads - 1, c1, b"MS-DOS 6.20".ljust(16))
                disk[bps + 32 * i:bps + 32 * (i + 1)] = entry
                vol = os.path.join(tmp, "vol%d" % (i + 1))
                lbps = a.logical_sector or bps
                make_volume(vol, lbps, spt, heads, a.cylinders * per_cyl * bps // lbps, trees[i],
                            hidden=c0 * per_cyl * bps // lbps,
                            layout=["-c", str(a.cluster)] if a.cluster else ())
                at = c0 * per_cyl * bps
                v = open(vol, "rb").read()
                disk[at:at + len(v)] = v
                vols.append(vol)
            data = bytes(disk)
        with open(a.out, "wb") as f:
            f.write(wrap(a.container, data, bps, spt, heads, cyl, a.disk))
        if a.keep_volumes:
            for i, v in enumerate(vols):
                os.replace(v, "%s.vol%d" % (a.out, i + 1))


if __name__ == "__main__":
    sys.exit(main())
