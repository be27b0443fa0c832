#!/usr/bin/env python3
"""Writes the benchmark log archive: a full-sized capture tree for timing qiv98.

    bench/make_archive.py OUTDIR

OUTDIR/ stands for a drive (mount it with --drive=A:OUTDIR) and gets:
  QIV.CFG          LOGDIR A:\\LOG, split layout (OD 1), keys for the arrows, RET and ESC
  LOG/HOST01 .. LOG/HOST99
                   99 host directories, each with a conference index HOSTnn_ and a library
                   index HOSTnn# of 20 entries beside it, and 60 capture files inside it: the
                   message, title and library logs of the numbers 1 to 20
  LOG/HOST01/      also 2,000 further files NOTE0001.TXT .. NOTE2000.TXT, which the
                   MESOPT and FMASK listings walk through

The directory mask HOST* picks the 99 hosts and nothing else, so the directory list is as full as
it gets without the overflow marker. Contents and file times are fixed: two runs give the same
tree. Files already in OUTDIR are overwritten; others are left alone.
"""

import os
import sys
import time

ENC = "cp932"
HOSTS = 99
EXTRA_FILES = 2000


def sjis(text):
    return text.replace("\n", "\r\n").encode(ENC)


def stamp(y, mo, d, h, mi, s=0):
    return time.mktime((y, mo, d, h, mi, s - s % 2, 0, 0, -1))


def suffix(kind, n):
    """Capture file suffix: kind "_" message, "%" title, "#" library log; n from 1 to 20."""
    char = kind if n <= 10 else {"_": "~", "%": "&", "#": "$"}[kind]
    digit = n if n <= 10 else n - 10
    return char + ("A" if digit == 10 else str(digit))


CONFERENCES = ["雑談", "新製品情報", "初心者質問箱", "ハードウェア", "ソフトウェア",
               "通信ソフト", "プログラミング", "ゲーム", "ＣＧ", "音楽",
               "映画", "旅行", "鉄道", "自動車", "スポーツ",
               "料理", "語学", "資格", "お知らせ", "テスト"]


def index_text(host, what, stars):
    lines = ["%s　%s一覧" % (host, what), "取得日時 94/03/12 21:05", "",
             "番号  %s名                              発言数  最終発言" % what]
    for n, name in enumerate(CONFERENCES, start=1):
        star = "*" if n in stars else " "
        lines.append("%s%2d  %s%-*s%6d  94/03/%02d" % (
            star, n, name, max(0, 34 - len(name.encode(ENC))), "", n * 37 % 1000, 1 + n % 12))
    return "\n".join(lines) + "\n"


def capture_text(host, kind, n):
    name = CONFERENCES[n - 1]
    head = {"_": "会議室 %d %s" % (n, name), "%": "会議室 %d %s　タイトル一覧" % (n, name),
            "#": "ライブラリ %d %s　ファイル一覧" % (n, name)}[kind]
    lines = ["【%s】%s" % (host, head), ""]
    for k in range(4):
        no = 100 + n * 10 + k
        lines.append("%5d PFA%05d 通信太郎   94/03/%02d  %sの話題 その%d" % (
            no, (n * 131 + k) % 100000, 1 + (n + k) % 28, name, k + 1))
        if kind == "_":
            lines.append("  こんばんは。%sについて書き込みます。" % name)
            lines.append("  よろしくお願いします。")
            lines.append("")
    return "\n".join(lines) + "\n"


CONFIG = r"""; qiv98 benchmark archive
!QIVF
LOGDIR A:\LOG
DMASK HOST*
FMASK *.*
MESOPT *.TXT
OS 1
OJ 1
OD 1
OH 1
OP 1
[UP]   #E #^ #A
[DOWN] #X #_ #F
[<--]  #S #<
[-->]  #D #>
[RLUP] #R #K
[RLDN] #C #J
[RET]  #M #N
[SPC]  #N #M
[TAB]  #Y
[ESC]  #P
[L]    #L
[G]    #G
[F01] #M 'OPEN'
[F10] #P 'QUIT'
&V cat $C $[view
<*.*> &V &V
*!
"""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_archive.py OUTDIR")
    out = os.path.abspath(sys.argv[1])
    log = os.path.join(out, "LOG")
    base = stamp(1994, 3, 1, 20, 0)
    written = []  # (path, time)

    def write(path, data, when):
        with open(path, "wb") as f:
            f.write(data)
        written.append((path, when))

    os.makedirs(log, exist_ok=True)
    write(os.path.join(out, "QIV.CFG"), sjis(CONFIG), base)
    dirs = [(out, base), (log, base)]
    for h in range(1, HOSTS + 1):
        host = "HOST%02d" % h
        when = base + h * 3600
        hdir = os.path.join(log, host)
        os.makedirs(hdir, exist_ok=True)
        dirs.append((hdir, when))
        stars = {h % 20 + 1, (h * 7) % 20 + 1}
        write(os.path.join(log, host + "_"), sjis(index_text(host, "会議室", stars)), when)
        write(os.path.join(log, host + "#"), sjis(index_text(host, "ライブラリ", set())), when)
        for n in range(1, 21):
            for k, kind in enumerate("_%#"):
                write(os.path.join(hdir, host + suffix(kind, n)),
                      sjis(capture_text(host, kind, n)), when - 86400 + n * 120 + k * 20)
        if h == 1:
            for i in range(1, EXTRA_FILES + 1):
                write(os.path.join(hdir, "NOTE%04d.TXT" % i),
                      sjis("メモ %d\n  ログ整理用のメモです。\n" % i), when - 2 * 86400 + i * 30)
    for path, when in written:
        os.utime(path, (when, when))
    for path, when in reversed(dirs):
        os.utime(path, (when, when))


if __name__ == "__main__":
    main()
