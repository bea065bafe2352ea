#!/usr/bin/env python3
"""VARNEK side by side with the tools users would otherwise pick.

    run.py [--quick] [--no-scale] [--build DIR] [--data DIR] [--only REGEX]
           [--markdown FILE] [--keep] [--strict-peak] [--before VARNEK]

For each operation the runner writes a VARNEK script (LOAD, one command,
SAVE to an output path), runs it and every peer command once, and compares
the outputs byte for byte with VARNEK's.  A peer whose bytes differ is
reported with the place of the first difference and is not timed.  Then it
times whole processes with hyperfine (3 to 10 runs, the page cache warmed
by the check run; medians from hyperfine's JSON export), takes VARNEK's
peak memory from /usr/bin/time, and prints one table with the ratio
VARNEK/peer and each target, met or missed.

VARNEK runs twice on every row: as it is (each save synced to the disk
before its rename, "durable") and with --no-sync.  Each is judged against
its own floor: the durable runs against a program that reads the file,
writes a temporary file beside the output, syncs it, renames it and syncs
the folder (varnek_floor --sync); the --no-sync runs against the plain
floor, which reads and writes (varnek_floor), and against the peers, none
of which syncs.  The batch rows have the same two floors per file
(varnek_floor [--sync] --each).

The scale rows repeat the line commands, the twenty-command script and the
batch on inputs ten times as large (1 GB and 100,000 files; --no-scale
leaves them out).  --quick uses inputs a tenth of the size (10 MB instead
of 100 MB, 1,000 small files instead of 10,000; the scale rows 100 MB and
10,000), for a run of a few minutes.
--strict-peak measures only VARNEK's peak memory on the 100 MB rows, as
it is and with --strict, side by side.
--before names another build of VARNEK (the tool before a change): the
batch rows then time it too, durable and with --no-sync, as two more
peers ("before fsync", "before --no-sync"), side by side in the same run.
Inputs go to DIR/bench-data (default build/bench-data), generated once by
gen_inputs.py; outputs go to its out/ folder and are removed after each
operation unless --keep is given.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The programs the runs use; `make bench` installs their packages first
# (tools/deps.sh, group bench).  A peer that is missing is left out.
TOOLS = ["hyperfine", "mawk", "gawk", "rg", "crudini", "/usr/bin/time",
         "iconv", "perl", "sed", "grep"]
MiB = 1024 * 1024
# A peer whose check run took longer than this many seconds is timed by
# that one run.
SLOW = 5.0
# Peers that copy the file without holding or editing it: the floor's kin,
# shown beside the editors but never the "fastest peer" of a target.
COPIERS = ("floor", "floor+fsync", "cp", "cat", "cat+echo", "floor each",
           "floor+fsync each", "floor+fsync group")
# How many times the scale inputs are larger, and what a row there may take
# against the same row on the usual inputs.
SCALE = 10
SCALE_LIMIT = 11


# --- Peers ----------------------------------------------------------------

class Peer:
    """A command that should write VARNEK's bytes: `template` is a shell
    command with {inp} and {out}; `out` overrides the output path (for
    in-place edits); `needs` are the programs it runs; `helper` is the
    text of a shell script it runs, written beside the inputs."""

    def __init__(self, name, template, out=None, needs=None, helper=None,
                 floor=False):
        self.name = name
        self.template = template
        self.out = out
        self.needs = needs or [name]
        self.helper = helper
        # A floor copies without editing: timed, never compared.
        self.floor = floor


def fold_re(text):
    """An awk regex matching `text` with ASCII letters in either case."""
    out = []
    for c in text:
        if c.isalpha():
            out.append("[%s%s]" % (c.lower(), c.upper()))
        elif c in "[]\\.^$*+?(){}|/":
            out.append("\\" + c)
        else:
            out.append(c)
    return "".join(out)


def sh_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def substitution_peers(old, new, fold, crlf):
    i = "i" if fold else ""
    awk_re = fold_re(old) if fold else old
    rg_case = "-i" if fold else "-s"
    peers = [
        ("sed", "LC_ALL=C sed 's/%s/%s/g%s' {inp} > {out}"
         % (old, new, "I" if fold else "")),
        ("rg", "rg --passthru --no-filename --no-line-number --color never "
               "%s -F -r %s %s {inp} > {out}" % (rg_case, new, old)),
        ("mawk", "mawk '{gsub(/%s/, \"%s\")} 1' {inp} > {out}"
         % (awk_re, new)),
    ]
    # perl and gawk, slower than mawk and rg, only on the first row.
    if fold and not crlf:
        peers[1:1] = [("perl", "perl -pe 's/%s/%s/g%s' {inp} > {out}"
                       % (old, new, i))]
        peers.append(("gawk", "LC_ALL=C gawk '{gsub(/%s/, \"%s\")} 1' "
                      "{inp} > {out}" % (awk_re, new)))
    return peers


def line_start_delete_peers(pat):
    return [
        ("grep", "LC_ALL=C grep -vi '^%s' {inp} > {out}" % pat),
        ("sed", "LC_ALL=C sed '/^%s/Id' {inp} > {out}" % pat),
        ("perl", "perl -ne 'print unless /^%s/i' {inp} > {out}" % pat),
        ("rg", "rg -v -i --no-filename --no-line-number --color never "
               "'^%s' {inp} > {out}" % pat),
        ("mawk", "mawk '!/^%s/' {inp} > {out}" % fold_re(pat)),
    ]


def contains_delete_peers(pat):
    return [
        ("grep", "LC_ALL=C grep -viF %s {inp} > {out}" % pat),
        ("sed", "LC_ALL=C sed '/%s/Id' {inp} > {out}" % pat),
        ("perl", "perl -ne 'print unless /%s/i' {inp} > {out}" % pat),
        ("rg", "rg -v -i -F --no-filename --no-line-number --color never "
               "%s {inp} > {out}" % pat),
        ("mawk", "mawk '!/%s/' {inp} > {out}" % fold_re(pat)),
    ]


def section_peers(section, key=None, value=None):
    """mawk and perl doing one SETKEY (replacing an existing key line) or,
    without a key, one DELSECTION, for inputs whose section names are
    unique and whose key lines read "key = value"."""
    header = "[%s]" % section
    if key is None:
        return [
            ("mawk", "mawk -v h=%s '/^\\[/ {ins = ($0 == h)} !ins' {inp} > {out}"
             % sh_quote(header)),
            ("perl", "perl -ne '$in = ($_ eq %s) if /^\\[/; print unless $in'"
             " {inp} > {out}" % sh_quote_perl(header + "\n")),
        ]
    line = "%s = %s" % (key, value)
    return [
        ("mawk", "mawk -v h=%s -v k=%s -v l=%s '!d && /^\\[/ {ins = ($0 == h)}"
         " ins && !d && index($0, k) == 1 {print l; d = 1; next} 1' "
         "{inp} > {out}" % (sh_quote(header), sh_quote(key + " ="),
                            sh_quote(line))),
        ("perl", "perl -pe 'unless ($d) { $in = ($_ eq %s) if /^\\[/; "
         "if ($in && index($_, %s) == 0) { $_ = %s; $d = 1 } }' {inp} > {out}"
         % (sh_quote_perl(header + "\n"), sh_quote_perl(key + " ="),
            sh_quote_perl(line + "\n"))),
    ]


def sh_quote_perl(s):
    """A Perl double-quoted string for use inside a single-quoted shell
    word (no single quotes in `s`)."""
    assert "'" not in s
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace(
        "$", "\\$").replace("@", "\\@").replace("[", "\\[").replace(
        "\n", "\\n") + '"'


CONFIGPARSER = r"""
import configparser, sys
c = configparser.ConfigParser(interpolation=None, allow_no_value=True,
    comment_prefixes=(), inline_comment_prefixes=None, delimiters=('=',),
    strict=False, default_section='\x00')
c.optionxform = str
c.read(sys.argv[1])
pairs = sys.argv[3:]
for i in range(0, len(pairs), 3):
    c.set(pairs[i], pairs[i + 1], pairs[i + 2])
with open(sys.argv[2], 'w') as f:
    c.write(f)
"""


# --- Operations -----------------------------------------------------------

class Op:
    """One row of the table.

    `script` is the VARNEK script; `peers` are (name, shell template) with
    {inp} and {out}; `out` is the output path of VARNEK (a peer writes to
    out.NAME); `targets` are (kind, factor, extra, peer, mode) tuples
    evaluated once all rows are timed, on the durable run (mode "sync") or
    the --no-sync run ("nosync"); `prepare` (per command: "varnek" or a
    peer name -> shell command) restores in-place inputs before each run;
    `options` are added to VARNEK's command line (both runs)."""

    def __init__(self, key, label, inp, script, peers=(), targets=(),
                 single=True, prepare=None, out=None, runs=None,
                 note="", options=""):
        self.key = key
        self.label = label
        self.inp = inp
        self.script = script
        self.peers = [p if isinstance(p, Peer) else Peer(*p) for p in peers]
        self.targets = list(targets)
        self.single = single
        self.prepare = prepare
        self.out = out or "out/%s.out" % key
        self.runs = runs
        self.note = note
        self.options = options
        self.peers_agree = False


def varnek_script(inp, commands, out):
    lines = ["LOAD %s" % inp] + commands + ["SAVE %s" % out, "END", ""]
    return "\n".join(lines)


def q(s):
    return '"%s"' % s


def T(kind, factor, mode, peer=None, extra=0):
    """A target: `mode` "sync" judges the durable run, "nosync" the run
    with --no-sync."""
    return (kind, factor, extra, peer, mode)


# Every single command on the large file: durable within 1.1 times the
# durable floor; with --no-sync a line operation within half the fastest
# peer, a substitution within 0.3 of mawk and 1.1 times the plain floor.
DURABLE = [T("durable", 1.1, "sync")]
LINE_TARGETS = DURABLE + [T("peer", 0.5, "nosync")]
SUBST_TARGETS = DURABLE + [T("named", 0.3, "nosync", "mawk"),
                           T("floor", 1.1, "nosync")]


def floor_peers():
    return [Peer("floor", "./varnek_floor {inp} {out}", needs=[],
                 floor=True),
            Peer("floor+fsync", "./varnek_floor --sync {inp} {out}",
                 needs=[], floor=True)]


def build_ops(m, small_pairs, count):
    big, mid = m["big"], m["mid"]
    ops = []

    def one(key, label, inp, command, peers, targets, note=""):
        out = "out/%s.out" % key
        ops.append(Op(key, label, inp, varnek_script(inp, [command], out),
                      peers, targets, out=out, note=note))

    # A UTF-16 file of big.ini's size, decoded at the load and encoded at
    # the save; iconv decodes and encodes it as a pipeline that edits it
    # would have to.  VARNEK's output is removed before each run, so that
    # every run writes it (a save of the bytes already there writes
    # nothing).
    out16 = "out/roundtrip_utf16.out"
    peers16 = floor_peers() + [
        ("cp", "cp {inp} {out}"),
        ("iconv", "iconv -f UTF-16 -t UTF-8 {inp} | "
                  "iconv -f UTF-8 -t UTF-16 > {out}")]
    ops.append(Op("roundtrip_utf16", "LOAD+SAVE UTF-16", "big_utf16.ini",
                  varnek_script("big_utf16.ini", [], out16), peers16,
                  DURABLE + [T("floor", 1.2, "nosync")], out=out16,
                  prepare=dict([("varnek", "rm -f " + out16)] +
                               [(p.name if isinstance(p, Peer) else p[0],
                                 "true") for p in peers16])))
    for crlf in (False, True):
        inp = "big_crlf.ini" if crlf else "big.ini"
        tag = " CRLF" if crlf else ""
        one("roundtrip" + tag.strip().lower(), "LOAD+SAVE" + tag, inp, "",
            floor_peers() + [("cp", "cp {inp} {out}"),
                             ("cat", "cat {inp} > {out}")],
            DURABLE + [T("floor", 1.1, "nosync")])
        for fold in (True, False):
            cmd = "SUBST dos WITH WIN" + ("" if fold else " CASE")
            one("subst%s%s" % ("" if fold else "_case", tag.strip().lower()),
                cmd + tag, inp, cmd,
                substitution_peers("dos", "WIN", fold, crlf), SUBST_TARGETS)
    one("delline", "DELLINE timeout", "big.ini", "DELLINE timeout",
        line_start_delete_peers("timeout"), LINE_TARGETS)
    # Regular expressions (REGEX) against the peers' own: sed -E for a
    # substitution with a group, grep -vE for a deletion of the lines that
    # begin with a match; letters in any ASCII case in all of them.
    one("subst_regex", "SUBST (timeout|port)([0-9]+) REGEX", "big.ini",
        'SUBST "(timeout|port)([0-9]+)" WITH "$1_$2" REGEX',
        [Peer("sed -E", "LC_ALL=C sed -E 's/(timeout|port)([0-9]+)/\\1_\\2/gI' "
              "{inp} > {out}", needs=["sed"]),
         ("perl", "perl -pe 's/(timeout|port)([0-9]+)/$1_$2/gi' {inp} > {out}")],
        DURABLE + [T("named", 1.0, "nosync", "sed -E")])
    one("delline_regex", "DELLINE (timeout|port)[0-9]+ = .*dos REGEX",
        "big.ini", 'DELLINE "(timeout|port)[0-9]+ = .*dos" REGEX',
        [Peer("grep -vE", "LC_ALL=C grep -viE '^(timeout|port)[0-9]+ = .*dos' "
              "{inp} > {out}", needs=["grep"]),
         Peer("sed -E", "LC_ALL=C sed -E '/^(timeout|port)[0-9]+ = .*dos/Id' "
              "{inp} > {out}", needs=["sed"]),
         ("perl", "perl -ne 'print unless /^(timeout|port)[0-9]+ = .*dos/i' "
                  "{inp} > {out}")],
        DURABLE + [T("named", 1.0, "nosync", "grep -vE")])
    one("delcont", "DELCONTAINING legacy", "big.ini", "DELCONTAINING legacy",
        contains_delete_peers("legacy"), LINE_TARGETS)
    one("delcont_rare", "DELCONTAINING obsolete (rare)", "big.ini",
        "DELCONTAINING obsolete", contains_delete_peers("obsolete"),
        LINE_TARGETS)
    one("repcont", "REPCONTAINING shell", "big.ini",
        'REPCONTAINING shell WITH "Shell = command.com"',
        [("sed", "LC_ALL=C sed '/shell/Ic\\Shell = command.com' {inp} > {out}"),
         ("perl", "perl -pe '$_ = \"Shell = command.com\\n\" if /shell/i' "
                  "{inp} > {out}"),
         ("mawk", "mawk '/%s/ {print \"Shell = command.com\"; next} 1' "
                  "{inp} > {out}" % fold_re("shell"))],
        LINE_TARGETS)
    one("insbefore", "INSBEFORECONTAINING himem", "big.ini",
        'INSBEFORECONTAINING himem LINE "; checked"',
        [("sed", "LC_ALL=C sed '/himem/Ii ; checked' {inp} > {out}"),
         ("perl", "perl -pe 'print \"; checked\\n\" if /himem/i' "
                  "{inp} > {out}"),
         ("mawk", "mawk '/%s/ {print \"; checked\"} 1' {inp} > {out}"
          % fold_re("himem"))],
        LINE_TARGETS)
    one("insafter_once", "INSAFTER [ ... ONCE", "big.ini",
        'INSAFTER "[" LINE "added = 1" ONCE',
        [("sed", "sed '/^\\[/a added = 1' {inp} > {out}"),
         ("perl", "perl -pe '$_ .= \"added = 1\\n\" if /^\\[/' {inp} > {out}"),
         ("mawk", "mawk '1; /^\\[/ {print \"added = 1\"}' {inp} > {out}")],
        LINE_TARGETS,
        note="no line 'added = 1' follows a header in the input, so "
             "inserting after every header is the same work")
    one("append", "APPEND", "big.ini", 'APPEND "appended = 1"',
        [("sed", "sed '$a appended = 1' {inp} > {out}"),
         ("mawk", "mawk '1; END {print \"appended = 1\"}' {inp} > {out}"),
         Peer("cat+echo", "{ cat {inp}; echo 'appended = 1'; } > {out}",
              needs=[])],
        LINE_TARGETS,
        note="cat+echo copies the file and writes one more line; like cp it "
             "is shown but is not the fastest peer of the target")
    for where in ("first", "last"):
        sec, key = big[where + "_section"], big[where + "_key"]
        one("setkey_" + where, "SETKEY, %s section" % where, "big.ini",
            "SETKEY %s %s %s" % (sec, key, q("new value")),
            section_peers(sec, key, "new value"), DURABLE)
    one("delsection", "DELSECTION (middle)", "big.ini",
        "DELSECTION %s" % big["middle_section"],
        section_peers(big["middle_section"]), DURABLE)

    # A one-line change printed as a diff, against the same run without.
    diff_script = varnek_script(
        "big.ini", ["REPLINE %s WITH %s" % (q("[%s]" % big["middle_section"]),
                                            q("[Renamed]"))],
        "out/diff.out")
    # Each run saves over a fresh copy of the input, so that the save
    # changes one line (a target that already held the result would be an
    # unchanged save, which writes nothing and prints no diff).
    fresh = {"varnek": "cp big.ini out/diff.out"}
    # Saving over an existing 100 MB file also frees its old blocks, which
    # the floors (writing a new file) do not pay: this row has no floor
    # target, it is the measure of the next one.
    ops.append(Op("diff_plain", "REPLINE one header", "big.ini", diff_script,
                  [], [], out="out/diff.out", prepare=fresh))
    ops.append(Op("diff", "REPLINE one header, --diff", "big.ini",
                  diff_script, [],
                  [T("row", 1.2, "sync", "REPLINE one header")],
                  out="out/diff.out", options="--diff", prepare=fresh,
                  note="each run saves over a copy of the input; the diff "
                       "goes to a file; the target compares with the row "
                       "before, the same run without --diff"))

    # SETKEY on the 10 MB file against crudini and configparser.
    sec, key = mid["middle_section"], mid["middle_key"]
    one("setkey_mid", "SETKEY (10 MB file)", "mid.ini",
        "SETKEY %s %s %s" % (sec, key, q("new value")),
        [("crudini", "cp {inp} {out} && crudini --set {out} %s %s 'new value'"
          % (sec, key)),
         ("configparser", "python3 configparser_set.py {inp} {out} %s %s "
          "'new value'" % (sec, key))] + section_peers(sec, key, "new value"),
        [T("named", 1 / 50, "sync", "crudini")])

    # 100 SETKEY commands on the 1 MB file.
    cmds = ["SETKEY %s %s %s" % (s, k, q("value %d" % i))
            for i, (s, k) in enumerate(small_pairs)]
    loop = ["cp small.ini \"$1\""] + [
        "crudini --set \"$1\" %s %s 'value %d'" % (s, k, i)
        for i, (s, k) in enumerate(small_pairs)]
    cp_args = " ".join("%s %s 'value %d'" % (s, k, i)
                       for i, (s, k) in enumerate(small_pairs))
    n = len(small_pairs)
    ops.append(Op(
        "setkey_x100", "%d SETKEY (1 MB file)" % n, "small.ini",
        varnek_script("small.ini", cmds, "out/setkey_x100.out"),
        [Peer("%d crudini" % n, "sh crudini_loop.sh {out}",
              needs=["crudini"], helper="\n".join(loop) + "\n"),
         ("configparser", "python3 configparser_set.py {inp} {out} " + cp_args)],
        [T("named", 1 / 100, "sync", "%d crudini" % n)], single=False))

    # 50 ms a command on 100 MB, in proportion on a smaller input.
    per_command = 0.05 * big["bytes"] / 100e6
    ops.append(Op("twenty", "20 line commands", "big.ini",
                  varnek_script("big.ini", twenty_commands(big),
                                "out/twenty.out"), [],
                  [T("floor", 1.0, "sync", extra=20 * per_command)],
                  single=False))

    # FOREACH over the small files, each saved over itself, against one
    # sed -i run, the per-file floors and the group floor; a fifth and a
    # tenth of the files show whether the cost is linear.  The patterns
    # pick the files copied (find's, which knows [01]); each row's folder
    # holds only those.
    digits = len(str(count // 10)) - 1  # count // 10 is a power of ten
    tenth = "f" + "0" * (5 - digits) + "*.ini"
    fifth = "f" + "0" * (4 - digits) + "[01]" + "?" * digits + ".ini"
    targets = [T("named", 1.1, "sync", "floor+fsync each"),
               T("named", 1.2, "sync", "floor+fsync group"),
               T("named", 1.0, "sync", "sed -i"),
               T("named", 0.3, "nosync", "sed -i")]
    for key, pattern, files, row_targets in (
            ("foreach", "*.ini", count, targets),
            ("foreach_fifth", fifth, count // 5, targets),
            ("foreach_tenth", tenth, count // 10, [])):
        ops.append(foreach_op(key, "many", pattern, files, row_targets))
    return ops


def twenty_commands(b):
    # The SUBST with CASE below renames a section "Printer..." before the
    # section commands name it.
    def section(name):
        return name.replace("Printer", "Plotter")
    return [
        "SUBST dos WITH WIN",
        "SUBST Printer WITH Plotter CASE",
        "DELLINE timeout",
        "DELCONTAINING obsolete",
        'REPCONTAINING himem WITH "Memory = extended"',
        'REPLINE "; note" WITH "; remark"',
        'INSBEFORECONTAINING lpt1 LINE "; printer port below"',
        'INSAFTERCONTAINING com2 LINE "; serial port above"',
        'INSBEFORE "[" LINE "; section" ONCE',
        'INSAFTER "[" LINE "added = 1" ONCE',
        "DELLINENUM 10",
        'INSBEFORENUM 5 LINE "; five"',
        'INSAFTERNUM 7 LINE "; seven"',
        'PREPEND "; top"',
        'APPEND "; bottom"',
        "SETKEY %s %s %s" % (section(b["first_section"]), b["first_key"],
                             q("first")),
        "SETKEY %s %s %s" % (section(b["last_section"]), b["last_key"],
                             q("last")),
        "DELKEY %s %s" % (section(b["middle_section"]), b["middle_key"]),
        "DELSECTION %s" % section(b["middle_section"]),
        "ADDSECTION Added",
    ]


# The other build of --before, linked into the data folder as
# varnek_before; None without it.
BEFORE = None


def foreach_op(key, folder, pattern, files, targets, runs=None):
    """FOREACH over `folder`/`pattern`, SUBST, SAVEEACH over itself; the
    peers (sed -i, the two per-file floors and the group floor: every
    temporary file written, one syncfs, every rename, one folder sync,
    what a batch durable at its end must at least do) work on copies."""
    wv, ws = "out/%s_varnek" % key, "out/%s_sed" % key
    wf, wd = "out/%s_floor" % key, "out/%s_durable" % key
    wg = "out/%s_group" % key
    script = "\n".join(["FOREACH %s" % q("%s/*.ini" % wv),
                        "SUBST dos WITH WIN", "SAVEEACH", "END", ""])
    copy = ("rm -rf {0} && mkdir -p {0} && find %s -name '%s' -exec cp -t {0} "
            "{{}} +" % (folder, pattern))
    before, prepare_before = [], {}
    if BEFORE:
        # Each on its own copy, with its own script naming that copy.
        for name, option in (("before fsync", ""),
                             ("before --no-sync", " --no-sync")):
            tag = "before_sync" if option else "before"
            wb = "out/%s_%s" % (key, tag)
            vk = "out/%s_%s.vk" % (key, tag)
            before.append(Peer(name, "./varnek_before %s -o%s" % (vk, option),
                               out=wb, needs=[]))
            prepare_before[name] = copy.format(wb) + " && printf %s > %s" % (
                sh_quote(script.replace(wv, wb).replace("%", "%%")), vk)
    return Op(
        key, "FOREACH %d files, SUBST, SAVEEACH" % files, folder, script,
        # find hands sed the names in batches: 100,000 of them would not fit
        # on one command line.
        [Peer("sed -i", "find %s -name '%s' -exec env LC_ALL=C sed -i "
              "'s/dos/WIN/gI' {} +" % (ws, pattern), out=ws,
              needs=["sed"]),
         Peer("floor each", "./varnek_floor --each %s" % wf, out=wf,
              needs=[], floor=True),
         Peer("floor+fsync each", "./varnek_floor --sync --each %s" % wd,
              out=wd, needs=[], floor=True),
         Peer("floor+fsync group", "./varnek_floor --group %s" % wg,
              out=wg, needs=[], floor=True)] + before,
        targets, single=False, out=wv, runs=runs,
        prepare={"varnek": copy.format(wv), "sed -i": copy.format(ws),
                 "floor each": copy.format(wf),
                 "floor+fsync each": copy.format(wd),
                 "floor+fsync group": copy.format(wg), **prepare_before})


def build_scale_ops(m, count):
    """The rows of build_ops that show how the cost grows, on the inputs
    ten times as large; each is judged against its row there."""
    huge = m["huge"]
    ops = []
    rows = [("roundtrip", "LOAD+SAVE", ""),
            ("subst", "SUBST dos WITH WIN", "SUBST dos WITH WIN"),
            ("subst_case", "SUBST dos WITH WIN CASE",
             "SUBST dos WITH WIN CASE"),
            ("delline", "DELLINE timeout", "DELLINE timeout"),
            ("delcont", "DELCONTAINING legacy", "DELCONTAINING legacy"),
            ("repcont", "REPCONTAINING shell",
             'REPCONTAINING shell WITH "Shell = command.com"'),
            ("insbefore", "INSBEFORECONTAINING himem",
             'INSBEFORECONTAINING himem LINE "; checked"'),
            ("insafter_once", "INSAFTER [ ... ONCE",
             'INSAFTER "[" LINE "added = 1" ONCE'),
            ("append", "APPEND", 'APPEND "appended = 1"'),
            ("setkey_last", "SETKEY, last section",
             "SETKEY %s %s %s" % (huge["last_section"], huge["last_key"],
                                  q("new value"))),
            ("delsection", "DELSECTION (middle)",
             "DELSECTION %s" % huge["middle_section"])]
    # The 1 GB rows move most from run to run (the deleted output of the
    # run before, its blocks discarded on a disk mounted with `discard`):
    # each is the median of five, every run after its output is deleted
    # and synced away (the prepare command of measure).
    for base, label, command in rows:
        key = base + "_x10"
        out = "out/%s.out" % key
        ops.append(Op(key, label + " ×10", "huge.ini",
                      varnek_script("huge.ini", [command] if command else [],
                                    out),
                      [], scale_targets(label), out=out, runs=(5, 5)))
    ops.append(Op("twenty_x10", "20 line commands ×10", "huge.ini",
                  varnek_script("huge.ini", twenty_commands(huge),
                                "out/twenty_x10.out"), [],
                  scale_targets("20 line commands"), single=False,
                  runs=(5, 5)))
    ops.append(foreach_op("foreach_x10", "many_scale", "*.ini", count,
                          scale_targets("FOREACH %d files, SUBST, SAVEEACH"
                                        % (count // SCALE)), runs=1))
    return ops


def scale_targets(label):
    return [T("scale", SCALE_LIMIT, mode, label) for mode in ("sync",
                                                            "nosync")]


# --- Comparing outputs ----------------------------------------------------

def read(path):
    with open(path, "rb") as f:
        return f.read()


def describe_difference(ref, other):
    """Where `other` differs from VARNEK's bytes `ref`, in a few words;
    None when they are equal."""
    if ref == other:
        return None
    if ref.replace(b"\r\n", b"\n") == other.replace(b"\r\n", b"\n"):
        return "line ends differ (CR LF against LF)"
    if ref.rstrip(b"\r\n") == other.rstrip(b"\r\n"):
        def tail(b):
            t = b[len(b.rstrip(b"\r\n")):]
            return repr(t.decode()) if t else "no line end"
        return "final line end differs: VARNEK %s, peer %s" % (tail(ref),
                                                              tail(other))
    n = min(len(ref), len(other))
    lo, step = 0, 1 << 20
    while lo < n and ref[lo:lo + step] == other[lo:lo + step]:
        lo += step
    while lo < n and ref[lo] == other[lo]:
        lo += 1
    line = ref.count(b"\n", 0, lo) + 1

    def around(b):
        start = b.rfind(b"\n", 0, lo) + 1
        end = b.find(b"\n", lo)
        return repr(b[start:end if end >= 0 else len(b)][:70].decode(
            "latin-1"))
    if lo == n:
        return "one output is a prefix of the other (%d and %d bytes)" % (
            len(ref), len(other))
    return "first difference at byte %d, line %d: VARNEK %s, peer %s" % (
        lo, line, around(ref), around(other))


def describe_tree_difference(ref_dir, other_dir):
    a, b = sorted(os.listdir(ref_dir)), sorted(os.listdir(other_dir))
    if a != b:
        return "the folders hold different file names"
    for name in a:
        d = describe_difference(read(os.path.join(ref_dir, name)),
                                read(os.path.join(other_dir, name)))
        if d:
            return "%s: %s" % (name, d)
    return None


# --- Running --------------------------------------------------------------

class Runner:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.data = os.path.abspath(args.data or os.path.join(args.build,
                                                              "bench-data"))
        self.varnek = os.path.join(self.build, "varnek")
        self.missing = set()

    def sh(self, command, check=True, **kw):
        return subprocess.run(command, shell=True, cwd=self.data, check=check,
                              **kw)

    def setup(self):
        absent = [p for p in TOOLS if shutil.which(p) is None]
        if "hyperfine" in absent:
            sys.exit("hyperfine is needed: tools/deps.sh install bench")
        self.missing = {os.path.basename(p) for p in absent}
        if self.missing:
            print("not installed, left out: %s" % " ".join(sorted(
                self.missing)))
        for exe in ("varnek", "varnek_floor"):
            if not os.path.exists(os.path.join(self.build, exe)):
                subprocess.run(["cmake", "--build", self.build, "--target",
                                exe], check=True)
            if not os.path.exists(os.path.join(self.build, exe)):
                sys.exit("%s was not built in %s" % (exe, self.build))
        gen = [sys.executable, os.path.join(HERE, "gen_inputs.py")]
        if self.args.quick:
            gen.append("--quick")
        if not self.args.no_scale:
            gen.append("--scale")
        subprocess.run(gen + [self.data], check=True)
        os.makedirs(os.path.join(self.data, "out"), exist_ok=True)
        links = {"varnek": os.path.join(self.build, "varnek"),
                 "varnek_floor": os.path.join(self.build, "varnek_floor")}
        if self.args.before:
            links["varnek_before"] = os.path.abspath(self.args.before)
        for exe, target in links.items():
            link = os.path.join(self.data, exe)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(target, link)
        with open(os.path.join(self.data, "configparser_set.py"), "w") as f:
            f.write(CONFIGPARSER)
        with open(os.path.join(self.data, "manifest.json")) as f:
            self.manifest = json.load(f)

    def small_pairs(self):
        """100 (section, key) pairs spread evenly over small.ini."""
        pairs, section = [], None
        for line in read(os.path.join(self.data, "small.ini")).decode(
                ).split("\n"):
            if line.startswith("["):
                section = line[1:-1]
            elif " = " in line:
                pairs.append((section, line.split(" = ")[0]))
        step = len(pairs) / 100
        return [pairs[int(i * step)] for i in range(100)]

    def write_script(self, op):
        """Writes the row's script into out/ and sets op.varnek_cmd."""
        script = os.path.join("out", op.key + ".vk")
        with open(os.path.join(self.data, script), "w") as f:
            f.write(op.script)
        op.varnek_cmd = "./varnek %s -o%s" % (script, (" " + op.options)
                                                 if op.options else "")
        if "--diff" in op.options:
            op.varnek_cmd += " > out/%s.diff" % op.key

    def check(self, op):
        """Runs VARNEK and each peer once; keeps the peers whose output is
        VARNEK's, byte for byte."""
        self.write_script(op)
        for peer in op.peers:
            if peer.helper:
                with open(os.path.join(self.data, "crudini_loop.sh"), "w") as f:
                    f.write(peer.helper)
        if op.prepare:
            self.sh(op.prepare["varnek"])
        t0 = time.time()
        run = self.sh(op.varnek_cmd + " -d", capture_output=True, text=True)
        op.check_seconds = time.time() - t0
        failed = [l for l in run.stdout.splitlines() if "FAILED" in l]
        ref_path = os.path.join(self.data, op.out)
        op.timed, op.differs = [], []
        if failed or not os.path.exists(ref_path):
            op.error = ("VARNEK: " + "; ".join(failed[:2])) if failed else \
                "VARNEK wrote no output"
            return
        op.error = None
        is_dir = os.path.isdir(ref_path)
        ref = None if is_dir else read(ref_path)
        digests = set()
        op.check_times = {}
        for peer in op.peers:
            absent = [n for n in peer.needs if n in self.missing]
            if absent:
                op.differs.append((peer.name, "not installed"))
                continue
            out = peer.out or op.out + "." + re.sub(r"\W", "_", peer.name)
            cmd = peer.template.replace("{inp}", op.inp).replace("{out}", out)
            if op.prepare:
                self.sh(op.prepare[peer.name])
            t0 = time.time()
            r = self.sh(cmd, check=False, capture_output=True)
            op.check_times[peer.name] = time.time() - t0
            path = os.path.join(self.data, out)
            if not os.path.exists(path):
                op.differs.append((peer.name, "wrote no output (status %d)"
                                   % r.returncode))
                continue
            d = None if peer.floor else (
                describe_tree_difference(ref_path, path) if is_dir else
                describe_difference(ref, read(path)))
            if d:
                op.differs.append((peer.name, d))
                if not is_dir:
                    digests.add(hashlib.sha1(read(path)).digest())
            else:
                op.timed.append((peer.name, cmd))
            if not self.args.keep:
                shutil.rmtree(path) if is_dir else os.unlink(path)
        op.peers_agree = (not op.timed and len(digests) == 1 and
                          len(op.differs) > 1)

    def hyperfine(self, commands, prepares, runs, names=None):
        json_path = os.path.join(self.data, "out", "hyperfine.json")
        # Outputs were checked before; a peer's exit status (grep -v finding
        # nothing to keep, say) is not a failure here.
        cmd = ["hyperfine", "--style", "none", "--ignore-failure",
               "--export-json", json_path]
        if runs == 1:
            cmd += ["--runs", "1"]
        else:
            # The check run just before has warmed the page cache.
            cmd += ["--min-runs", str(runs[0]), "--max-runs", str(runs[1])]
        for p in prepares:
            cmd += ["--prepare", p]
        for n in names or []:
            cmd += ["--command-name", n]
        r = subprocess.run(cmd + commands, cwd=self.data, text=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit("hyperfine failed:\n" + r.stderr)
        with open(json_path) as f:
            return [r["median"] for r in json.load(f)["results"]]

    def peak_kib(self, op):
        if "time" in self.missing:
            return None
        if op.prepare:
            self.sh(op.prepare["varnek"])
        mem = os.path.join(self.data, "out", "peak.txt")
        self.sh("/usr/bin/time -f %%M -o %s %s" % (mem, op.varnek_cmd),
                stdout=subprocess.DEVNULL)
        return int(open(mem).read().split()[-1])

    def measure(self, op):
        self.check(op)
        if op.error:
            return
        runs = op.runs or (3, 10)
        # VARNEK (and cheap peers) get up to ten runs; peers that take
        # seconds get three.  A very long peer runs once.
        slow = [n for n, _ in op.timed if op.check_times[n] > SLOW]
        fast = [(n, c) for n, c in op.timed if n not in slow]
        # Every run starts with no dirty pages left by the one before, so
        # that the disk writes of a peer do not slow the next command's
        # fsync; in-place inputs are restored.
        varnek = [op.varnek_cmd, op.varnek_cmd.replace(
            " -o", " -o --no-sync", 1)]
        prepares = []
        if op.prepare:
            prepares = [op.prepare["varnek"]] * 2 + [op.prepare[n] for n, _ in
                                                     fast]
        # Each run starts without the outputs of the one before: a save over
        # a file that already holds its bytes writes nothing, which is not
        # the work being measured.
        prepares = [(p + " && " if p else "") + "sync" for p in prepares] or \
            ["rm -f %s* && sync" % op.out]
        medians = self.hyperfine(varnek + [c for _, c in fast], prepares,
                                 runs)
        op.varnek, op.nofsync = medians[0], medians[1]
        op.peer_times = dict(zip([n for n, _ in fast], medians[2:]))
        for n, _ in op.timed:
            if n in slow:  # timed by its check run
                op.peer_times[n] = op.check_times[n]
        op.peak = self.peak_kib(op)
        if not self.args.keep:
            for name in os.listdir(os.path.join(self.data, "out")):
                if name.startswith(op.key) and not name.endswith(".vk"):
                    p = os.path.join(self.data, "out", name)
                    shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)

    def strict_peak(self, ops):
        """Peak memory of each row on the 100 MB inputs as it is and with
        --strict (its save staged, then committed at the end)."""
        m = self.manifest
        lines = ["| operation | peak MiB | --strict peak MiB | ratio |",
                 "|---|---|---|---|"]
        for op in ops:
            if (input_bytes(m, op.inp) or 0) < 50 * MiB:
                continue
            self.write_script(op)
            plain = op.varnek_cmd
            peaks = []
            for cmd in (plain, plain.replace(" -o", " -o --strict", 1)):
                op.varnek_cmd = cmd
                # Each run writes its output afresh.
                self.sh("rm -f %s*" % op.out)
                peaks.append(self.peak_kib(op) / 1024)
            lines.append("| %s | %.1f | %.1f | %.2f |" % (
                op.label, peaks[0], peaks[1], peaks[1] / peaks[0]))
            print(lines[-1], flush=True)
            if not self.args.keep:
                self.sh("rm -f %s*" % op.out)
        table = "\n".join(lines) + "\n"
        if self.args.markdown:
            with open(self.args.markdown, "w") as f:
                f.write(table)

    def run(self):
        self.setup()
        m = self.manifest["files"]
        ops = build_ops(m, self.small_pairs(), m["many"]["count"])
        if not self.args.no_scale:
            ops += build_scale_ops(m, m["many_scale"]["count"])
        if self.args.only:
            ops = [o for o in ops if re.search(self.args.only, o.key)]
        if self.args.strict_peak:
            self.strict_peak(ops)
            return
        started = time.time()
        for op in ops:
            print("%-36s" % op.label, end="", flush=True)
            self.measure(op)
            if op.error:
                print(" ERROR " + op.error)
            else:
                print(" %.3f s" % op.varnek, flush=True)
        print("(%.0f s)\n" % (time.time() - started))
        table = render(ops, self.manifest, self.args.quick)
        print(table)
        if self.args.markdown:
            with open(self.args.markdown, "w") as f:
                f.write(table)


# --- The table ------------------------------------------------------------

def input_bytes(m, inp):
    f = m["files"]
    if inp == "big_crlf.ini":
        return f["big"]["bytes"] + f["big"]["lines"]
    if inp == "big_utf16.ini":
        return f["big_utf16"]["bytes"]
    sizes = {"big.ini": f["big"]["bytes"], "mid.ini": f["mid"]["bytes"],
             "small.ini": f["small"]["bytes"]}
    if "huge" in f:
        sizes["huge.ini"] = f["huge"]["bytes"]
    return sizes.get(inp)


def secs(t):
    return "%.3f" % t if t < 10 else "%.1f" % t


def factor_text(factor):
    return "%g" % factor if factor >= 0.1 else "1/%d" % round(1 / factor)


def evaluate(op, target, floors, rows):
    """(text, met) for one target of `op`; met is None when what it is
    judged against was not timed.  `floors` maps (input, mode) to the
    floor's time, `rows` a label to its op."""
    kind, factor, extra, peer, mode = target
    mine = op.varnek if mode == "sync" else op.nofsync
    run = "durable" if mode == "sync" else "--no-sync"
    if kind in ("floor", "durable"):
        name = "durable floor" if kind == "durable" else "floor"
        base = floors.get((op.inp, kind))
        text = "%s ≤ %g×%s%s" % (run, factor, name,
                                 (" + %.2f s" % extra) if extra else "")
    elif kind in ("row", "scale"):
        other = rows.get(peer)
        base = None
        if other is not None and not other.error:
            base = other.varnek if mode == "sync" else other.nofsync
        text = "%s ≤ %g×%s" % (run, factor, "the same row ÷10" if
                               kind == "scale" else "'%s'" % peer)
    else:
        times = op.peer_times
        if kind == "peer":
            times = {n: t for n, t in times.items() if n not in COPIERS}
            peer = min(times, key=times.get) if times else "fastest peer"
        base = times.get(peer)
        text = "%s ≤ %s×%s" % (run, factor_text(factor), peer)
    if base is None:
        return (text, None)
    limit = factor * base + extra
    return (text + " (%s s)" % secs(limit), mine <= limit)


def render(ops, manifest, quick):
    floors = {}
    for o in ops:
        if o.key.startswith("roundtrip") and not o.error:
            floors[(o.inp, "floor")] = o.peer_times.get("floor")
            floors[(o.inp, "durable")] = o.peer_times.get("floor+fsync")
    rows = {o.label: o for o in ops}
    f = manifest["files"]
    lines = []
    lines.append("Inputs: big.ini %.1f MB (%d lines), big_crlf.ini, mid.ini "
                 "%.1f MB, small.ini %.1f MB, %d small files%s." % (
                     f["big"]["bytes"] / 1e6, f["big"]["lines"],
                     f["mid"]["bytes"] / 1e6, f["small"]["bytes"] / 1e6,
                     f["many"]["count"], " (--quick)" if quick else ""))
    if "huge" in f:
        lines.append("Rows marked ×10: huge.ini %.1f MB (%d lines), %d small "
                     "files." % (f["huge"]["bytes"] / 1e6, f["huge"]["lines"],
                                 f["many_scale"]["count"]))
    lines.append("Times are hyperfine medians in seconds, whole processes, "
                 "warm page cache.  'durable' is VARNEK as it is (every save "
                 "synced before its rename), '--no-sync' the same run with "
                 "that option.  Ratios: the durable run against the durable "
                 "floors (floor+fsync), the --no-sync run against every "
                 "other peer, none of which syncs.")
    lines.append("")
    lines.append("| operation | durable s | --no-sync s | peak MiB "
                 "| peers: median s (ratio) | targets |")
    lines.append("|---|---:|---:|---:|---|---|")
    notes = []
    for op in ops:
        if op.error:
            lines.append("| %s | error | | | %s | |" % (op.label, op.error))
            continue
        peers = ", ".join("%s %s (%.2f)" % (
            n, secs(t), (op.varnek if "fsync" in n else op.nofsync) / t)
            for n, t in op.peer_times.items())
        reasons = {}
        for name, why in op.differs:
            peers += (", " if peers else "") + "%s ≠" % name
            reasons.setdefault(why, []).append(name)
        for why, names in reasons.items():
            notes.append("%s, %s: %s" % (op.label, ", ".join(names), why))
        if op.peers_agree:
            notes.append("%s: the peers that differ from VARNEK all wrote "
                         "the same bytes" % op.label)
        verdicts = []
        for t in op.targets:
            text, ok = evaluate(op, t, floors, rows)
            verdict = "—" if ok is None else "met" if ok else "**missed**"
            verdicts.append("%s %s" % (text, verdict))
        peak = ""
        if op.peak is not None:
            peak = "%.1f" % (op.peak / 1024)
            size = input_bytes(manifest, op.inp)
            if op.single and size:
                limit = (2.2 * size + 16 * MiB) / MiB
                verdicts.append("peak ≤ %.0f MiB %s" % (
                    limit, "met" if op.peak / 1024 <= limit else
                    "**missed**"))
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            op.label, secs(op.varnek), secs(op.nofsync), peak, peers,
            "; ".join(verdicts)))
        if op.note:
            notes.append("%s: %s" % (op.label, op.note))
    per_file = ["%s files %.0f / %.0f µs" % (
        o.label.split()[1], o.varnek / int(o.label.split()[1]) * 1e6,
        o.nofsync / int(o.label.split()[1]) * 1e6) for o in ops
        if o.key.startswith("foreach") and not o.error]
    if per_file:
        notes.append("FOREACH per file, durable / --no-sync: %s (linear "
                     "when they are close)" % ", ".join(per_file))
    once = sorted({"%s (%s)" % (n, o.label) for o in ops if not o.error
                   for n in o.peer_times if o.check_times.get(n, 0) > SLOW})
    if once:
        notes.append("timed by one run, as it takes more than %g s: %s" % (
            SLOW, ", ".join(once)))
    notes.append("'fastest peer' leaves out the programs that only copy "
                 "the file (floor, cp, cat)")
    if notes:
        lines.append("")
        lines.append("≠ = output differs from VARNEK's, not timed:" if any(
            "≠" in l for l in lines) else "Notes:")
        lines += ["- " + n for n in notes]
    return "\n".join(lines) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--quick", action="store_true")
    p.add_argument("--no-scale", action="store_true",
                   help="leave out the rows on inputs ten times as large")
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--data")
    p.add_argument("--only", help="only operations whose key matches")
    p.add_argument("--markdown", help="also write the table to this file")
    p.add_argument("--strict-peak", action="store_true",
                   help="only the peak memory of the 100 MB rows, as they "
                   "are and with --strict")
    p.add_argument("--keep", action="store_true",
                   help="keep the outputs in DATA/out")
    p.add_argument("--before", help="another build of VARNEK, timed beside "
                   "this one on the batch rows")
    args = p.parse_args()
    global BEFORE
    BEFORE = args.before
    if args.data is None and args.quick:
        args.data = os.path.join(args.build, "bench-data-quick")
    Runner(args).run()


if __name__ == "__main__":
    main()
