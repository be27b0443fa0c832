#!/usr/bin/env python3
"""Makes PC-98 disk images for the tests: FAT volumes made by mtools (mformat, mcopy), put on a
disk with a PC-98 partition table when it is a hard disk, and wrapped in a container.

  make_image.py OUT --disk {2hd,2hd15,2dd,2dd9,1440,hdd}
                --container {raw,fdi,hdi,nhd,d88,nfd0,nfd1,dcp,dip,fim,vhd98,thd,slh}
                [--tree DIR]... [--sector-size N] [--partitions N] [--cylinders N]
                [--keep-volumes] [--dos-names] [--table-style STYLE] ...

Each container is written from the layout its own emulator or tool reads (named at each
writer), and the partition table in the styles the partitioning tools write it; the image is
written sparse, so that disks of several GiB cost only the sectors in use.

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


def table_entry(style, c0, c1, cylinders, heads, spt, sid, name):
    """A PC-98 partition table entry (32 bytes: mid, sid, 2 unused, IPL sector/head/cylinder,
    start sector/head/cylinder, end sector/head/cylinder, name) with the end as each tool
    writes it."""
    if style == "parted":  # libparted pc98.c: the end cylinder, head and sector 0
        end = (0, 0, c1)
    elif style == "dosbox":  # DOSBox-X IMGMAKE: the cylinder after the end, up to the count
        end = (0, 0, min(c1 + 1, cylinders))
    elif style == "freebsd":  # a 1-based end sector
        end = (spt, heads - 1, c1)
    else:  # NEC FDISK: the last sector itself
        end = (spt - 1, heads - 1, c1)
    return struct.pack("<BBxxBBHBBHBBH16s", 0xA0, sid, 0, 0, c0, 0, 0, c0, end[0], end[1],
                       end[2], name)


def copy_sparse(f, at, path):
    """Writes a file's bytes at `at`, skipping blocks of zeros (the image stays sparse)."""
    with open(path, "rb") as src:
        while True:
            block = src.read(1 << 16)
            if not block:
                break
            if block.count(0) != len(block):
                f.seek(at)
                f.write(block)
            at += len(block)


def hdd_header(container, bps, spt, heads, cyl, total):
    if container == "hdi":  # Anex86 HDI: 8 little-endian dwords, the data after 4096 bytes
        return struct.pack("<8I", 0, 0, 4096, total & 0xFFFFFFFF, bps, spt, heads, cyl).ljust(
            4096, b"\0")
    if container == "nhd":  # T98-Next NHD (NP2kai sxsihdd.h NHDHDR)
        head = b"T98HDDIMAGE.R0\0\0" + b"test image".ljust(256, b"\0")
        head += struct.pack("<IIHHH", 512, cyl, heads, spt, bps)
        return head.ljust(512, b"\0")
    if container == "vhd98":  # Virtual98 (NP2kai VHDHDR): 220 bytes
        head = b"VHD1.00\0" + b"test image".ljust(128, b"\0") + bytes(4)
        head += struct.pack("<HHBBHI", total // (1 << 20), bps, spt, heads, cyl,
                            cyl * heads * spt)
        return head.ljust(220, b"\0")
    if container == "thd":  # T98 THD: the cylinder count in a 256-byte header
        return struct.pack("<H", cyl).ljust(256, b"\0")
    if container == "slh":  # SL9821 SLH (NP2kai SLHHDR): the data after 512 bytes
        head = b"HDIM" + struct.pack("<QIIII", total, bps, cyl, heads, spt)
        return head.ljust(512, b"\0")
    if container == "raw":
        return b""
    raise SystemExit("no hard disk in container " + container)


def write_hdd(out, container, head, pieces, total, bps, spt, heads, cyl, trim):
    header = hdd_header(container, bps, spt, heads, cyl, total)
    with open(out, "wb") as f:
        f.write(header + head)
        for at, vol in pieces:
            copy_sparse(f, len(header) + at, vol)
        if not trim:  # else the file ends after its last byte in use, as NP2kai creates it
            f.truncate(len(header) + total)


def d88_sector(c, h, r, n, count, body):
    """A D88 sector: its 16-byte ID (C, H, R, N, the track's sector count, density, deleted
    mark, status, 5 reserved, the data size) and its data."""
    return struct.pack("<BBBBHBBB5xH", c, h, r, n, count, 0, 0, 0, len(body)) + body


def d88(data, bps, spt, heads, cyl, kind, a):
    tracks = []
    count = a.d88_count if a.d88_count is not None else spt
    for t in range(cyl * heads):
        c, h = divmod(t, heads)
        body = b""
        for r in range(1, spt + 1):
            at = (t * spt + r - 1) * bps
            body += d88_sector(c, h, r, SIZE_CODE[bps], count, data[at:at + bps])
        if t == a.d88_extra_sector:  # a protection sector of another size inside the track
            body += d88_sector(c, h, 0xF5, 0, count, b"\xAA" * 128)
        if t == a.d88_odd_track:  # a protection track: one 256-byte sector
            body = d88_sector(c, h, 1, 1, 1, b"\x55" * 256)
        tracks.append(body)
    offsets, at = [], 0x2B0
    for body in tracks:
        offsets.append(at)
        at += len(body)
    offsets += [0] * (164 - len(offsets))
    head = b"TEST".ljust(17, b"\0") + bytes(9) + bytes([0, D88_TYPE[kind]])
    head += struct.pack("<I", at) + struct.pack("<164I", *offsets)
    return head + b"".join(tracks)


NFD_PDA = {1024: 0x90, 512: 0x90}


def nfd_sector_id(c, h, r, n, pda, r1):
    # NP2kai fdd_head_nfd.h: NFD_SECT_ID (r0) and NFD_SECT_ID1 (r1), 16 bytes
    if r1:
        return struct.pack("<BBBBBBBBBBBB4x", c, h, r, n, 1, 0, 0, 0, 0, 0, 0, pda)
    return struct.pack("<BBBBBBBBBBB5x", c, h, r, n, 1, 0, 0, 0, 0, 0, pda)


def nfd(data, bps, spt, heads, cyl, r1):
    n, pda = SIZE_CODE[bps], NFD_PDA.get(bps, 0x90)
    tracks = cyl * heads
    if not r1:  # T98FDDIMAGE.R0: 163 x 26 sector IDs in the header, the data in that order
        head = b"T98FDDIMAGE.R0\0\0" + b"test".ljust(0x100, b"\0")
        size = 0x120 + 163 * 26 * 16 + 16
        head += struct.pack("<IBB10x", size, 0, heads)
        ids = b""
        for t in range(163):
            for j in range(26):
                if t < tracks and j < spt:
                    ids += nfd_sector_id(t // heads, t % heads, j + 1, n, pda, False)
                else:
                    ids += b"\xFF" + bytes(15)
        return head + ids + bytes(16) + data
    # T98FDDIMAGE.R1: 164 track offsets; each track's count of IDs and its IDs after the
    # header; the data of all tracks after them
    idlen = 16 + 16 * spt
    size = 0x3C0 + tracks * idlen
    offsets = [0x3C0 + t * idlen if t < tracks else 0 for t in range(164)]
    head = b"T98FDDIMAGE.R1\0\0" + b"test".ljust(0x100, b"\0")
    head += struct.pack("<IBB10x", size, 0, heads) + struct.pack("<164I", *offsets)
    head += struct.pack("<I12x", 0)
    ids = b""
    for t in range(tracks):
        ids += struct.pack("<HH12x", spt, 0)
        for j in range(spt):
            ids += nfd_sector_id(t // heads, t % heads, j + 1, n, pda, True)
    return head + ids + data


DCP_TYPE = {"2hd": 0x01, "2hd15": 0x02, "1440": 0x03, "2dd": 0x04, "2dd9": 0x05}


def dcp(data, bps, spt, heads, cyl, kind):
    """NP2kai fdd_head_dcp.h: the media type, a map of 160 tracks, the all-tracks flag; then
    the stored tracks. Tracks after the second that hold only zeros are left out."""
    size = spt * bps
    stored, body = [], b""
    for t in range(160):
        track = data[t * size:(t + 1) * size]
        keep = t < cyl * heads and (t < 2 or track.count(0) != len(track))
        stored.append(1 if keep else 0)
        if keep:
            body += track
    return bytes([DCP_TYPE[kind]]) + bytes(stored) + b"\0" + body


def wrap(container, data, bps, spt, heads, cyl, kind, a):
    if container == "raw":
        return data
    if container in ("fdi", "hdi"):
        ftype = 0x30 if container == "fdi" else 0
        return struct.pack("<8I", 0, ftype, 4096, len(data), bps, spt, heads, cyl).ljust(
            4096, b"\0") + data
    if container == "d88":
        return d88(data, bps, spt, heads, cyl, kind, a)
    if container in ("nfd0", "nfd1"):
        return nfd(data, bps, spt, heads, cyl, container == "nfd1")
    if container == "dcp":
        return dcp(data, bps, spt, heads, cyl, kind)
    if container in ("dip", "fim"):  # NP2kai fdd_xdf.c: a 256-byte header before the sectors
        return b"TEST".ljust(256, b"\0") + data
    raise SystemExit("no floppy in container " + container)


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
    ap.add_argument("--table-style", default="exact",
                    choices=["exact", "parted", "dosbox", "freebsd"])
    ap.add_argument("--table-at", type=int, help="where the partition table starts")
    ap.add_argument("--leftover", action="store_true",
                    help="a leftover entry with system id 0 before the partitions")
    ap.add_argument("--fat32-first", action="store_true", help="the first partition is FAT32")
    ap.add_argument("--fat32-cylinders", type=int, default=500)
    ap.add_argument("--disk-cylinders", type=int, help="the disk's cylinders (sparse)")
    ap.add_argument("--trim", action="store_true",
                    help="the file ends after the last sector in use")
    ap.add_argument("--d88-count", type=lambda v: int(v, 0),
                    help="the sector count written in every D88 sector ID")
    ap.add_argument("--d88-odd-track", type=int, default=-1)
    ap.add_argument("--d88-extra-sector", type=int, default=-1)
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
            head = pieces = total = None
        else:
            bps, spt, heads = a.sector_size, a.spt, a.heads
            per_cyl = spt * heads
            sizes = [a.cylinders] * a.partitions
            if a.fat32_first:
                sizes[0] = a.fat32_cylinders
            cyl = max(1 + sum(sizes), a.disk_cylinders or 0)
            head = bytearray(per_cyl * bps)
            ipl = b"\xEB\x0A\x90\x90IPL1"
            head[0:len(ipl)] = ipl
            if bps >= 512:
                head[510:512] = b"\x55\xAA"
            table_at = a.table_at or bps
            slot = 1 if a.leftover else 0
            if a.leftover:
                # A leftover of an earlier table: system id 0, the rest not cleared.
                head[table_at:table_at + 32] = struct.pack(
                    "<BBxxBBHBBHBBH16s", 0x20, 0, 0, 0, 3, 5, 1, 9999, 99, 99, 9999,
                    b"OLD".ljust(16))
            vols, c0 = [], 1
            pieces = []
            for i in range(a.partitions):
                c1 = c0 + sizes[i] - 1
                fat32 = a.fat32_first and i == 0
                sid = 0xE1 if fat32 else 0xA1
                entry = table_entry(a.table_style, c0, c1, cyl, heads, spt, sid,
                                    b"MS-DOS 6.20".ljust(16))
                at = table_at + 32 * (slot + i)
                head[at:at + 32] = entry
                vol = os.path.join(tmp, "vol%d" % (i + 1))
                lbps = a.logical_sector or bps
                layout = ["-c", str(a.cluster)] if a.cluster else []
                if fat32:
                    layout = ["-F", "-c", "1"]
                make_volume(vol, lbps, spt, heads, sizes[i] * per_cyl * bps // lbps, trees[i],
                            hidden=c0 * per_cyl * bps // lbps, layout=layout)
                pieces.append((c0 * per_cyl * bps, vol))
                vols.append(vol)
                c0 = c1 + 1
            total = cyl * per_cyl * bps
        if a.disk not in FLOPPIES:
            write_hdd(a.out, a.container, bytes(head), pieces, total, bps, spt, heads, cyl,
                      a.trim)
        else:
            with open(a.out, "wb") as f:
                f.write(wrap(a.container, data, bps, spt, heads, cyl, a.disk, a))
        if a.keep_volumes:
            for i, v in enumerate(vols):
                os.replace(v, "%s.vol%d" % (a.out, i + 1))


if __name__ == "__main__":
    sys.exit(main())
