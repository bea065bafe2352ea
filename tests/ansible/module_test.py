#!/usr/bin/env python3
"""Tests of the Ansible module varnek (contrib/ansible/): real playbook runs
against local hosts (ansible_connection=local), with the real varnek.

    python3 tests/ansible/module_test.py VARNEK_BINARY [TEST ...]

TEST names a class or class.method of this file (all when none is given).
Every run happens in a scratch folder: a playbook there, the module in the
playbook's library/ folder (or, for the collection test, the collection
built with ansible-galaxy and installed into the scratch folder), one
folder of files per host.  Exits with status 77, which ctest reports as a
skip, when ansible-playbook is not installed, or when every test it ran was
skipped.  A test of an option of the module that passes on a tool option
(--strict, --backup, --validate) skips, with the reason, when
`VARNEK --help` does not list that option; then the playbooks of the other
tests run with strict: false, as that VARNEK cannot run with --strict.  Set
VARNEK_KEEP_SCRATCH=1 to keep the scratch folders.
"""

import ast
import grp
import json
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
COLLECTION = SOURCE / "contrib" / "ansible"
MODULE = COLLECTION / "plugins" / "modules" / "varnek.py"
VARNEK = None  # the binary under test, from the command line
HELP = ""  # what `VARNEK --help` prints: the options it knows

HARDEN = """\
' Harden a host's sshd_config and app.ini; untouched.conf is saved as it is.
LOAD sshd_config
REPLINE #PermitRootLogin WITH "PermitRootLogin no"
REPLINE PasswordAuthentication WITH "PasswordAuthentication no"
REPLINE X11Forwarding WITH "X11Forwarding no"
SAVE
LOAD app.ini
SETKEY server debug false
SETKEY log level warning
SAVE
LOAD untouched.conf
SAVE
"""

SSHD_BEFORE = """\
# sshd_config of {host}
Port 22
#PermitRootLogin prohibit-password
PasswordAuthentication yes
X11Forwarding yes
"""
SSHD_AFTER = """\
# sshd_config of {host}
Port 22
PermitRootLogin no
PasswordAuthentication no
X11Forwarding no
"""
APP_BEFORE = """\
[server]
name = {host}
debug = true

[log]
level = debug
"""
APP_AFTER = """\
[server]
name = {host}
debug = false

[log]
level = warning
"""
UNTOUCHED = "keep = me\n"

FLEET_PLAY = {
    "hosts": "fleet",
    "gather_facts": False,
    "tasks": [{"name": "harden", "varnek": {
        "script": "{{ lookup('file', 'harden.vk') }}",
        "chdir": "{{ folder }}",
        "binary": "{{ varnek }}"}}],
}


def knows(option):
    """Whether the VARNEK under test lists option in its --help."""
    return re.search(r"(^|[\s,])%s\b" % re.escape(option), HELP,
                     re.MULTILINE) is not None


def needs(*options):
    """Skips the calling test (or, in setUpClass, its class) when the VARNEK
    under test lacks one of the tool options."""
    lacking = [option for option in options if not knows(option)]
    if lacking:
        raise unittest.SkipTest(
            "%s --help does not list %s, which this test needs (the tool "
            "option is not in this build)" % (VARNEK, ", ".join(lacking)))


def module_defaults(action="varnek"):
    """The module_defaults of a play of tests that are not about strict
    runs: strict: false where the VARNEK under test cannot run with
    --strict, the module's default otherwise."""
    return {} if knows("--strict") else {
        "module_defaults": {action: {"strict": False}}}


def snapshot(folder):
    """Every file below folder: relative path -> (bytes, inode, mtime)."""
    files = {}
    for path in sorted(Path(folder).rglob("*")):
        if path.is_file():
            st = path.stat()
            files[str(path.relative_to(folder))] = (
                path.read_bytes(), st.st_ino, st.st_mtime_ns)
    return files


def apply_patch(folder, diff_text):
    """Applies a unified diff with patch -p0 inside folder."""
    done = subprocess.run(["patch", "-p0", "--quiet", "--batch"], cwd=folder,
                          input=diff_text.encode(), capture_output=True)
    if done.returncode != 0:
        raise AssertionError("patch failed: %s%s\n%s" % (
            done.stdout.decode(), done.stderr.decode(), diff_text))


def expected_changes(host_number):
    """The files the hardening changes on host number n: every third host
    has the app.ini settings already."""
    return ["sshd_config"] if host_number % 3 == 0 else ["sshd_config",
                                                          "app.ini"]


class Playground:
    """A scratch folder where playbooks run in isolation: its own
    ansible.cfg, temporary folders and Ansible home, the module in
    library/, and the recording callback that writes each run's task
    results to a JSON file."""

    def __init__(self, test):
        self.root = Path(tempfile.mkdtemp(prefix="varnek-ansible."))
        if os.environ.get("VARNEK_KEEP_SCRATCH") == "1":
            print("scratch folder kept in %s" % self.root, file=sys.stderr)
        else:
            test.addClassCleanup(shutil.rmtree, self.root, True)
        (self.root / "library").mkdir()
        (self.root / "library" / "varnek.py").symlink_to(MODULE)
        (self.root / "ansible.cfg").write_text(
            "[defaults]\n"
            "callback_plugins = %s\n"
            "callbacks_enabled = record\n"
            "interpreter_python = auto_silent\n"
            "retry_files_enabled = False\n"
            "local_tmp = %s\n"
            "remote_tmp = %s\n" % (HERE / "callback_plugins",
                                   self.root / "tmp" / "local",
                                   self.root / "tmp" / "remote"))
        self.runs = 0

    def env(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ANSIBLE_")}
        env.update(ANSIBLE_CONFIG=str(self.root / "ansible.cfg"),
                   ANSIBLE_HOME=str(self.root / "ansible-home"),
                   ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
                   LC_ALL="C.UTF-8")
        env.update(extra or {})
        return env

    def write(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path

    def playbook(self, name, plays, action="varnek", defaults=True):
        """Writes a playbook (JSON is YAML: no quoting rules of its own),
        each play with the module defaults of module_defaults() unless
        defaults is false."""
        if defaults:
            plays = [dict(play, **module_defaults(action)) for play in plays]
        return self.write(name, json.dumps(plays, indent=1))

    def inventory(self, group, hosts, **group_vars):
        """Writes an INI inventory: hosts maps each name to its variables."""
        lines = ["[%s]" % group]
        for name, variables in hosts.items():
            lines.append(" ".join([name] + ["%s=%s" % kv
                                            for kv in variables.items()]))
        lines.append("[%s:vars]" % group)
        lines.append("ansible_connection=local")
        lines += ["%s=%s" % kv for kv in group_vars.items()]
        return self.write("inventory-%s.ini" % group, "\n".join(lines) + "\n")

    def run(self, playbook, inventory, *args, env=None, cwd=None):
        """Runs ansible-playbook in cwd (by default the scratch folder, with
        its ansible.cfg; elsewhere with the ansible.cfg found there and the
        recording callback added); returns (status, stdout, results,
        seconds) where results maps task name -> host -> the task's
        result."""
        self.runs += 1
        record = self.root / ("record-%d.json" % self.runs)
        extra = dict(env or {})
        extra["VARNEK_RECORD"] = str(record)
        command = ["ansible-playbook", str(playbook)] + list(args)
        if inventory is not None:
            command[1:1] = ["-i", str(inventory)]
        env = self.env(extra)
        if cwd is not None:
            del env["ANSIBLE_CONFIG"]
            env.update(ANSIBLE_CALLBACK_PLUGINS=str(HERE / "callback_plugins"),
                       ANSIBLE_CALLBACKS_ENABLED="record",
                       ANSIBLE_LOCAL_TEMP=str(self.root / "tmp" / "local"),
                       ANSIBLE_REMOTE_TEMP=str(self.root / "tmp" / "remote"))
        start = time.monotonic()
        done = subprocess.run(command, cwd=cwd or self.root, env=env,
                              capture_output=True, text=True)
        seconds = time.monotonic() - start
        results = json.loads(record.read_text()) if record.exists() else {}
        if not results:
            raise AssertionError("ansible-playbook wrote no results:\n%s\n%s"
                                 % (done.stdout, done.stderr))
        return done.returncode, done.stdout + done.stderr, results, seconds


class Fleet(unittest.TestCase):
    """Twenty local hosts, each with its own folder of files, five forks:
    a check run with diff, a real run, and the same run again."""

    HOSTS = 20

    @classmethod
    def setUpClass(cls):
        ground = Playground(cls)
        cls.hosts = {}
        for n in range(1, cls.HOSTS + 1):
            host = "h%02d" % n
            folder = ground.root / "hosts" / host
            folder.mkdir(parents=True)
            (folder / "sshd_config").write_text(SSHD_BEFORE.format(host=host))
            app = APP_AFTER if "app.ini" not in expected_changes(n) else APP_BEFORE
            (folder / "app.ini").write_text(app.format(host=host))
            (folder / "untouched.conf").write_text(UNTOUCHED)
            cls.hosts[host] = n
        ground.write("harden.vk", HARDEN)
        playbook = ground.playbook("fleet.yml", [FLEET_PLAY])
        inventory = ground.inventory(
            "fleet", {h: {"folder": ground.root / "hosts" / h}
                      for h in cls.hosts}, varnek=VARNEK)
        hosts = cls.root = ground.root / "hosts"
        cls.before = snapshot(hosts)
        cls.check = ground.run(playbook, inventory, "--check", "--diff",
                               "--forks", "5")
        cls.after_check = snapshot(hosts)
        cls.real = ground.run(playbook, inventory, "--forks", "5")
        cls.after_real = snapshot(hosts)
        cls.again = ground.run(playbook, inventory, "--diff", "--forks", "5")
        cls.after_again = snapshot(hosts)
        print("20 hosts, 5 forks: check run %.1f s, real run %.1f s, second "
              "run %.1f s" % (cls.check[3], cls.real[3], cls.again[3]),
              file=sys.stderr)

    def host_results(self, run):
        status, output, results, _ = run
        self.assertEqual(status, 0, output)
        self.assertEqual(sorted(results["harden"]), sorted(self.hosts))
        return results["harden"]

    def test_check_mode_writes_nothing(self):
        self.assertEqual(self.after_check, self.before)

    def test_check_mode_reports_each_file_that_would_change(self):
        for host, result in self.host_results(self.check).items():
            with self.subTest(host=host):
                want = expected_changes(self.hosts[host])
                self.assertTrue(result["changed"])
                self.assertEqual(result["rc"], 2)
                self.assertEqual(result["changed_files"], want)
                # The headers name each file on the host with the host's
                # name, as HOST:PATH.
                paths = ["%s:%s" % (socket.gethostname(), self.root / host / name)
                         for name in want]
                self.assertEqual([d["before_header"] for d in result["diff"]],
                                 paths)
                self.assertEqual([d["after_header"] for d in result["diff"]],
                                 paths)
                self.assertIn("--dry-run", result["cmd"])
                sshd = result["diff"][0]["prepared"]
                # The host's own file: its first line is context of the hunk.
                self.assertIn(" # sshd_config of %s\n" % host, sshd)
                self.assertIn("-#PermitRootLogin prohibit-password\n"
                              "-PasswordAuthentication yes\n"
                              "-X11Forwarding yes\n"
                              "+PermitRootLogin no\n"
                              "+PasswordAuthentication no\n"
                              "+X11Forwarding no\n", sshd)
                saves = [e for e in result["report"] if "target" in e]
                self.assertEqual(
                    [(e["target"], e["changed"]) for e in saves],
                    [("sshd_config", True), ("app.ini", "app.ini" in want),
                     ("untouched.conf", False)])
                self.assertEqual(result["report"][-1]["exit"], 2)

    def test_check_mode_diff_is_what_the_real_run_writes(self):
        # The diff entries of the preview, applied with patch to a copy of
        # the files, give exactly the files of the real run.
        results = self.host_results(self.check)
        with tempfile.TemporaryDirectory() as scratch:
            for host in self.hosts:
                folder = Path(scratch) / host
                for name in ("sshd_config", "app.ini", "untouched.conf"):
                    path = folder / name
                    path.parent.mkdir(exist_ok=True)
                    path.write_bytes(self.before["%s/%s" % (host, name)][0])
                apply_patch(folder, "".join(
                    d["prepared"] for d in results[host]["diff"]))
                for name in ("sshd_config", "app.ini", "untouched.conf"):
                    self.assertEqual((folder / name).read_bytes(),
                                     self.after_real["%s/%s" % (host, name)][0],
                                     "%s/%s" % (host, name))

    def test_check_mode_shows_the_diff(self):
        _, output, _, _ = self.check
        # Each diff twice: Ansible's own of before and after, then the
        # tool's.
        self.assertEqual(output.count("+PasswordAuthentication no\n"),
                         2 * self.HOSTS)
        app_changes = sum("app.ini" in expected_changes(n)
                          for n in self.hosts.values())
        self.assertEqual(output.count("+++ app.ini\n"), app_changes)
        self.assertEqual(output.count("app.ini\n+++ after: "), app_changes)
        self.assertEqual(output.count("+debug = false\n"), 2 * app_changes)
        for host in self.hosts:
            self.assertRegex(output, r"\n%s +: ok=1 +changed=1 " % host)

    def test_real_run_writes_the_hardened_files(self):
        for host, result in self.host_results(self.real).items():
            with self.subTest(host=host):
                n = self.hosts[host]
                self.assertTrue(result["changed"])
                self.assertEqual(result["changed_files"], expected_changes(n))
                self.assertNotIn("--dry-run", result["cmd"])
                for name, text in (("sshd_config", SSHD_AFTER),
                                   ("app.ini", APP_AFTER),
                                   ("untouched.conf", UNTOUCHED)):
                    key = "%s/%s" % (host, name)
                    self.assertEqual(self.after_real[key][0],
                                     text.format(host=host).encode(), key)
                    if name not in expected_changes(n):
                        # A save of the bytes the file holds writes nothing.
                        self.assertEqual(self.after_real[key],
                                         self.before[key], key)
        self.assertEqual(sorted(self.after_real), sorted(self.before))

    def test_second_run_changes_and_touches_nothing(self):
        for host, result in self.host_results(self.again).items():
            with self.subTest(host=host):
                self.assertFalse(result["changed"])
                self.assertEqual(result["rc"], 0)
                self.assertEqual(result["changed_files"], [])
                self.assertEqual(result["diff"], [])
        self.assertEqual(self.after_again, self.after_real)
        _, output, _, _ = self.again
        for host in self.hosts:
            self.assertRegex(output, r"\n%s +: ok=1 +changed=0 " % host)
        self.assertNotIn("+++ ", output)


# One task of the cases playbook: name, module arguments, task keywords,
# whether the task must fail, texts its msg must hold.  Each task runs in a
# folder of its own holding app.ini, crlf.ini and noeol.txt.
CASES = [
    ("load of a missing file",
     {"script": "LOAD nosuch.ini\nSAVE\n"}, {}, True,
     ["nosuch.ini", "No such file or directory"]),
    ("line that is no command",
     {"script": "LOAD app.ini\nSETKY server debug false\nSAVE\n"}, {}, True,
     [":2: "]),
    ("error after a save, strict: false",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n"
                "LOAD nosuch.ini\n", "strict": False}, {}, True,
     [":4: ", "nosuch.ini"]),
    ("binary that prints and writes nothing", {"script": "PRINT hello\n",
                                               "fake": "silent"}, {}, True,
     ["fake-silent ended with exit status 0 but wrote no summary",
      "it printed nothing"]),
    ("binary whose report has no summary", {"script": "PRINT hello\n",
                                            "fake": "cut"}, {}, True,
     ["fake-cut ended with exit status 0 but wrote no summary",
      "it printed: hello"]),
    ("binary older than strict",
     {"script": "PRINT hello\n", "fake": "old", "strict": True}, {}, True,
     ["varnek: unknown option '--strict'",
      "older than the module's option strict: true needs"]),
    ("validate without %s",
     {"script": "LOAD app.ini\nSAVE\n", "validate": "check-ini -f"}, {},
     True, ["validate must contain %s", "check-ini -f"]),
    ("binary missing by path",
     {"script": "PRINT hello\n", "binary": "/nonexistent/bin/varnek"}, {},
     True, ["/nonexistent/bin/varnek", "does not exist"]),
    ("binary missing by name",
     {"script": "PRINT hello\n", "binary": "varnek-not-installed"}, {}, True,
     ["'varnek-not-installed' was not found on the PATH"]),
    ("chdir missing",
     {"script": "PRINT hello\n", "chdir": "/nonexistent/folder"}, {}, True,
     ["/nonexistent/folder is not a folder"]),
    ("script_file missing", {"script_file": "nosuch.vk"}, {}, True,
     ["nosuch.vk does not exist"]),
    ("script and script_file",
     {"script": "PRINT hello\n", "script_file": "task.vk"}, {}, True,
     ["mutually exclusive"]),
    ("neither script nor script_file", {}, {}, True,
     ["one of the following is required"]),
    ("dry run of a new file",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE new.ini\n"},
     {"check_mode": True, "diff": True}, False, []),
    ("dry run that makes an empty file",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n"
                "REPEAT 6\nDELLINENUM 1\nENDREPEAT\nSAVE empty.ini\n"},
     {"check_mode": True, "diff": True}, False, []),
    ("diff of files with CR LF, no final line end and two saves",
     {"script": 'PRINT "before the first save"\n'
                "LOAD crlf.ini\n"
                "SETKEY server debug false\n"
                "SAVE\n"
                'PRINT "--- between the saves"\n'
                "LOAD noeol.txt\n"
                'APPEND "three"\n'
                "SAVE\n"
                "SUBST one WITH uno\n"
                "SAVE\n"
                'PRINT "after the last save"\n'},
     {"diff": True}, False, []),
    ("saves that do not wait for the disk",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "no_sync": True}, {}, False, []),
    ("a limit to the wait for a lock",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "lock_timeout": 0}, {}, False, []),
    # Ansible expands {{ }} first: {{ '{{' }} writes the script's own.
    ("vars reach the script by a file",
     {"script": "LOAD app.ini\nSETKEY server name {{ '{{' }}NAME}}\n"
                "SETKEY log level {{ '{{' }}LEVEL}}\nSAVE\n",
      "vars": {"NAME": "a b \"c' @*;x", "LEVEL": 3}}, {}, False, []),
    ("vars with a name the tool refuses",
     {"script": "PRINT x\n", "vars": {"bad-name": "s3cr3t"}}, {}, True,
     ["vars: 'bad-name' is not a parameter name"]),
    ("vars with a line end",
     {"script": "PRINT x\n", "vars": {"V": "s3cr3t\nx"}}, {}, True,
     ["vars: the value of V holds a line end"]),
    ("warning of the run",
     {"script": "LOAD app.ini\nSETKEY cors origin *.example.com\nSAVE\n",
      "strict": False},
     {}, False, []),
    # A strict run stops at every doubt about its script.
    ("warning of a strict run",
     {"script": "LOAD app.ini\nSETKEY cors origin *.example.com\nSAVE\n"},
     {}, True, ["opens a quote with '*' that is not closed",
                "nothing was written"]),
    # Files a save creates get the mode, owner and group asked for; files
    # that are there keep theirs.
    ("mode, owner and group of created files",
     {"script": "LOAD made.conf CREATE\nAPPEND x\nSAVE\n"
                "load 'app.ini'\nSETKEY server debug false\nSAVE\n"
                "LOAD kept.conf CREATE MODE 0600\nSAVE\n",
      "mode": "0640", "owner": "{user}", "group": "{group}"}, {}, False,
     ["changed 3 files: made.conf, app.ini, kept.conf"]),
    ("mode as a number, with a script_file",
     {"script_file": "create.vk", "mode": 0o600, "strict": False},
     {}, False, []),
    ("mode on a load whose quote is never closed",
     {"script": "LOAD \"app.ini\nSAVE\n", "mode": "0640"}, {}, True,
     ["line 1 loads a file with a quote it never closes"]),
    ("validate_for without %s",
     {"script": "LOAD app.ini\nSAVE\n",
      "validate_for": {"*.ini": "check-ini -f"}}, {}, True,
     ["validate_for *.ini must contain %s"]),
    ("settings read back",
     {"script": "LOAD app.ini\nPRINTKEY server name\nPRINTKEY log absent\n"
                "ADDKEY log level info\nPRINTKEY LOG LEVEL\n",
      "strict": False},
     {"check_mode": True}, False, []),
]
# Programs that stand for varnek in the cases that name them as "fake":
# one that prints and writes nothing, one that cuts its report before the
# summary, one that refuses --strict as a varnek without it does.
FAKES = {
    "silent": "#!/bin/sh\nexit 0\n",
    "cut": """\
#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = --json ]; then
    echo '{"line":1,"keyword":"PRINT","args":["hello"],"ok":true}' >"$2"
  fi
  shift
done
echo hello
""",
    "old": """\
#!/bin/sh
for arg; do
  if [ "$arg" = --strict ]; then
    echo "varnek: unknown option '--strict' (see varnek --help)" >&2
    exit 1
  fi
done
exit 0
""",
}


# The user and the group the tests run as: the owner any user may give a
# file it creates.
USER = pwd.getpwuid(os.geteuid()).pw_name
GROUP = grp.getgrgid(os.getegid()).gr_name


def write_program(path, text):
    """Writes an executable script."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)
    return path


CASE_FILES = {
    "app.ini": APP_BEFORE.format(host="solo"),
    "crlf.ini": APP_BEFORE.format(host="solo").replace("\n", "\r\n"),
    "noeol.txt": "one\ntwo",
    "task.vk": "PRINT hello\n",
    "create.vk": "LOAD made.txt CREATE\nAPPEND one two\nSAVE\n",
}


def run_task_table(cls, ground, group, rows, prepare, defaults=True):
    """Runs one playbook on the local host solo: a task per row (name,
    module arguments, task keywords), each ignoring its errors, in a folder
    of its own that holds the CASE_FILES.  prepare(folder, args) gives the
    module arguments of a row.  Sets on cls the folders and their
    snapshots before the run, the playbook's status and output, and the
    results."""
    cls.folders = {}
    tasks = []
    for i, (name, args, keywords) in enumerate(rows):
        folder = ground.root / group / ("%02d" % i)
        folder.mkdir(parents=True)
        for file_name, text in CASE_FILES.items():
            (folder / file_name).write_bytes(text.encode())
        cls.folders[name] = folder
        module_args = {"chdir": str(folder), "binary": VARNEK}
        module_args.update(prepare(folder, dict(args)))
        task = {"name": name, "varnek": module_args, "ignore_errors": True}
        task.update(keywords)
        tasks.append(task)
    cls.before = {name: snapshot(f) for name, f in cls.folders.items()}
    playbook = ground.playbook(group + ".yml", [
        {"hosts": "solo", "gather_facts": False, "tasks": tasks}],
        defaults=defaults)
    inventory = ground.inventory(group, {"solo": {}})
    cls.status, cls.output, cls.results, _ = ground.run(playbook, inventory)


class Cases(unittest.TestCase):
    """One local host, one playbook of tasks that each must fail with a
    message or show one edge of the module's results."""

    @classmethod
    def setUpClass(cls):
        ground = Playground(cls)

        def prepare(folder, args):
            for key, value in (("owner", USER), ("group", GROUP)):
                if key in args:
                    args[key] = value
            fake = args.pop("fake", None)
            if fake is not None:
                args["binary"] = str(write_program(
                    ground.root / "fakes" / ("fake-" + fake), FAKES[fake]))
            return args

        run_task_table(cls, ground, "cases",
                       [case[:3] for case in CASES], prepare)

    def result(self, name):
        return self.results[name]["solo"]

    def test_failures_and_their_messages(self):
        for name, _, _, must_fail, texts in CASES:
            with self.subTest(case=name):
                result = self.result(name)
                self.assertEqual(bool(result.get("failed")), must_fail,
                                 result)
                for text in texts:
                    self.assertIn(text, result["msg"])
        # A failed task fails the play: the recap counts it.
        failures = sum(case[3] for case in CASES)
        self.assertRegex(self.output, r"solo +:.* failed=0 .*ignored=%d"
                         % failures)

    def test_failed_run_reports_its_status_and_stderr(self):
        result = self.result("load of a missing file")
        self.assertEqual(result["rc"], 1)
        self.assertIn("nosuch.ini", result["stderr"])
        self.assertFalse(result["changed"])
        self.assertEqual(snapshot(self.folders["load of a missing file"]),
                         self.before["load of a missing file"])

    def test_error_after_a_save_keeps_the_save_and_says_so(self):
        name = "error after a save, strict: false"
        result = self.result(name)
        self.assertTrue(result["failed"])
        self.assertTrue(result["changed"])
        self.assertEqual(result["changed_files"], ["app.ini"])
        self.assertNotIn("--strict", result["cmd"])
        self.assertIn(b"debug = false\n",
                      (self.folders[name] / "app.ini").read_bytes())

    def test_command_line_is_returned_on_every_outcome(self):
        # Ansible itself refuses the options of the last two, before the
        # module runs.
        refused = ("script and script_file", "neither script nor script_file")
        for name, args, _, _, _ in CASES:
            if name in refused:
                continue
            with self.subTest(case=name):
                cmd = self.result(name)["cmd"]
                self.assertIsInstance(cmd, list)
                through_stdin = "script_file" not in args or "mode" in args
                self.assertEqual(cmd[-2:],
                                 ["--", "-" if through_stdin
                                  else args["script_file"]])
                self.assertIn("--json", cmd)
        # Where the binary is not there, the command names it as given.
        self.assertEqual(self.result("binary missing by name")["cmd"][0],
                         "varnek-not-installed")
        self.assertEqual(self.result("chdir missing")["cmd"][0], VARNEK)

    def test_program_without_a_summary_fails_and_changes_nothing(self):
        for name in ("binary that prints and writes nothing",
                     "binary whose report has no summary"):
            with self.subTest(case=name):
                result = self.result(name)
                self.assertTrue(result["failed"])
                self.assertEqual(result["rc"], 0)
                self.assertFalse(result["changed"])
                self.assertEqual(result["changed_files"], [])
                self.assertEqual(snapshot(self.folders[name]),
                                 self.before[name])
        cut = self.result("binary whose report has no summary")
        self.assertEqual([e["keyword"] for e in cut["report"]], ["PRINT"])

    def test_validate_reaches_the_tool_as_one_argument(self):
        for name, value in (("validate without %s", "check-ini -f"),
                            ("load of a missing file", None)):
            with self.subTest(case=name):
                cmd = self.result(name)["cmd"]
                if value is None:
                    self.assertNotIn("--validate", cmd)
                else:
                    self.assertEqual(cmd[cmd.index("--validate") + 1], value)
        # Refused before the run: nothing was run.
        self.assertIsNone(self.result("validate without %s")["rc"])

    def test_dry_run_of_a_new_file_creates_nothing(self):
        name = "dry run of a new file"
        result = self.result(name)
        self.assertTrue(result["changed"])
        self.assertEqual(result["changed_files"], ["new.ini"])
        path = "%s:%s" % (socket.gethostname(), self.folders[name] / "new.ini")
        self.assertEqual([(d["before_header"], d["after_header"])
                          for d in result["diff"]], [(path, path)])
        self.assertIn("+debug = false\n", result["diff"][0]["prepared"])
        # The text before and after, as the builtin modules give it: a new
        # file has none before.
        self.assertEqual(result["diff"][0]["before"], "")
        self.assertEqual(result["diff"][0]["after"],
                         CASE_FILES["app.ini"].replace("debug = true",
                                                       "debug = false"))
        self.assertEqual(result["msg"], "would change 1 file: new.ini")
        self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_dry_run_that_makes_an_empty_file_shows_it(self):
        name = "dry run that makes an empty file"
        result = self.result(name)
        self.assertEqual(result["changed_files"], ["app.ini", "empty.ini"])
        diffs = result["diff"]
        self.assertEqual([d["after_header"] for d in diffs],
                         ["%s:%s" % (socket.gethostname(),
                                     self.folders[name] / file_name)
                          for file_name in ("app.ini", "empty.ini")])
        self.assertEqual((diffs[1]["before"], diffs[1]["after"]), ("", ""))
        self.assertRegex(diffs[1]["prepared"],
                         r"^diff --git empty.ini empty.ini\n"
                         r"new file mode 100[0-7]{3}\n$")
        self.assertEqual(snapshot(self.folders[name]), self.before[name])
        # The entries, applied with patch, make the empty file too.
        with tempfile.TemporaryDirectory() as scratch:
            Path(scratch, "app.ini").write_bytes(CASE_FILES["app.ini"].encode())
            apply_patch(scratch, "".join(d["prepared"] for d in diffs))
            self.assertEqual(Path(scratch, "empty.ini").read_bytes(), b"")
            self.assertIn(b"debug = false",
                          Path(scratch, "app.ini").read_bytes())

    def test_diff_entries_apply_to_the_old_files(self):
        name = "diff of files with CR LF, no final line end and two saves"
        result = self.result(name)
        self.assertTrue(result["changed"])
        self.assertEqual(result["changed_files"], ["crlf.ini", "noeol.txt"])
        diffs = result["diff"]
        self.assertEqual([d["after_header"] for d in diffs],
                         ["%s:%s" % (socket.gethostname(),
                                     self.folders[name] / file_name)
                          for file_name in ("crlf.ini", "noeol.txt")])
        # The whole text before and after the run, CR LF, the missing final
        # line end and both saves of noeol.txt as they are.
        folder = self.folders[name]
        for d, file_name in zip(diffs, ("crlf.ini", "noeol.txt")):
            self.assertEqual(d["before"], CASE_FILES[file_name], file_name)
            self.assertEqual(d["after"].encode(),
                             (folder / file_name).read_bytes(), file_name)
        # The script's output lines stay out of the entries, and stay in
        # stdout.
        for d in diffs:
            self.assertNotIn("save", d["prepared"])
        for line in ("before the first save", "--- between the saves",
                     "after the last save"):
            self.assertIn(line + "\n", result["stdout"])
        self.assertIn("-debug = true\r\n+debug = false\r\n",
                      diffs[0]["prepared"])
        self.assertIn("\\ No newline at end of file\n", diffs[1]["prepared"])
        folder = self.folders[name]
        with tempfile.TemporaryDirectory() as scratch:
            for file_name in ("crlf.ini", "noeol.txt"):
                Path(scratch, file_name).write_bytes(
                    CASE_FILES[file_name].encode())
            apply_patch(scratch, "".join(d["prepared"] for d in diffs))
            for file_name in ("crlf.ini", "noeol.txt"):
                self.assertEqual(Path(scratch, file_name).read_bytes(),
                                 (folder / file_name).read_bytes(), file_name)
        self.assertEqual((folder / "noeol.txt").read_bytes(),
                         b"uno\ntwo\nthree")

    def test_no_sync_still_saves(self):
        name = "saves that do not wait for the disk"
        result = self.result(name)
        self.assertIn("--no-sync", result["cmd"])
        self.assertTrue(result["changed"])
        self.assertEqual((self.folders[name] / "app.ini").read_text(),
                         APP_BEFORE.format(host="solo").replace(
                             "debug = true", "debug = false"))
        self.assertNotIn("--no-sync",
                         self.result("load of a missing file")["cmd"])

    def test_lock_timeout_is_passed_on(self):
        result = self.result("a limit to the wait for a lock")
        cmd = result["cmd"]
        self.assertIn("--lock-timeout", cmd)
        self.assertEqual(cmd[cmd.index("--lock-timeout") + 1], "0")
        self.assertTrue(result["changed"])
        self.assertNotIn("--lock-timeout",
                         self.result("load of a missing file")["cmd"])

    def test_vars_reach_the_script_off_the_command_line(self):
        name = "vars reach the script by a file"
        result = self.result(name)
        self.assertTrue(result["changed"], result)
        self.assertIn("--define-file", result["cmd"])
        self.assertFalse(any("@*;x" in word for word in result["cmd"]))
        self.assertEqual((self.folders[name] / "app.ini").read_text(),
                         APP_BEFORE.format(host="a b \"c' @*;x").replace(
                             "level = debug", "level = 3"))
        for name in ("vars with a name the tool refuses",
                     "vars with a line end"):
            self.assertNotIn("s3cr3t", self.result(name)["msg"])
            self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_created_files_get_the_mode_owner_and_group(self):
        name = "mode, owner and group of created files"
        result = self.result(name)
        self.assertFalse(result.get("failed"), result.get("msg"))
        folder = self.folders[name]
        made = (folder / "made.conf").stat()
        self.assertEqual(made.st_mode & 0o7777, 0o640)
        self.assertEqual((pwd.getpwuid(made.st_uid).pw_name,
                          grp.getgrgid(made.st_gid).gr_name), (USER, GROUP))
        # A file that is there keeps its mode; a MODE of the script's own
        # stays.
        self.assertEqual((folder / "app.ini").stat().st_mode,
                         (folder / "crlf.ini").stat().st_mode)
        self.assertNotEqual((folder / "app.ini").stat().st_mode & 0o777,
                            0o640)
        self.assertEqual((folder / "kept.conf").stat().st_mode & 0o7777,
                         0o600)

    def test_a_script_file_with_mode_keeps_its_name_in_diagnostics(self):
        name = "mode as a number, with a script_file"
        result = self.result(name)
        self.assertFalse(result.get("failed"), result.get("msg"))
        made = self.folders[name] / "made.txt"
        self.assertEqual(made.stat().st_mode & 0o7777, 0o600)
        self.assertEqual(made.read_bytes(), b"one\n")
        self.assertIn("create.vk:2: warning: APPEND", result["stderr"])
        self.assertNotIn("<stdin>", result["stderr"])
        self.assertEqual(result["warnings"],
                         ["create.vk:2: warning: APPEND: argument 2 'two' "
                          "is not used"])

    def test_success_says_what_changed(self):
        self.assertEqual(self.result("saves that do not wait for the disk")
                         ["msg"], "changed 1 file: app.ini")
        self.assertEqual(self.result("settings read back")["msg"],
                         "no file would change")

    def test_settings_are_read_back(self):
        result = self.result("settings read back")
        self.assertFalse(result.get("failed"))
        self.assertEqual(result["values"], [["solo"], [], ["debug", "info"]])
        self.assertEqual(result["stdout"], "solo\ndebug\ninfo\n")

    def test_warnings_of_the_run_reach_ansible(self):
        result = self.result("warning of the run")
        self.assertFalse(result.get("failed"))
        warnings = result.get("warnings", [])
        self.assertEqual(len(warnings), 1, result)
        self.assertIn("quote", warnings[0])
        self.assertIn("[WARNING]: <stdin>:2: warning: SETKEY:", self.output)


# A check of the kind of visudo -cf or sshd -t -f, made by the tests:
# check-ini -f FILE exits 1, with the line on standard error, when a line
# of FILE (CR LF or LF) is no section, key, remark or blank line.
CHECK_INI = """\
#!/bin/sh
[ "$1" = -f ] && [ $# = 2 ] || { echo "usage: check-ini -f FILE" >&2; exit 2; }
[ -f "$2" ] || { echo "$2: no such file" >&2; exit 2; }
tr -d '\\r' <"$2" | grep -nEv '^(\\[[^]]*\\]|[^]=;[]+=.*|;.*|[[:space:]]*)$' >&2
case $? in
0) echo "$2: not an INI line" >&2; exit 1 ;;
1) exit 0 ;;
*) exit 2 ;;
esac
"""

BROKEN_TAIL = "LOAD crlf.ini\nSETKEY server debug false\nSAVE\n" \
    "LOAD app.ini\nSETKY log level warning\nSAVE\n"

# The tasks of the options' playbook: name, module arguments, task
# keywords.  Each runs in a folder of its own holding the CASE_FILES.  The
# test of each skips when the VARNEK under test lacks its tool option (the
# task then fails with that VARNEK's message, which the test of the
# command line still reads).
OPTION_TASKS = [
    ("strict run with an error after a save", {"script": BROKEN_TAIL}, {}),
    ("strict check run with an error after a save", {"script": BROKEN_TAIL},
     {"check_mode": True, "diff": True}),
    ("backup of the files a run replaces",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n"
                "LOAD crlf.ini\nSAVE\n"
                "LOAD noeol.txt\nSAVE new.txt\nAPPEND three\nSAVE\n",
      "backup": True}, {}),
    ("backup beside an older one",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "backup": True, "old_backup": True}, {}),
    ("backup in check mode",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "backup": True}, {"check_mode": True}),
    ("validate that accepts",
     {"script": "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "validate": "{check} -f %s"}, {}),
    ("validate that refuses, strict",
     {"script": "LOAD crlf.ini\nSETKEY server debug false\nSAVE\n"
                "LOAD app.ini\nAPPEND \"no key here\"\nSAVE\n",
      "validate": "{check} -f %s"}, {}),
    # Each file by the check its glob names; noeol.txt is no INI file.
    ("validate_for that checks the files its glob names",
     {"script": "LOAD noeol.txt\nAPPEND \"no key here\"\nSAVE\n"
                "LOAD app.ini\nSETKEY server debug false\nSAVE\n",
      "validate_for": {"*.ini": "{check} -f %s"}}, {}),
    ("validate_for that refuses, strict",
     {"script": "LOAD noeol.txt\nAPPEND three\nSAVE\n"
                "LOAD app.ini\nAPPEND \"no key here\"\nSAVE\n",
      "validate_for": {"app.ini": "{check} -f %s"}}, {}),
]


class Options(unittest.TestCase):
    """One local host, one playbook of tasks with strict, backup and
    validate, each in a folder of its own."""

    @classmethod
    def setUpClass(cls):
        ground = Playground(cls)
        check = write_program(ground.root / "bin" / "check-ini", CHECK_INI)

        def prepare(folder, args):
            if args.pop("old_backup", False):
                (folder / "app.ini.~1~").write_bytes(b"an older backup\n")
            if "validate" in args:
                args["validate"] = args["validate"].format(check=check)
            if "validate_for" in args:
                args["validate_for"] = {
                    glob: command.format(check=check)
                    for glob, command in args["validate_for"].items()}
            return args

        # No module defaults: these tasks run with the module's own.
        run_task_table(cls, ground, "options", OPTION_TASKS, prepare,
                       defaults=False)

    def result(self, name):
        return self.results[name]["solo"]

    def test_options_reach_the_tool(self):
        # Read from the command line, so it holds whether or not the VARNEK
        # under test knows the options.
        for name, args, keywords in OPTION_TASKS:
            with self.subTest(task=name):
                cmd = self.result(name)["cmd"]
                self.assertIn("--strict", cmd)
                self.assertEqual("--backup" in cmd, bool(args.get("backup")))
                self.assertEqual("--dry-run" in cmd,
                                 bool(keywords.get("check_mode")))
                if "validate" in args:
                    value = cmd[cmd.index("--validate") + 1]
                    self.assertRegex(value, r"^/\S*/check-ini -f %s$")
                else:
                    self.assertNotIn("--validate", cmd)
                for glob in args.get("validate_for", {}):
                    at = cmd.index("--validate-for")
                    self.assertEqual(cmd[at + 1], glob)
                    self.assertRegex(cmd[at + 2], r"^/\S*/check-ini -f %s$")
                if "validate_for" not in args:
                    self.assertNotIn("--validate-for", cmd)
                self.assertEqual(cmd[-2:], ["--", "-"])

    def test_strict_error_after_a_save_changes_no_file(self):
        needs("--strict")
        name = "strict run with an error after a save"
        result = self.result(name)
        self.assertTrue(result["failed"])
        self.assertEqual(result["rc"], 1)
        self.assertIn(":5: ", result["msg"])
        self.assertIn("SETKY", result["msg"])
        self.assertFalse(result["changed"])
        self.assertEqual(result["changed_files"], [])
        # crlf.ini, saved on line 3, keeps its bytes, inode and time.
        self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_strict_check_run_with_an_error_previews_no_change(self):
        needs("--strict")
        name = "strict check run with an error after a save"
        result = self.result(name)
        self.assertTrue(result["failed"])
        self.assertFalse(result["changed"])
        self.assertEqual(result["changed_files"], [])
        self.assertEqual(result["diff"], [])
        self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_backup_files_name_the_old_files(self):
        needs("--strict", "--backup")
        name = "backup of the files a run replaces"
        folder = self.folders[name]
        result = self.result(name)
        self.assertFalse(result["failed"], result.get("msg"))
        self.assertEqual(result["changed_files"],
                         ["app.ini", "new.txt", "noeol.txt"])
        # Only app.ini and noeol.txt were replaced with other bytes:
        # crlf.ini was saved as it was, new.txt is new.
        self.assertEqual(result["backup_files"],
                         [str(folder / "app.ini.~1~"),
                          str(folder / "noeol.txt.~1~")])
        # The builtin modules' name for it: the first backup.
        self.assertEqual(result["backup_file"], str(folder / "app.ini.~1~"))
        for file_name in ("app.ini", "noeol.txt"):
            backup = folder / (file_name + ".~1~")
            self.assertEqual(backup.read_bytes(),
                             CASE_FILES[file_name].encode(), file_name)
            self.assertEqual(backup.stat().st_mode,
                             (folder / file_name).stat().st_mode, file_name)
        self.assertNotEqual((folder / "app.ini").read_bytes(),
                            CASE_FILES["app.ini"].encode())
        self.assertFalse((folder / "crlf.ini.~1~").exists())
        self.assertFalse((folder / "new.txt.~1~").exists())

    def test_backup_takes_the_next_free_number(self):
        needs("--strict", "--backup")
        name = "backup beside an older one"
        folder = self.folders[name]
        result = self.result(name)
        self.assertFalse(result["failed"], result.get("msg"))
        self.assertEqual(result["backup_files"], [str(folder / "app.ini.~2~")])
        self.assertEqual((folder / "app.ini.~1~").read_bytes(),
                         b"an older backup\n")
        self.assertEqual((folder / "app.ini.~2~").read_bytes(),
                         CASE_FILES["app.ini"].encode())

    def test_backup_in_check_mode_makes_none(self):
        needs("--strict", "--backup")
        name = "backup in check mode"
        result = self.result(name)
        self.assertFalse(result["failed"], result.get("msg"))
        self.assertTrue(result["changed"])
        self.assertEqual(result["backup_files"], [])
        self.assertNotIn("backup_file", result)
        self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_validate_that_accepts_saves(self):
        needs("--strict", "--validate")
        name = "validate that accepts"
        result = self.result(name)
        self.assertFalse(result["failed"], result.get("msg"))
        self.assertEqual(result["changed_files"], ["app.ini"])
        self.assertIn(b"debug = false\n",
                      (self.folders[name] / "app.ini").read_bytes())

    def test_validate_that_refuses_changes_no_file(self):
        needs("--strict", "--validate")
        name = "validate that refuses, strict"
        result = self.result(name)
        self.assertTrue(result["failed"])
        self.assertFalse(result["changed"])
        # The check's own message reaches the task.
        self.assertIn("not an INI line", result["msg"])
        self.assertIn("no key here", result["msg"])
        # app.ini was refused; crlf.ini, saved before it, is not written
        # either.
        self.assertEqual(snapshot(self.folders[name]), self.before[name])

    def test_validate_for_checks_the_files_its_glob_names(self):
        needs("--strict", "--validate-for")
        name = "validate_for that checks the files its glob names"
        result = self.result(name)
        self.assertFalse(result["failed"], result.get("msg"))
        self.assertEqual(result["changed_files"], ["noeol.txt", "app.ini"])
        name = "validate_for that refuses, strict"
        result = self.result(name)
        self.assertTrue(result["failed"])
        self.assertIn("not an INI line", result["msg"])
        self.assertEqual(snapshot(self.folders[name]), self.before[name])


STRICT_PLAY = {
    "hosts": "fleet",
    "gather_facts": False,
    "tasks": [{"name": "harden", "varnek": {
        "script": "{{ lookup('file', 'scripts/' ~ inventory_hostname ~ "
                  "'.vk') }}",
        "chdir": "{{ folder }}",
        "binary": "{{ varnek }}"},
        "notify": "reload sshd"}],
    "handlers": [{"name": "reload sshd", "ansible.builtin.debug": {
        "msg": "reloading sshd on {{ inventory_hostname }}"}}],
}


class Strict(unittest.TestCase):
    """Four local hosts, each with its own folder, hardened with the
    module's default strict: true.  On s2 the script has a misspelt command
    after its save of sshd_config; s4 lacks app.ini, which the script loads
    after that save.  Both fail and keep every file as it was; after the
    fix (the script mended, the file put there) the next run changes them
    and notifies the handler, which a half-applied first run would have
    lost."""

    BROKEN = {"s2", "s4"}

    @classmethod
    def setUpClass(cls):
        needs("--strict")
        ground = Playground(cls)
        cls.root = ground.root / "hosts"
        cls.hosts = ["s1", "s2", "s3", "s4"]
        for host in cls.hosts:
            folder = cls.root / host
            folder.mkdir(parents=True)
            (folder / "sshd_config").write_text(SSHD_BEFORE.format(host=host))
            if host != "s4":
                (folder / "app.ini").write_text(APP_BEFORE.format(host=host))
            (folder / "untouched.conf").write_text(UNTOUCHED)
            script = HARDEN
            if host == "s2":
                script = HARDEN.replace("SETKEY log", "SETKY log")
            ground.write("scripts/%s.vk" % host, script)
        playbook = ground.playbook("strict.yml", [STRICT_PLAY])
        inventory = ground.inventory(
            "fleet", {h: {"folder": cls.root / h} for h in cls.hosts},
            varnek=VARNEK)
        cls.before = snapshot(cls.root)
        cls.first = ground.run(playbook, inventory)
        cls.after_first = snapshot(cls.root)
        ground.write("scripts/s2.vk", HARDEN)
        (cls.root / "s4" / "app.ini").write_text(APP_BEFORE.format(host="s4"))
        cls.before_second = snapshot(cls.root)
        cls.second = ground.run(playbook, inventory)
        cls.after_second = snapshot(cls.root)

    def files_of(self, files, host):
        return {k: v for k, v in files.items() if k.startswith(host + "/")}

    def test_failed_hosts_keep_every_file(self):
        status, output, results, _ = self.first
        self.assertNotEqual(status, 0, output)
        for host in sorted(self.BROKEN):
            with self.subTest(host=host):
                result = results["harden"][host]
                self.assertTrue(result["failed"])
                self.assertFalse(result["changed"])
                self.assertEqual(result["changed_files"], [])
                self.assertEqual(self.files_of(self.after_first, host),
                                 self.files_of(self.before, host))
                self.assertRegex(output, r"\n%s +: ok=0 +changed=0 "
                                 r"+unreachable=0 +failed=1 " % host)
        self.assertIn(":9: ", results["harden"]["s2"]["msg"])
        self.assertIn("app.ini", results["harden"]["s4"]["msg"])

    def test_other_hosts_are_hardened_and_notify(self):
        _, _, results, _ = self.first
        for host in ("s1", "s3"):
            with self.subTest(host=host):
                result = results["harden"][host]
                self.assertFalse(result["failed"], result.get("msg"))
                self.assertEqual(result["changed_files"],
                                 ["sshd_config", "app.ini"])
                self.assertEqual(
                    self.after_first[host + "/sshd_config"][0],
                    SSHD_AFTER.format(host=host).encode())
        self.assertEqual(sorted(results["reload sshd"]), ["s1", "s3"])

    def test_run_after_the_fix_makes_the_change_and_notifies(self):
        status, output, results, _ = self.second
        self.assertEqual(status, 0, output)
        for host in self.hosts:
            with self.subTest(host=host):
                result = results["harden"][host]
                self.assertEqual(result["changed"], host in self.BROKEN)
                self.assertEqual(result["changed_files"],
                                 ["sshd_config", "app.ini"]
                                 if host in self.BROKEN else [])
                for name, text in (("sshd_config", SSHD_AFTER),
                                   ("app.ini", APP_AFTER),
                                   ("untouched.conf", UNTOUCHED)):
                    self.assertEqual(
                        self.after_second["%s/%s" % (host, name)][0],
                        text.format(host=host).encode(), name)
        # The handler runs now for the hosts whose first run failed.
        self.assertEqual(sorted(results["reload sshd"]), sorted(self.BROKEN))
        for host in ("s1", "s3"):
            self.assertEqual(self.files_of(self.after_second, host),
                             self.files_of(self.before_second, host))


class Sanity(unittest.TestCase):
    """ansible-test sanity's validate-modules check of the collection.
    ansible-test itself builds a virtual environment with pip for it, from
    the network; the check's own program, which ansible-core ships, runs
    here as ansible-test runs it, with the Python that runs Ansible and the
    collection's ignore file for the installed ansible-core."""

    maxDiff = None

    def test_validate_modules_finds_nothing(self):
        python = ansible_python()
        found = subprocess.run(
            [python, "-c", "import os, voluptuous, ansible_test; "
             "print(os.path.dirname(ansible_test.__file__))"],
            capture_output=True, text=True)
        if found.returncode != 0:
            self.skipTest("%s lacks voluptuous or ansible_test (Debian "
                          "packages python3-voluptuous and ansible-core): %s"
                          % (python, found.stderr.strip().splitlines()[-1]))
        validate = Path(found.stdout.strip(), "_util", "controller", "sanity",
                        "validate-modules", "validate.py")
        ground = Playground(self)
        # The layout ansible-test asks for: ansible_collections/NS/NAME.
        root = ground.root / "ansible_collections" / "varnek" / "core"
        shutil.copytree(COLLECTION, root)
        galaxy = (root / "galaxy.yml").read_text()
        version = re.search(r"^version: *(\S+)$", galaxy, re.M).group(1)
        done = subprocess.run(
            [python, str(validate), "--format", "json", "--arg-spec",
             "--collection", "ansible_collections/varnek/core",
             "--collection-version", version, "plugins/modules/varnek.py"],
            cwd=root, capture_output=True, text=True,
            env=ground.env({"ANSIBLE_COLLECTIONS_PATH": str(ground.root)}))
        # 0: nothing found, 3: errors found; anything else is the check's
        # own failure.
        self.assertIn(done.returncode, (0, 3), done.stdout + done.stderr)
        self.assertEqual(done.stderr, "")
        found = json.loads(done.stdout)
        errors = {(path, "validate-modules:" + e["code"]): e["msg"]
                  for path, out in found.items() for e in out["errors"]}
        core = subprocess.run(
            [python, "-c", "import ansible.release as r; "
             "print('.'.join(r.__version__.split('.')[:2]))"],
            capture_output=True, text=True, check=True).stdout.strip()
        ignore_file = COLLECTION / "tests" / "sanity" / ("ignore-%s.txt"
                                                         % core)
        ignored = {}
        if ignore_file.exists():
            for line in ignore_file.read_text().splitlines():
                path, code = re.sub(r" *#.*$", "", line).split(" ")
                ignored[(path, code)] = line
        # Every finding is one the ignore file explains, and every line of
        # it is still needed, as ansible-test holds them.
        self.assertEqual({k: v for k, v in errors.items()
                          if k not in ignored}, {}, ignore_file)
        self.assertEqual([v for k, v in ignored.items() if k not in errors],
                         [])
        for line in ignored.values():
            self.assertRegex(line, r" # \S", "an ignore line gives its reason")


def ansible_python():
    """The Python that runs ansible-playbook (its #! line)."""
    with open(shutil.which("ansible-playbook")) as stream:
        first = stream.readline()
    words = first[2:].split() if first.startswith("#!") else []
    if words and os.path.basename(words[0]) == "env":
        words = words[1:]
    return shutil.which(words[0]) if words else sys.executable


def argument_spec():
    """The module's ARGUMENT_SPEC, read from its source without importing
    Ansible."""
    tree = ast.parse(MODULE.read_text())
    for node in tree.body:
        if (isinstance(node, ast.Assign)
                and getattr(node.targets[0], "id", None) == "ARGUMENT_SPEC"):
            return ast.literal_eval(node.value)
    raise AssertionError("%s has no ARGUMENT_SPEC" % MODULE)


class Documentation(unittest.TestCase):
    """ansible-doc reads the module's documentation, and it names the
    options the module takes, with their types and defaults."""

    def test_ansible_doc_reads_the_module(self):
        ground = Playground(self)
        shown = subprocess.run(
            ["ansible-doc", "-M", str(MODULE.parent), "varnek"],
            env=ground.env(), capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "")
        for word in ("script_file", "chdir", "binary", "changed_files",
                     "EXAMPLES", "RETURN VALUES"):
            self.assertIn(word, shown.stdout)
        listed = subprocess.run(
            ["ansible-doc", "-M", str(MODULE.parent), "--json", "varnek"],
            env=ground.env(), capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        doc = json.loads(listed.stdout)["varnek"]
        options = doc["doc"]["options"]
        spec = argument_spec()
        self.assertEqual(sorted(options), sorted(spec))
        for name, want in spec.items():
            with self.subTest(option=name):
                self.assertEqual(options[name].get("type"), want.get("type"))
                self.assertEqual(options[name].get("default"),
                                 want.get("default"))
        for key in ("changed_files", "backup_files", "cmd", "diff"):
            self.assertIn(key, doc["return"])
        # The examples call the module by its collection's full name, as it
        # is published (galaxy.yml), and never by its short name alone.
        galaxy = (COLLECTION / "galaxy.yml").read_text()
        full = "%s.%s.varnek" % (
            re.search(r"^namespace: *(\S+)$", galaxy, re.M).group(1),
            re.search(r"^name: *(\S+)$", galaxy, re.M).group(1))
        calls = re.findall(r"^ *([\w.]*varnek):$", doc["examples"], re.M)
        self.assertGreater(len(calls), 1)
        self.assertEqual(set(calls), {full})


class Collection(unittest.TestCase):
    """The collection built by ansible-galaxy from contrib/ansible/ and
    installed: ansible-doc knows varnek.core.varnek, and a playbook runs a
    script_file with the varnek found on the PATH."""

    def test_built_collection_runs_a_script_file(self):
        ground = Playground(self)
        (ground.root / "library" / "varnek.py").unlink()
        env = ground.env()
        built = subprocess.run(
            ["ansible-galaxy", "collection", "build", str(COLLECTION),
             "--output-path", str(ground.root / "dist")],
            env=env, capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        tarball = next((ground.root / "dist").glob("varnek-core-*.tar.gz"))
        # The collection carries the project's licence and names it.
        with tarfile.open(tarball) as archive:
            licence = archive.extractfile("LICENSE").read()
            manifest = json.load(archive.extractfile("MANIFEST.json"))
        self.assertEqual(licence, (SOURCE / "LICENSE").read_bytes())
        self.assertTrue(licence.startswith(b"MIT License\n"))
        self.assertEqual(manifest["collection_info"]["license"], ["MIT"])
        installed = subprocess.run(
            ["ansible-galaxy", "collection", "install", str(tarball), "-p",
             str(ground.root / "collections")],
            env=env, capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0,
                         installed.stdout + installed.stderr)
        extra = {"ANSIBLE_COLLECTIONS_PATH": str(ground.root / "collections"),
                 "PATH": "%s:%s" % (Path(VARNEK).parent, os.environ["PATH"])}
        shown = subprocess.run(["ansible-doc", "varnek.core.varnek"],
                               env=ground.env(extra), capture_output=True,
                               text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("script_file", shown.stdout)

        folder = ground.root / "host"
        folder.mkdir()
        (folder / "app.ini").write_text(APP_BEFORE.format(host="c1"))
        (folder / "fix.vk").write_text(
            "LOAD app.ini\nSETKEY server debug false\nSAVE\n")
        playbook = ground.playbook("collection.yml", [
            {"hosts": "all", "gather_facts": False, "tasks": [
                {"name": "fix", "varnek.core.varnek": {
                    "script_file": "fix.vk", "chdir": str(folder)}}]}],
            action="varnek.core.varnek")
        inventory = ground.inventory("single", {"c1": {}})
        runs = [ground.run(playbook, inventory, env=extra) for _ in range(2)]
        first, second = (r[2]["fix"]["c1"] for r in runs)
        self.assertEqual(runs[0][0], 0, runs[0][1])
        self.assertTrue(first["changed"])
        self.assertEqual(first["changed_files"], ["app.ini"])
        self.assertEqual(first["cmd"][0], str(Path(VARNEK).resolve()))
        self.assertEqual(runs[1][0], 0, runs[1][1])
        self.assertFalse(second["changed"])
        self.assertEqual((folder / "app.ini").read_text(),
                         APP_BEFORE.format(host="c1").replace(
                             "debug = true", "debug = false"))


class Example(unittest.TestCase):
    """examples/ansible/site.yml on its two demonstration hosts, the install
    of the package left out (the tests do not install packages): the
    preview and the real run harden each host's copy of the sample files
    into expected/, and a second run changes nothing."""

    def test_example_playbook_hardens_and_then_changes_nothing(self):
        # The example runs the module as a user would, with its default
        # strict: true.
        needs("--strict")
        example = SOURCE / "examples" / "ansible"
        ground = Playground(self)
        demo_root = ground.root / "demo"
        args = ["-e", "install_varnek=false", "-e", "varnek_binary=" + VARNEK,
                "-e", "demo_root=%s" % demo_root]
        runs = [ground.run("site.yml", None, *args, cwd=example)
                for _ in range(2)]
        for i, (status, output, results, _) in enumerate(runs):
            self.assertEqual(status, 0, output)
            for host in ("demo-a", "demo-b"):
                for task in ("Preview the hardening (check mode with diff)",
                             "Harden for real"):
                    with self.subTest(run=i + 1, host=host, task=task):
                        result = results[task][host]
                        self.assertEqual(result["changed"], i == 0)
                        self.assertEqual(
                            result["changed_files"],
                            ["ssh/sshd_config", "sysctl.conf"] if i == 0
                            else [])
                want = snapshot(example / "expected")
                got = snapshot(demo_root / host)
                self.assertEqual({k: v[0] for k, v in got.items()},
                                 {k: v[0] for k, v in want.items()})
        # The preview showed the diff of both files on both hosts, each
        # twice: Ansible's own of before and after, under the host's name
        # and the file's path, then the tool's.
        output = runs[0][1]
        self.assertEqual(output.count("+PermitRootLogin no\n"), 2 * 2)
        self.assertEqual(output.count("+net.ipv4.conf.all.rp_filter=1\n"),
                         2 * 2)
        for host in ("demo-a", "demo-b"):
            self.assertIn("--- before: %s:%s\n" % (
                socket.gethostname(), demo_root / host / "sysctl.conf"),
                output)
        # The Match block's overrides stay; sysctl.conf holds each key once.
        sshd = (example / "expected" / "ssh" / "sshd_config").read_text()
        self.assertIn("Match User backup\n\tPasswordAuthentication yes\n"
                      "\tX11Forwarding yes\n\tPermitRootLogin yes\n", sshd)
        sysctl = (example / "expected" / "sysctl.conf").read_text()
        self.assertEqual(sysctl.count("kernel.kptr_restrict"), 1)


def main():
    global VARNEK, HELP
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    VARNEK = str(Path(sys.argv[1]).resolve())
    HELP = subprocess.run([VARNEK, "--help"], capture_output=True,
                          text=True).stdout
    missing = [tool for tool in ("ansible-playbook", "ansible-doc",
                                 "ansible-galaxy", "patch")
               if shutil.which(tool) is None]
    if missing:
        print("SKIPPED: %s not installed (Debian packages ansible-core and "
              "patch; .ci/run installs them)" % ", ".join(missing))
        return 77
    if not knows("--strict"):
        print("%s --help does not list --strict: the playbooks of the tests "
              "that are not about it run with strict: false" % VARNEK,
              file=sys.stderr)
    program = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:],
                            exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    # Nothing but skips (a class skipped in its setUpClass counts one and
    # runs none): ctest says so.
    return 77 if result.skipped and len(result.skipped) >= result.testsRun \
        else 0


if __name__ == "__main__":
    sys.exit(main())
