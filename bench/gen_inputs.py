#!/usr/bin/env python3
"""Writes the benchmark inputs, the same bytes on every run (fixed seeds).

    gen_inputs.py [--quick] [--scale] [DIR]   (DIR: build/bench-data)

Files written into DIR:
  big.ini, big_crlf.ini   the large INI-like text (100 MB, 2 million lines;
                          10 MB with --quick), LF and CR LF line ends
  mid.ini                 10 MB INI file (1 MB with --quick)
  small.ini               1 MB INI file (100 KB with --quick)
  many/f00000.ini ...     10,000 files of about 4 KB (1,000 with --quick)
  big_utf16.ini           the first lines of big_crlf.ini in UTF-16
                          little-endian with its byte-order mark, as
                          large as big.ini (the common Windows form)
  manifest.json           sizes and the section and key names the runner uses

With --scale also, ten times as large, for the rows that show how the cost
grows (1 GB and 100,000 files; 100 MB and 10,000 with --quick):
  huge.ini                the large text, ten times big.ini's size
  many_scale/a0f00000.ini ...   ten copies of each file of many/

Every file is made of sections of 50 lines: a header, 48 key or comment
lines, one blank line.  Values hold mixed-case words, among them "dos",
"DOS" and "Dos" for the substitution, a rare word for the deletion that
keeps nearly every line, and key names that start with "timeout" in three
spellings for the line-start deletion.  The layout is also one that
Python's configparser reads and writes back byte for byte (keys unique in
a section, "key = value" with one blank each side, no leading blanks, no
"=" in comments, one blank line closing each section), so it can take part
as a peer.  Nothing is written when manifest.json already records the same
generator version and sizes and every file is there.
"""

import json
import os
import random
import sys

VERSION = 1
LINES_PER_SECTION = 50

SECTION_WORDS = ["Network", "boot", "Display", "devices", "Sound", "paths",
                 "Printer", "User", "drivers", "Memory", "shell", "Backup"]
KEY_WORDS = ["Path", "timeout", "Timeout", "TIMEOUT", "Shell", "device",
             "Files", "buffers", "Driver", "legacy_mode", "Mode", "User",
             "Host", "Port", "Color", "Level", "Name", "Version", "Backup",
             "Language"]
VALUE_WORDS = ["dos", "DOS", "Dos", "windows", "C:\\DOS\\BIN", "himem.sys",
               "on", "off", "true", "false", "Auto", "manual", "shell",
               "Legacy", "fast", "Slow", "network", "Printer", "lpt1",
               "com2", "VGA", "640x480", "utf-8", "cp850", "Default",
               "backup", "Archive", "path", "temp", "Home", "user", "Admin",
               "mouse", "Keyboard", "us", "de", "es", "fr", "Audio"]
COMMENT_WORDS = ["note", "see", "the", "manual", "for", "details", "old",
                 "DOS", "setting", "kept", "Dos", "compatibility", "do",
                 "not", "change", "this", "value", "by", "hand", "legacy"]
RARE_WORD = "Obsolete"  # in about one line in 500


def section_lines(rng, number):
    """The 50 lines of section `number` (without line ends)."""
    name = "%s%06d" % (SECTION_WORDS[number % len(SECTION_WORDS)], number)
    lines = ["[%s]" % name]
    for i in range(1, LINES_PER_SECTION - 1):
        if rng.random() < 0.15:
            words = rng.choices(COMMENT_WORDS, k=rng.randint(3, 7))
            lines.append("; %s %d" % (" ".join(words), i))
        else:
            key = "%s%d" % (rng.choice(KEY_WORDS), i)
            words = rng.choices(VALUE_WORDS, k=rng.randint(4, 10))
            if rng.random() < 0.002:
                words[rng.randrange(len(words))] = RARE_WORD
            lines.append("%s = %s" % (key, " ".join(words)))
    lines.append("")
    return name, lines


def write_ini(path, target_bytes, seed, crlf_path=None):
    """Writes sections until the file reaches `target_bytes`; a file of less
    than two sections ends its last section early, with its blank line.

    Returns the facts the runner needs: section names and one existing key
    in the first, middle and last sections."""
    rng = random.Random(seed)
    names = []
    keys = {}
    size = 0
    chunks = []
    number = 0
    with open(path, "wb") as lf, \
            (open(crlf_path, "wb") if crlf_path else open(os.devnull, "wb")) as cr:
        while size < target_bytes:
            name, lines = section_lines(rng, number)
            if target_bytes < 2 * 50 * LINES_PER_SECTION:
                lines = cut_section(lines, target_bytes - size)
            names.append(name)
            keys[number] = next(l.split(" = ")[0] for l in lines[1:]
                                if " = " in l)
            text = "\n".join(lines) + "\n"
            size += len(text)
            chunks.append(text)
            number += 1
            if len(chunks) >= 2000:
                flush(chunks, lf, cr if crlf_path else None)
        flush(chunks, lf, cr if crlf_path else None)
    middle = len(names) // 2
    return {
        "bytes": size,
        "sections": len(names),
        "lines": len(names) * LINES_PER_SECTION,
        "first_section": names[0], "first_key": keys[0],
        "middle_section": names[middle], "middle_key": keys[middle],
        "last_section": names[-1], "last_key": keys[len(names) - 1],
        "sample": [[names[n], keys[n]]
                   for n in range(0, len(names), max(1, len(names) // 100))]
        [:100],
    }


def cut_section(lines, room):
    """The first lines of a section that fill `room` bytes, and a blank."""
    kept = []
    used = 1
    for line in lines[:-1]:
        if used >= room and len(kept) > 1:
            break
        kept.append(line)
        used += len(line) + 1
    return kept + [""]


def flush(chunks, lf, cr):
    data = "".join(chunks).encode("ascii")
    lf.write(data)
    if cr is not None:
        cr.write(data.replace(b"\n", b"\r\n"))
    chunks.clear()


def write_scale(out, sizes, manifest):
    """The inputs ten times as large (see the module's text)."""
    manifest["files"]["huge"] = write_ini(os.path.join(out, "huge.ini"),
                                          sizes["huge"], 5)
    many, scaled = os.path.join(out, "many"), os.path.join(out, "many_scale")
    os.makedirs(scaled, exist_ok=True)
    for old_file in os.listdir(scaled):
        os.unlink(os.path.join(scaled, old_file))
    for name in sorted(os.listdir(many)):
        with open(os.path.join(many, name), "rb") as f:
            data = f.read()
        for copy in range(10):
            with open(os.path.join(scaled, "a%d%s" % (copy, name)), "wb") as f:
                f.write(data)
    manifest["files"]["many_scale"] = {"count": 10 * sizes["many"]}


def write_utf16(out, manifest_path, target_bytes):
    """big_utf16.ini from big_crlf.ini, when it is not there yet."""
    path = os.path.join(out, "big_utf16.ini")
    with open(manifest_path) as f:
        manifest = json.load(f)
    known = manifest["files"].get("big_utf16")
    if known and os.path.exists(path) and \
            os.path.getsize(path) == known["bytes"]:
        return
    with open(os.path.join(out, "big_crlf.ini"), "rb") as f:
        text = f.read(target_bytes // 2)
    text = text[:text.rfind(b"\r\n") + 2]
    data = b"\xff\xfe" + text.decode("utf-8").encode("utf-16-le")
    with open(path, "wb") as f:
        f.write(data)
    manifest["files"]["big_utf16"] = {"bytes": len(data),
                                      "lines": text.count(b"\n")}
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)


def main(argv):
    status = write_main(argv)
    args = [a for a in argv if a not in ("--quick", "--scale")]
    out = args[0] if args else "build/bench-data"
    size = 100_000_000 // (10 if "--quick" in argv else 1)
    write_utf16(out, os.path.join(out, "manifest.json"), size)
    return status


def write_main(argv):
    quick = "--quick" in argv
    with_scale = "--scale" in argv
    args = [a for a in argv if a not in ("--quick", "--scale")]
    out = args[0] if args else "build/bench-data"
    scale = 10 if quick else 1
    sizes = {"big": 100_000_000 // scale, "mid": 10_000_000 // scale,
             "small": 1_000_000 // scale, "many": 10_000 // scale}
    if with_scale:
        sizes["huge"] = 10 * sizes["big"]
    os.makedirs(out, exist_ok=True)
    manifest_path = os.path.join(out, "manifest.json")
    try:
        with open(manifest_path) as f:
            old = json.load(f)
        many = os.path.join(out, "many")
        present = (all(os.path.exists(os.path.join(out, f)) for f in
                       ("big.ini", "big_crlf.ini", "mid.ini", "small.ini"))
                   and os.path.isdir(many) and
                   len(os.listdir(many)) == sizes["many"])
        old_sizes = dict(old.get("sizes", {}))
        old_huge = old_sizes.pop("huge", None)
        base = {k: v for k, v in sizes.items() if k != "huge"}
        if old.get("version") == VERSION and old_sizes == base and present:
            scaled = os.path.join(out, "many_scale")
            if not with_scale or (
                    old_huge == sizes["huge"] and
                    os.path.exists(os.path.join(out, "huge.ini")) and
                    os.path.isdir(scaled) and
                    len(os.listdir(scaled)) == 10 * sizes["many"]):
                print("bench inputs up to date in %s" % out)
                return 0
            print("writing the scale inputs into %s ..." % out, flush=True)
            write_scale(out, sizes, old)
            old["sizes"] = sizes
            with open(manifest_path, "w") as f:
                json.dump(old, f, indent=1)
            print("done", flush=True)
            return 0
    except (OSError, ValueError):
        pass

    manifest = {"version": VERSION, "sizes": sizes, "files": {}}
    print("writing bench inputs into %s ..." % out, flush=True)
    manifest["files"]["big"] = write_ini(
        os.path.join(out, "big.ini"), sizes["big"], 1,
        crlf_path=os.path.join(out, "big_crlf.ini"))
    manifest["files"]["mid"] = write_ini(
        os.path.join(out, "mid.ini"), sizes["mid"], 2)
    manifest["files"]["small"] = write_ini(
        os.path.join(out, "small.ini"), sizes["small"], 3)
    many = os.path.join(out, "many")
    os.makedirs(many, exist_ok=True)
    for old_file in os.listdir(many):
        os.unlink(os.path.join(many, old_file))
    for n in range(sizes["many"]):
        write_ini(os.path.join(many, "f%05d.ini" % n), 4000, 1000 + n)
    manifest["files"]["many"] = {"count": sizes["many"]}
    if with_scale:
        write_scale(out, sizes, manifest)
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
