#!/usr/bin/env python3
"""Makes PC-98 disk images for the tests: FAT volumes made by mtools (mformat, mcopy), put on a
disk with a PC-98 partition table when it is a hard disk, and wrapped in a container.

  make_image.py OUT --disk {2hd,2hd15,2dd,2dd9,1440,hdd} --container {raw,fdi,hdi,nhd,d88}
                [--tree DIR]... [--sector-size N] [--partitions N] [--cylinders N]
                [--keep-volumes]

Each --tree DIR is copied (with its file times) into the volume of the same rank (the first
into partition 1, ...); --keep-volumes leaves each volume beside OUT as OUT.volN for mdir.
"""
import argparse
import os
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
SIZE_CODE = {256: 1, 512: 2, 1024: 3, 2048: 4}


def run(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1", TZ="UTC")
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL)


def make_volume(path, bps, spt, heads, total, tree, hidden=0, cyl=None, layout=()):
    args = ["mformat", "-C", "-i", path, "-h", str(heads), "-s", str(spt),
            "-M", str(bps), "-S", str(SIZE_CODE[bps]), "-v", "TESTVOL"]
    if cyl is not None:
        args += ["-t", str(cyl)] + list(layout)
    else:
        args += ["-T", str(total), "-H", str(hidden)]
    run(*args, "::")
    if tree:
        names = sorted(os.listdir(tree))
        if names:
            run("mcopy", "-s", "-m", "-Q", "-i", path, *[os.path.join(tree, n) for n in names],
                "::")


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
    a = ap.parse_args()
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
                make_volume(vol, bps, spt, heads, a.cylinders * per_cyl, trees[i],
                            hidden=c0 * per_cyl)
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
