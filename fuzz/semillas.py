#!/usr/bin/env python3
"""Seed corpora and a dictionary for the fuzz targets, from the test cases.

Usage: semillas.py CASES_DIR PLAIN_WORDS OUT_DIR

Reads every tests/e2e/cases/*.case (the format is told in
tests/e2e/e2e_runner.cpp) and writes:
  OUT_DIR/guion/CASE     the script, then a NUL byte and the case's first
                         input file when it has one (fuzz_guion's input)
  OUT_DIR/lector/CASE    the script alone (fuzz_lector)
  OUT_DIR/carga/CASE-N   each input and expected file (fuzz_carga)
  OUT_DIR/varnek.dict    the keywords and words of cipher/plain_words.txt
"""
import hashlib
import os
import sys


def unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != ord("\\") or i + 1 == len(body):
            out.append(c)
            i += 1
            continue
        n = chr(body[i + 1])
        simple = {"r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0", "\\": b"\\"}
        if n in simple:
            out += simple[n]
            i += 2
        elif n == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        else:
            out += b"\\" + bytes([body[i + 1]])
            i += 2
    return bytes(out)


def apply(body, mods):
    if "esc" in mods:
        body = unescape(body)
    if "noeol" in mods and body.endswith(b"\n"):
        body = body[:-1]
    if "crlf" in mods:
        body = body.replace(b"\n", b"\r\n")
    if "utf16le" in mods:
        body = b"\xff\xfe" + body.decode("utf-8").encode("utf-16-le")
    if "utf16be" in mods:
        body = b"\xfe\xff" + body.decode("utf-8").encode("utf-16-be")
    return body


def sections(path):
    """(words of the header, content) for each section of a case file."""
    found = []
    header, body = None, b""
    with open(path, "rb") as f:
        for line in f.read().splitlines(keepends=True):
            if line.startswith(b"--- "):
                if header is not None:
                    found.append((header, body))
                header, body = line[4:].decode().split(), b""
            elif header is not None:
                body += line
    if header is not None:
        found.append((header, body))
    result = []
    for words, body in found:
        kind, rest = words[0], words[1:]
        if kind == "expect":
            kind, rest = "expect " + rest[0], rest[1:]
        if kind in ("file", "dir", "expect file", "expect absent",
                    "expect log"):
            rest = rest[1:]
        result.append((kind, apply(body, set(rest))))
    return result


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def dictionary(plain_words):
    """libFuzzer dictionary lines: every keyword and word, as written."""
    entries, part = set(), None
    with open(plain_words, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                part = line
                continue
            if not line or line.startswith("#"):
                continue
            if part == "[stcodi]":
                # after the code, before the code's name, if any
                entries.add(line.split(" ")[1])
            elif part == "[staux]":
                # after a role's name, if any
                word = line[line.index('"'):].strip('"').strip()
                if word:
                    entries.add(word)
    entries |= {"\r\n", "\x1a", "\xef\xbb\xbf", "[", "]", "=", ";", "'",
                "\xff\xfe", "\xfe\xff", "\r\0\n\0", "\0\r\0\n", "\x3d\xd8"}
    lines = []
    for e in sorted(entries):
        escaped = "".join(
            c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02X" % ord(c)
            for c in e)
        lines.append('"%s"' % escaped)
    return ("\n".join(lines) + "\n").encode("ascii")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cases, plain_words, out = sys.argv[1:]
    for sub in ("guion", "lector", "carga"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    count = 0
    for name in sorted(os.listdir(cases)):
        if not name.endswith(".case"):
            continue
        stem = name[:-len(".case")]
        parts = sections(os.path.join(cases, name))
        script = next((c for k, c in parts if k == "script"), None)
        files = [c for k, c in parts if k in ("file", "expect file")]
        if script is not None:
            first = next((c for k, c in parts if k == "file"), None)
            joined = script if first is None else script + b"\0" + first
            write(os.path.join(out, "guion", stem), joined)
            write(os.path.join(out, "lector", stem), script)
        for data in files:
            digest = hashlib.sha1(data).hexdigest()[:12]
            write(os.path.join(out, "carga", stem + "-" + digest), data)
        count += 1
    write(os.path.join(out, "varnek.dict"), dictionary(plain_words))
    print("seeds from %d cases in %s" % (count, out))


if __name__ == "__main__":
    main()
