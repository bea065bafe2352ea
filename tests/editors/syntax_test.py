#!/usr/bin/env python3
"""The editors' syntax files the build makes, as the editors read them.

    python3 tests/editors/syntax_test.py EDITORS_DIR SOURCE_DIR

EDITORS_DIR is the build's editors/ folder (vim/, nano/, vscode/), and
SOURCE_DIR the checkout, whose cipher/plain_words.txt is the keyword table.
Vim runs in ex mode and names the syntax group under a character; nano
loads its file under a pseudo-terminal; the TextMate grammar is read by a
small tokenizer of the rules it uses.  A test whose editor is not
installed is skipped."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

EDITORS = SOURCE = None


def table():
    """The keyword table: each keyword with its code, and the flag and
    connector words (the word table without the report words)."""
    keywords, words, section = [], [], None
    path = os.path.join(SOURCE, "cipher", "plain_words.txt")
    with open(path) as stream:
        for line in stream:
            line = line.rstrip("\n")
            if line.startswith("[text "):
                section = "text"
            elif line.startswith("["):
                section = line
            elif not line or line.startswith("#") or section == "text":
                continue
            elif section == "[stcodi]":
                code, word = line.split(" ")[:2]
                keywords.append((word, int(code)))
            elif section == "[staux]":
                word = re.search(r'"(.*)"$', line).group(1)
                if word and not word.startswith(" "):
                    words.append(word)
    return keywords, words


def group_of(code):
    """The group the editors colour a keyword of `code` by."""
    if 100 <= code < 200:
        return "File"
    if 200 <= code < 300:
        return "Key"
    if 700 <= code < 800 or code == 999:
        return "Block"
    if 800 <= code < 900:
        return "System"
    if 900 <= code < 950:
        return "Output"
    return "Line"


# A script and, for places in it (line, column, from 1), the group Vim
# names there and the TextMate scope.
SAMPLE = [
    "' a remark with LOAD in it",
    'load "my file.ini"',
    "SETKEY s k {{PORT}} case",
    "  ' an indented remark",
    "LODA x",
    "INSAFTER \"[s]\" LINE *x y* @a b@ 'c d'",
    "AFTER x LINE y",
    "PRINT x LINEAR xCASE",
    'PRINT "unclosed LINE',
    "REPEAT 2",
]
PLACES = [
    ((1, 1), "varnekRemark", "comment.line.apostrophe.varnek"),
    ((1, 18), "varnekRemark", "comment.line.apostrophe.varnek"),
    ((2, 1), "varnekFile", "keyword.other.file.varnek"),
    ((2, 6), "varnekQuote", "string.quoted.double.varnek"),
    ((2, 9), "varnekQuoted", "string.quoted.double.varnek"),
    ((3, 1), "varnekKey", "keyword.other.key.varnek"),
    ((3, 12), "varnekParam", "variable.other.parameter.varnek"),
    ((3, 21), "varnekWord", "constant.language.word.varnek"),
    ((4, 4), "varnekIndentedRemark",
     "comment.line.apostrophe.indented.varnek"),
    ((5, 1), "varnekUnknown", "invalid.illegal.unknown-keyword.varnek"),
    ((6, 17), "varnekWord", "constant.language.word.varnek"),
    ((6, 23), "varnekQuoted", "string.quoted.other.asterisk.varnek"),
    ((6, 29), "varnekQuoted", "string.quoted.other.at.varnek"),
    ((6, 35), "varnekQuoted", "string.quoted.single.varnek"),
    # A keyword that is also a connector: by its place in the line.
    ((7, 1), "varnekLine", "keyword.other.line.varnek"),
    ((7, 9), "varnekWord", "constant.language.word.varnek"),
    # Words that merely hold a flag word are plain arguments.
    ((8, 9), "varnekArgs", None),
    ((8, 17), "varnekArgs", None),
    ((9, 16), "varnekQuoted", "string.quoted.double.varnek"),
    ((10, 1), "varnekBlock", "keyword.control.block.varnek"),
]


class Vim(unittest.TestCase):
    def setUp(self):
        if shutil.which("vim") is None:
            self.skipTest("vim is not installed")
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def groups(self, name, lines, places):
        """The filetype Vim gives file `name` holding `lines`, and the
        syntax group at each place."""
        path = os.path.join(self.tmp, name)
        with open(path, "w") as stream:
            stream.write("\n".join(lines) + "\n")
        out = os.path.join(self.tmp, "out")
        wanted = " ".join("[%d,%d]," % p for p in places)
        subprocess.run(
            ["vim", "-es", "-u", "NONE", "-i", "NONE", "-N",
             "--cmd", "set rtp^=" + os.path.join(EDITORS, "vim"),
             "-c", "filetype on", "-c", "syntax on", "-c", "edit " + path,
             "-c", "let r = [&filetype]",
             "-c", "for [l, c] in [%s] | call add(r, synIDattr(synID(l, c, "
                   "1), 'name')) | endfor" % wanted,
             "-c", "call writefile(r, '%s')" % out, "-c", "qa!"],
            stdin=subprocess.DEVNULL, check=True, timeout=60)
        with open(out) as stream:
            got = stream.read().splitlines()
        return got[0], got[1:]

    def test_groups_under_keywords_remarks_and_quoted_arguments(self):
        filetype, got = self.groups("fix.vk", SAMPLE,
                                    [p for p, _, _ in PLACES])
        self.assertEqual(filetype, "varnek")
        self.assertEqual(list(zip([p for p, _, _ in PLACES], got)),
                         [(p, g) for p, g, _ in PLACES])

    def test_every_keyword_and_word_of_the_table(self):
        keywords, words = table()
        lines = [w.lower() for w, _ in keywords] + \
            ["PRINT x " + w for w in words]
        places = [(i + 1, 1) for i in range(len(keywords))] + \
            [(len(keywords) + i + 1, 9) for i in range(len(words))]
        _, got = self.groups("all.vk", lines, places)
        self.assertEqual(got, ["varnek" + group_of(c) for _, c in keywords] +
                         ["varnekWord"] * len(words))

    def test_a_script_without_the_extension_run_by_varnek(self):
        filetype, got = self.groups(
            "fix", ["#!/usr/bin/env varnek", "LOAD a.ini"], [(1, 1), (2, 1)])
        self.assertEqual((filetype, got),
                         ("varnek", ["varnekInterpreter", "varnekFile"]))


def alternations(text, prefix):
    """The words of the alternation that follows `prefix` in `text`, each
    as the literal it stands for (a phrase's blank is escaped there)."""
    found = re.search(re.escape(prefix) + r"\(([^)]*)\)", text)
    return ([re.sub(r"\\(.)", r"\1", w) for w in found.group(1).split("|")]
            if found else [])


class Nano(unittest.TestCase):
    def test_loads_without_error(self):
        if shutil.which("nano") is None or shutil.which("script") is None:
            self.skipTest("nano or script is not installed")
        rc = os.path.join(EDITORS, "nano", "varnek.nanorc")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "fix.vk")
            with open(path, "w") as stream:
                stream.write("\n".join(SAMPLE) + "\n")
            # nano tells a fault of a syntax file when it starts; ^X quits.
            done = subprocess.run(
                ["script", "-qec", "nano --rcfile=%s %s"
                 % (rc, path), "/dev/null"],
                input=b"\x18", capture_output=True, timeout=60,
                env=dict(os.environ, TERM="xterm"))
            screen = done.stdout.decode(errors="replace")
            self.assertNotIn("Error in", screen)
            self.assertIn("fix.vk", screen)

    def test_keyword_lists_are_the_tables(self):
        keywords, words = table()
        with open(os.path.join(EDITORS, "nano", "varnek.nanorc")) as stream:
            text = stream.read()
        self.assertIn('syntax varnek "\\.vk$"', text)
        # Each regular expression compiles as POSIX extended, as nano
        # reads it (grep: 1 no match, 2 a bad expression).
        for line in text.splitlines():
            if line.startswith(("color ", "icolor ")):
                regex = re.search(r'"(.*)"$', line).group(1)
                done = subprocess.run(["grep", "-E", "-e", regex],
                                      input=b"", capture_output=True)
                self.assertEqual(done.returncode, 1, (line, done.stderr))
        lists = re.findall(r'^icolor \S+ "\^\[\[:blank:\]\]\*\(([^)]*)\)',
                           text, re.M)
        self.assertEqual(sorted(w for l in lists for w in l.split("|")),
                         sorted(w for w, _ in keywords))
        self.assertEqual(alternations(text, 'icolor cyan " '), words)


class TextMate(unittest.TestCase):
    def setUp(self):
        path = os.path.join(EDITORS, "vscode", "syntaxes",
                            "varnek.tmLanguage.json")
        with open(path) as stream:
            self.grammar = json.load(stream)

    def rule(self, rule):
        return self.grammar["repository"][rule["include"][1:]] \
            if "include" in rule else rule

    def flatten(self, rules):
        for rule in map(self.rule, rules):
            if "patterns" in rule and "begin" not in rule:
                yield from self.flatten(rule["patterns"])
            else:
                yield rule

    def tokenize(self, lines):
        """The scope of each character of `lines`, as a TextMate engine
        gives it with the rules this grammar uses (match, begin/end with
        captures, include): a list per line, None outside any rule."""
        scopes, stack = [], []
        for n, line in enumerate(lines):
            line_scopes = [None] * len(line)
            at = 0
            while at <= len(line):
                rules = list(self.flatten(
                    stack[-1]["patterns"] if stack
                    else self.grammar["patterns"]))
                best = None
                for rule in rules:
                    key = "match" if "match" in rule else "begin"
                    pattern = rule[key].replace("\\A", "^" if n == 0
                                                else "(?!)")
                    m = re.compile(pattern).search(line, at)
                    if m and (best is None or m.start() < best[1].start()):
                        best = (rule, m)
                end = re.compile(stack[-1]["end"]).search(line, at) \
                    if stack else None
                # What lies before the next match is the open rule's.
                upto = min([m.start() for m in (end, best and best[1]) if m]
                           or [len(line)])
                for i in range(at, upto):
                    line_scopes[i] = stack[-1].get("name") if stack else None
                if end and (best is None or end.start() <= best[1].start()):
                    for i in range(end.start(), end.end()):
                        line_scopes[i] = stack[-1].get("name")
                    at = max(end.end(), at + 1) if end.end() == end.start() \
                        else end.end()
                    stack.pop()
                    continue
                if best is None:
                    break
                rule, m = best
                name = rule.get("name") or (stack[-1].get("name")
                                            if stack else None)
                for i in range(m.start(), m.end()):
                    line_scopes[i] = name
                for k, capture in rule.get("beginCaptures", {}).items():
                    if m.group(int(k)) is not None:
                        for i in range(m.start(int(k)), m.end(int(k))):
                            line_scopes[i] = capture["name"]
                if "begin" in rule:
                    stack.append(rule)
                at = m.end() if m.end() > at else at + 1
            # Whatever is open reaches its end at the end of the line.
            while stack and re.compile(stack[-1]["end"]).search(line, len(line)):
                stack.pop()
            scopes.append(line_scopes)
        return scopes

    def test_scopes_under_keywords_remarks_and_quoted_arguments(self):
        scopes = self.tokenize(SAMPLE)
        got = [((l, c), scopes[l - 1][c - 1]) for (l, c), _, _ in PLACES]
        self.assertEqual(got, [(p, s) for p, _, s in PLACES])
        self.assertEqual(self.grammar["fileTypes"], ["vk"])

    def test_every_keyword_and_word_of_the_table(self):
        keywords, words = table()
        lines = [w.lower() + " x" for w, _ in keywords] + \
            ["PRINT x " + w for w in words]
        scopes = self.tokenize(lines)
        scope = {"File": "keyword.other.file.varnek",
                 "Key": "keyword.other.key.varnek",
                 "Line": "keyword.other.line.varnek",
                 "Block": "keyword.control.block.varnek",
                 "System": "keyword.other.system.varnek",
                 "Output": "keyword.other.output.varnek"}
        self.assertEqual([s[0] for s in scopes],
                         [scope[group_of(c)] for _, c in keywords] +
                         ["keyword.other.output.varnek"] * len(words))
        self.assertEqual([s[8] for s in scopes[len(keywords):]],
                         ["constant.language.word.varnek"] * len(words))

    def test_the_extension_of_vs_code_names_the_grammar(self):
        with open(os.path.join(EDITORS, "vscode", "package.json")) as stream:
            package = json.load(stream)
        language = package["contributes"]["languages"][0]
        grammar = package["contributes"]["grammars"][0]
        self.assertEqual(language["extensions"], [".vk"])
        self.assertEqual(grammar["scopeName"], self.grammar["scopeName"])
        self.assertTrue(os.path.exists(os.path.join(
            EDITORS, "vscode", grammar["path"])))
        self.assertTrue(os.path.exists(os.path.join(
            EDITORS, "vscode", language["configuration"])))


if __name__ == "__main__":
    EDITORS, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
