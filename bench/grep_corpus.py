#!/usr/bin/env python3
"""Writes a log tree of Shift-JIS capture files for the search benchmark.

  bench/grep_corpus.py DIR [MEGABYTES]     (default 1024)

DIR/LOG holds host directories, each with conference, title and library logs and the two index
files beside it. The lines are those of a BBS log: message headers with numbers, handles and
dates, titles, and body text of kanji (2,500 of JIS levels 1 and 2, as often as a Zipf law
has them), kana, full-width and ASCII words,
with CR LF line ends. The same seed gives the same tree.
"""
import os
import random
import sys


def make_kanji_table(rng):
    """2,500 kanji of JIS levels 1 and 2, by how often they come (Zipf, as in real text)."""
    table = []
    while len(table) < 2500:
        if rng.random() < 0.08:
            lead = rng.randint(0x99, 0x9F) if rng.random() < 0.7 else rng.randint(0xE0, 0xE9)
        else:
            lead = rng.randint(0x89, 0x97)
        trail = rng.randint(0x40, 0xFC)
        if trail != 0x7F:
            table.append(bytes([lead, trail]))
    cumulative = []
    total = 0.0
    for rank in range(len(table)):
        total += 1.0 / (rank + 1)
        cumulative.append(total)
    return table, cumulative


KANJI = None


def kanji(rng):
    return rng.choices(KANJI[0], cum_weights=KANJI[1])[0]


HIRAGANA = [bytes([0x82, t]) for t in range(0x9F, 0xF2)]
KATAKANA = [bytes([0x83, t]) for t in range(0x40, 0x97) if t != 0x7F]
PUNCT = ["、", "。", "「", "」", "・", "！", "？", "…", "（", "）"]
WORDS = ["会議室", "ソフト", "通信", "掲示板", "ライブラリ", "雑談", "新製品", "フリーソフト",
         "パソコン", "ゲーム", "音楽", "質問", "回答", "よろしく", "ありがとう", "ございます",
         "です", "ます", "でしょう", "思います", "ところで", "ちなみに", "表示", "予定"]
ASCII = ["PC-9801", "MS-DOS", "LZH", "VZ", "FD", "BASIC", "RS-232C", "9600bps", "ok", "the",
         "and", "file", "data", "test", "ver1.03", "A:\\LOG", "CONFIG.SYS", "AUTOEXEC.BAT"]


def body_line(rng):
    parts = []
    length = 0
    target = rng.randint(20, 76)
    while length < target:
        r = rng.random()
        if r < 0.30:
            b = b"".join(kanji(rng) for _ in range(rng.randint(1, 3)))
        elif r < 0.60:
            b = b"".join(rng.choice(HIRAGANA) for _ in range(rng.randint(1, 4)))
        elif r < 0.70:
            b = b"".join(rng.choice(KATAKANA) for _ in range(rng.randint(2, 5)))
        elif r < 0.82:
            b = rng.choice(WORDS).encode("cp932")
        elif r < 0.92:
            b = (rng.choice(ASCII) + " ").encode()
        else:
            b = rng.choice(PUNCT).encode("cp932")
        parts.append(b)
        length += len(b)
    return b"".join(parts)


def header(rng, n):
    handle = "%s%05d" % ("".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(3)),
                         rng.randint(0, 99999))
    date = "%02d/%02d/%02d %02d:%02d" % (rng.randint(88, 99), rng.randint(1, 12),
                                         rng.randint(1, 28), rng.randint(0, 23),
                                         rng.randint(0, 59))
    return [("#%05d/%05d" % (n, n + rng.randint(0, 900))).encode() + b" " +
            body_line(rng)[:30],
            b"(" + handle.encode() + b") " + date.encode(),
            b"\x81\x9A" + body_line(rng)[:40]]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    rng = random.Random(22)
    global KANJI
    KANJI = make_kanji_table(rng)
    pool = [body_line(rng) for _ in range(40000)]
    log = os.path.join(top, "LOG")
    os.makedirs(log, exist_ok=True)
    total = megabytes << 20
    per_file = 2 << 20
    files = max(1, total // per_file)
    hosts = max(1, (files + 19) // 20)
    written = 0
    suffixes = ["_%d" % n for n in range(1, 10)] + ["_A"] + ["~%d" % n for n in range(1, 10)] + ["~A"]
    for h in range(hosts):
        name = "HOST%02d" % h
        os.makedirs(os.path.join(log, name), exist_ok=True)
        with open(os.path.join(log, name + "_"), "wb") as f:
            f.write(("%s 一覧\r\n番号  名前\r\n" % name).encode("cp932"))
            for n in range(1, 21):
                f.write(("%3d  第%d番\r\n" % (n, n)).encode("cp932"))
        with open(os.path.join(log, name + "#"), "wb") as f:
            f.write("番号\r\n".encode("cp932"))
        for s in suffixes:
            if written >= total:
                break
            lines = []
            size = 0
            msg = 1
            while size < per_file:
                chunk = header(rng, msg) + rng.choices(pool, k=rng.randint(3, 15)) + [b""]
                msg += 1
                for line in chunk:
                    lines.append(line)
                    size += len(line) + 2
            data = b"\r\n".join(lines) + b"\r\n"
            with open(os.path.join(log, name, name + s), "wb") as f:
                f.write(data)
            written += len(data)
    print("%s: %d MiB in %d host directories" % (log, written >> 20, hosts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
