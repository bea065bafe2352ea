#!/usr/bin/python3
# -*- coding: utf-8 -*-
#
# Copyright (c) 2026 The VARNEK developers
# MIT License (see LICENSE at the top of the collection)
# SPDX-License-Identifier: MIT
#
# Runs one VARNEK script on a managed host and tells Ansible what it did.
# The module guesses nothing: "changed" is the tool's own verdict (exit
# status 2 under --detailed-exitcode, and the list of changed paths of its
# --json report), and the diff is the tool's --diff output cut into one
# entry per file.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: varnek
short_description: Run a VARNEK script that edits text and INI files
version_added: "1.0.0"
description:
  - Runs one VARNEK script on the managed host, in the folder I(chdir). A
    single task can set and delete keys and sections, substitute text and
    insert, replace and delete lines in any number of files, in place of one
    M(ansible.builtin.lineinfile), M(community.general.ini_file),
    M(ansible.builtin.replace) or M(ansible.builtin.blockinfile) task per
    edit.
  - The task is C(changed) only when the run changed the bytes of at least
    one file (or created one). A save that would write the bytes the file
    already holds writes nothing, so running the same script again reports
    no change and leaves every file, its inode and its modification time
    alone.
  - The task fails when the run reports an error (a line that is no command,
    a file that cannot be loaded or written, an editing command with no file
    loaded, a save that I(validate) refused); C(msg) then holds the tool's
    diagnostics. With I(strict) (the default) the run stops at its first
    error and no file on the host is changed; with I(strict=false) the
    files saved before the error stay saved, and C(changed) and
    C(changed_files) say which.
  - The task fails too when the program wrote no summary of its run (the
    last line of its C(--json) report), whatever its exit status; it is
    then not the varnek this module needs.
  - Warnings of the run (an unused argument, a quote that is never closed)
    are passed on as Ansible warnings. Under I(strict) the tool takes every
    warning about the script for an error, so it fails the task and
    changes no file.
options:
  script:
    description:
      - The text of the script, one command a line.
      - It is handed to the tool on standard input, so diagnostics name the
        script C(<stdin>).
      - Exactly one of I(script) and I(script_file) must be given.
    type: str
  script_file:
    description:
      - Path of a script file on the managed host. A relative path is taken
        from I(chdir).
      - Exactly one of I(script) and I(script_file) must be given.
    type: path
  chdir:
    description:
      - The folder the script runs in. The paths in the script (C(LOAD),
        C(SAVE), C(FOREACH) patterns) are taken from it, and so are the
        paths in C(changed_files).
      - Without it the script runs in the module's working folder, usually
        the remote user's home.
    type: path
  binary:
    description:
      - The varnek program to run, by name (looked up on the C(PATH) of the
        managed host) or by path.
      - The task fails with a message naming it when it cannot be found or
        run.
    type: str
    default: varnek
  strict:
    description:
      - Runs the script with C(--strict), all or nothing. The run stops at
        its first error, and every save is held back until the script has
        ended without one; then the saves are made, each file atomically.
        So a script error (a misspelt command on line 9 after a save on
        line 5) fails the task and changes no file on the host. Once the
        script is mended, the next run of the play makes the change, with
        its C(changed) and its handlers.
      - With C(false) the tool's own rule applies. The run goes on after an
        error, and what it saved stays saved although the task fails.
    type: bool
    default: true
  backup:
    description:
      - Runs the script with C(--backup). Before a save replaces a file,
        the old file is kept beside it as C(NAME.~N~), with the next free
        number N (as C(cp --backup=numbered) does), its mode, owner, group,
        ACL and times. C(backup_files) names them.
      - A save that writes the bytes the file already holds, a save that
        creates a file and a run in check mode make no backup.
    type: bool
    default: false
  validate:
    description:
      - A command that checks each file before a save replaces or creates
        it, as the builtin modules' C(validate) does. C(%s), which the
        command must contain, stands for the path of the new file, staged
        but not yet in the file's place.
      - The command is split into words and run without a shell, so pipes,
        redirections and variables do not work. The file is saved only when
        the command exits with status 0; otherwise the save fails with the
        command's status and its standard error, an error of the run (with
        I(strict), no file of the run is changed).
      - It reaches the tool as one argument of C(--validate).
    type: str
  validate_for:
    description:
      - A check of its own for the files a glob names, by glob. Each save
        whose target the glob names is checked with that command, C(%s)
        standing for the staged file, in place of I(validate). A glob
        without C(/) is matched against the file's name, one with C(/)
        against its path as the script names it; C(*) and C(?) do not
        cross a C(/). The first glob, in the order given, that names a file
        decides; a file no glob names gets I(validate), or no check.
      - So one task can have C(sshd -t -f %s) check sshd_config and
        C(visudo -cf %s) the files of sudoers.d. Each command must contain
        C(%s) and is run as I(validate) is.
      - Each reaches the tool as C(--validate-for GLOB COMMAND).
    type: dict
  mode:
    description:
      - The permission bits of a file that a save of the script creates,
        as octal digits (C("0640"); a number such as C(0640) unquoted in
        YAML is taken as the same bits). A file that is there keeps its
        own mode, as every save keeps it.
      - The module gives them with C(MODE) on every line of the script that
        loads a file (C(LOAD), C(OPEN), C(EDIT)) and names neither C(MODE)
        nor C(OWNER); a load line's own C(MODE) or C(OWNER) stays its own.
        The file is never there with other bits, also not for a moment.
      - With I(mode), I(owner) or I(group) the script reaches the tool on
        standard input; the diagnostics still name I(script_file).
    type: raw
  owner:
    description:
      - The owner of a file that a save of the script creates, a user name
        or number (C(OWNER) of the load lines, as for I(mode)). Only root
        may give a file to another user; otherwise the save fails and
        nothing is created.
    type: str
  group:
    description:
      - The group of a file that a save of the script creates, a name or
        number (C(OWNER :GROUP) of the load lines, as for I(mode)).
    type: str
  vars:
    description:
      - Values for the script's parameters, by name. C({{NAME}}) in an
        argument of the script stands for the value of I(NAME), put in as
        it stands, whatever it holds (blanks, quotes).
      - They reach the tool in a file, mode 0600 in the module's private
        temporary folder and removed after the run, given by
        C(--define-file), never on the command line, where every user of
        the host could read them. Use C(no_log) on the task for secrets, as
        the task's arguments are shown in its result.
      - A name is letters, digits and C(_), not starting with a digit; a
        value may not hold a line end.
      - Ansible's own C({{ }}) is expanded first; write the script's
        parameters as C({{ '{{' }}NAME}}) in a playbook, or keep the script
        in a file (I(script_file)), which Ansible does not expand.
    type: dict
  no_sync:
    description:
      - Runs the script with C(--no-sync), so that saves do not wait for
        the disk. Each save is still atomic (the file is never half
        written), but after a crash or power loss soon after the run a
        saved file may hold its old content.
      - It pays where a script saves many files, or files that can be made
        again.
    type: bool
    default: false
  lock_timeout:
    description:
      - Runs the script with C(--lock-timeout), the longest in seconds that
        a load waits for a file another process holds locked (0 does not
        wait at all). At the limit the load fails, which the task reports
        as an error of the run.
      - Unset, the tool's own default applies (30 seconds).
    type: int
attributes:
  check_mode:
    support: full
    description: The script runs with C(--dry-run) and writes no file;
      C(changed) says whether the real run would change one.
  diff_mode:
    support: full
    description: The run's C(--diff) output is returned as one diff entry
      per changed file.
  platform:
    support: full
    platforms: posix
    description: Runs on any POSIX host that has the varnek program.
notes:
  - The managed host needs a varnek that knows C(--dry-run), C(--diff),
    C(--detailed-exitcode), C(--json), C(--no-sync) and C(--lock-timeout),
    and C(--strict), C(--backup), C(--validate), C(--validate-for),
    C(--define-file) and C(LOAD ... MODE/OWNER) for the options that ask
    for them (the package built from this source tree). Given an
    older one, the task fails with a message that names the option it
    lacks.
  - Bytes of a file that are not UTF-8 show as the replacement character in
    the diff and in C(stdout).
  - The module is idempotent when the script is, that is when each of its
    edits leaves a file unchanged the second time (C(SETKEY), C(ADDSECTION),
    C(INSAFTER ... ONCE), C(DELKEY) of a key that is gone).
seealso:
  - module: ansible.builtin.lineinfile
  - module: ansible.builtin.replace
# The project has no account of its own to name, hence !UNKNOWN.
author:
  - The VARNEK developers (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Harden sshd_config and php.ini in one task, all or nothing
  varnek.core.varnek:
    chdir: /etc
    script: |
      LOAD ssh/sshd_config
      SETLINE PermitRootLogin LINE "PermitRootLogin no" UNTIL Match
      SAVE
      LOAD php/8.2/fpm/php.ini
      SETKEY PHP expose_php Off LAST UNIQUE UNCOMMENT
      SETKEY PHP display_errors Off LAST UNIQUE UNCOMMENT
      SAVE
  notify: Restart services

- name: Keep the old sshd_config, and save only what sshd accepts
  varnek.core.varnek:
    chdir: /etc/ssh
    script: |
      LOAD sshd_config
      SETLINE PasswordAuthentication LINE "PasswordAuthentication no" UNTIL Match
      SAVE
    backup: true
    validate: /usr/sbin/sshd -t -f %s
  register: sshd
  notify: Reload sshd

- name: Say where the old file is kept
  ansible.builtin.debug:
    msg: "old sshd_config: {{ sshd.backup_file }}"
  when: sshd.backup_file is defined

- name: Give sudo and sshd each the check of its own, and new files 0440
  varnek.core.varnek:
    chdir: /etc
    script: |
      LOAD ssh/sshd_config
      SETLINE X11Forwarding LINE "X11Forwarding no" UNTIL Match
      SAVE
      LOAD sudoers.d/deploy CREATE
      SETLINE deploy LINE "deploy ALL=(root) NOPASSWD: /usr/bin/systemctl restart app"
      SAVE
    validate_for:
      sshd_config: /usr/sbin/sshd -t -f %s
      "sudoers.d/*": /usr/sbin/visudo -cf %s
    mode: "0440"
    owner: root
    group: root

- name: Run a script that is on the host already
  varnek.core.varnek:
    script_file: /srv/config/fix.vk
    chdir: /srv/app

- name: Preview a run (nothing is written); run the play with --diff to see it
  varnek.core.varnek:
    script: "{{ lookup('ansible.builtin.file', 'harden.vk') }}"
    chdir: /etc/myapp
  check_mode: true
  diff: true
  register: preview

- name: Run a DOS-era script that relies on going on after its errors
  varnek.core.varnek:
    script_file: legacy.vk
    chdir: /srv/legacy
    strict: false

- name: Use a varnek that is not on the PATH
  varnek.core.varnek:
    binary: /opt/varnek/bin/varnek
    script_file: fix.vk
    chdir: /srv/app
"""

RETURN = r"""
changed_files:
  description: The files the run changed or created (in check mode, would
    change), as the script named them, in the order of their first change.
    A file that C(FOREACH) found under a name holding a backslash reads like
    a path through more folders here; the summary's C(changed_parts) in
    C(report) tells its folder from its name. Empty when a strict run
    failed, as it changed no file.
  returned: always
  type: list
  elements: str
  sample: ["ssh/sshd_config", "php/8.2/fpm/php.ini"]
backup_files:
  description: With I(backup), the backup each save made of the file it
    replaced (C(NAME.~N~)), in the order of the saves, each an absolute
    path on the host (the path the tool gives, which is taken from
    I(chdir), joined to it). Empty without I(backup), in check mode, and
    when no save replaced a file with other bytes.
  returned: always
  type: list
  elements: str
  sample: ["/etc/ssh/sshd_config.~1~"]
backup_file:
  description: With I(backup), the first of I(backup_files), under the name
    the builtin modules give it.
  returned: when a save made a backup
  type: str
  sample: /etc/ssh/sshd_config.~1~
report:
  description:
    - The run's report, one object a line of its C(--json) output, in order.
      One object for every command that ran (C(line), C(keyword), C(args),
      C(ok), C(file), C(file_parts); C(target), C(target_parts) and
      C(changed) for a save, and C(backup) for one that made a backup;
      C(values) for PRINTKEY, PRINTSECTION and LISTSECTIONS), one for
      every diagnostic (C(line) and C(error) or C(warning)), and a last one
      with C(exit), C(changed), C(changed_parts), C(errors) and C(warnings)
      (and C(backups) with I(backup)).
    - Each C(_parts) object gives the path beside it in two parts, C(folder)
      (as the script wrote it, with its last separator) and C(name) (the
      file's name, byte for byte).
    - Empty when the run ended before it wrote a report.
  returned: always
  type: list
  elements: dict
  sample:
    - {"line": 1, "keyword": "LOAD", "args": ["app.ini"], "ok": true, "file": "app.ini", "file_parts": {"folder": "", "name": "app.ini"}}
    - {"line": 2, "keyword": "SETKEY", "args": ["boot", "files", "40"], "ok": true, "file": "app.ini", "file_parts": {"folder": "", "name": "app.ini"}}
    - {"line": 3, "keyword": "SAVE", "args": [], "ok": true, "file": "app.ini", "file_parts": {"folder": "", "name": "app.ini"}, "target": "app.ini", "target_parts": {"folder": "", "name": "app.ini"}, "changed": true}
    - {"exit": 2, "changed": ["app.ini"], "changed_parts": [{"folder": "", "name": "app.ini"}], "errors": 0, "warnings": 0}
values:
  description:
    - What each PRINTKEY of the script read, in the order they ran, each
      the list of the key's values (one for a key given once, an empty
      list where the key or its section was absent). So a task can
      register a setting and use it.
    - PRINTSECTION gives its section's key lines as C(key=value) strings,
      LISTSECTIONS the file's section names, in the same list.
  returned: always
  type: list
  elements: list
  sample: [["128M"], ["mysqli", "gd"], []]
diff:
  description: In diff mode, one entry per changed file, as the builtin
    modules give them, C(before) and C(after) the file's whole text before
    and after the run (C("") for a file the run creates) and
    C(before_header) and C(after_header) the host's name and the file's
    absolute path (C(HOST:PATH)); beside them C(prepared), the tool's own
    unified diff of the file (from its C(diff --git) line; a new empty
    file's is that line and C(new file mode) alone), whose names are the
    script's, taken from I(chdir), so that C(patch -p0) run there applies
    it. Ansible's output shows both, its own diff of C(before) and
    C(after) under the headers and then C(prepared). An entry of a file
    over 104448 characters (Ansible's own limit for its diffs), or whose
    diff no longer applies to the file (another program changed it
    meanwhile), has no C(before) and C(after). Empty when nothing changed,
    and after a strict run that failed.
  returned: when diff mode is on
  type: list
  elements: dict
  sample:
    - before_header: "web1:/etc/myapp/app.ini"
      after_header: "web1:/etc/myapp/app.ini"
      before: "[boot]\nfiles=30\n"
      after: "[boot]\nfiles = 40\n"
      prepared: "diff --git app.ini app.ini\n--- app.ini\n+++ app.ini\n@@ -2 +2 @@\n-files=30\n+files = 40\n"
stdout:
  description: What the run printed on standard output (the script's output
    lines, and in diff mode the diff).
  returned: always
  type: str
stderr:
  description: "The run's diagnostics, one line each: about a script line
    C(SCRIPT:LINE: error: MESSAGE) or C(SCRIPT:LINE: warning: MESSAGE)
    (the script is C(<stdin>) for I(script)), about the run as a whole
    C(varnek: MESSAGE)."
  returned: always
  type: str
rc:
  description: The exit status of the run, 0 (nothing changed), 2 (a file
    changed) or 1 (an error); none when the task failed before the run.
  returned: always
  type: int
cmd:
  description: The command line that was run, or, when the task failed
    before it could run it (a binary, I(chdir) or I(script_file) that is
    not there, a I(validate) without C(%s)), the one it would have run.
  returned: always, but for options that Ansible itself refuses
  type: list
  elements: str
  sample: ["/usr/bin/varnek", "-o", "--detailed-exitcode", "--json", "/tmp/report.jsonl", "--strict", "--", "-"]
msg:
  description: "On failure, the run's diagnostics (or why it could not be
    started, or that the program wrote no summary of its run); on success,
    what changed (C(changed 2 files: ssh/sshd_config, php.ini), C(no file
    changed); in check mode C(would change ...))."
  returned: always
  type: str
"""

import json
import os
import re
import socket
import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_text

# The module's options, as the DOCUMENTATION block above describes them.
ARGUMENT_SPEC = {
    "script": {"type": "str"},
    "script_file": {"type": "path"},
    "chdir": {"type": "path"},
    "binary": {"type": "str", "default": "varnek"},
    "strict": {"type": "bool", "default": True},
    "backup": {"type": "bool", "default": False},
    "validate": {"type": "str"},
    "vars": {"type": "dict"},
    "validate_for": {"type": "dict"},
    "mode": {"type": "raw"},
    "owner": {"type": "str"},
    "group": {"type": "str"},
    "no_sync": {"type": "bool", "default": False},
    "lock_timeout": {"type": "int"},
}

# The tool's option that each module option adds to the command line: a
# varnek that refuses one of them is named with the module option that
# asked for it.
TOOL_OPTIONS = [
    ("strict", "--strict"),
    ("backup", "--backup"),
    ("validate", "--validate"),
    ("vars", "--define-file"),
    ("validate_for", "--validate-for"),
    ("no_sync", "--no-sync"),
    ("lock_timeout", "--lock-timeout"),
]

# The first line of a hunk: "@@ -OLD[,COUNT] +NEW[,COUNT] @@".
HUNK_HEADER = re.compile(r"^@@ -\d+(?:,(\d+))? \+\d+(?:,(\d+))? @@")
GIT_HEADER = "diff --git "


def split_lines(text):
    """Splits text after every LF only: a CR or a form feed inside a line is
    part of it (str.splitlines would cut there)."""
    lines = text.split("\n")
    ends = [line + "\n" for line in lines[:-1]]
    if lines[-1]:
        ends.append(lines[-1])
    return ends


def hunk_end(lines, i):
    """Returns the index after the hunk whose header is lines[i], counting
    the old and new lines its header announces."""
    header = HUNK_HEADER.match(lines[i])
    old = int(header.group(1)) if header.group(1) is not None else 1
    new = int(header.group(2)) if header.group(2) is not None else 1
    i += 1
    while i < len(lines) and (old > 0 or new > 0):
        mark = lines[i][:1]
        if mark == " ":
            old -= 1
            new -= 1
        elif mark == "-":
            old -= 1
        elif mark == "+":
            new -= 1
        elif mark != "\\":
            break
        i += 1
    # A "\ No newline at end of file" after the last line of the hunk.
    while i < len(lines) and lines[i].startswith("\\"):
        i += 1
    return i


def file_diffs(stdout):
    """Cuts the unified diffs out of a run's standard output, where they
    stand between the script's own output lines. Each opens with its
    "diff --git NAME NAME" line; one that creates a file has a "new file
    mode" line next, and one that creates an empty file ends there. Returns
    (path, text) pairs, one per file in the order of its first diff; a file
    saved with changes twice gets both of its diffs, one after the other,
    as patch applies them."""
    lines = split_lines(stdout)
    found = {}
    order = []
    i = 0
    while i < len(lines):
        start = i
        path = None
        if lines[i].startswith(GIT_HEADER):
            # Both names are the same: the line holds one, a blank, the other.
            names = lines[i][len(GIT_HEADER):].rstrip("\n")
            path = names[:(len(names) - 1) // 2]
            i += 1
            while i < len(lines) and lines[i].startswith("new file mode "):
                i += 1
        if (lines[i:i + 1] and lines[i].startswith("--- ")
                and i + 2 < len(lines)
                and lines[i + 1].startswith("+++ ")
                and HUNK_HEADER.match(lines[i + 2])):
            path = lines[i + 1][4:].rstrip("\n")
            i += 2
            while i < len(lines) and HUNK_HEADER.match(lines[i]):
                i = hunk_end(lines, i)
        elif path is None or i == start + 1:
            # An output line, or one that only looks like a git header.
            i = start + 1
            continue
        if path not in found:
            found[path] = []
            order.append(path)
        found[path].append("".join(lines[start:i]))
    return [(path, "".join(found[path])) for path in order]


def read_report(path):
    """Reads a JSON Lines report; returns its objects and the summary (the
    last object, which carries "exit"), or None when the run wrote none."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except (IOError, OSError):
        return [], None
    entries = []
    for line in to_text(data, errors="replace").split("\n"):
        line = line.strip()
        if line:
            entries.append(json.loads(line))
    summary = entries[-1] if entries and "exit" in entries[-1] else None
    return entries, summary


def fail_before_run(module, msg, cmd):
    """Fails the task before anything ran: nothing changed."""
    module.fail_json(msg=msg, changed=False, changed_files=[],
                     backup_files=[], report=[], values=[], rc=None,
                     stdout="", stderr="", cmd=cmd)


def find_binary(module, binary, cmd):
    """Returns the absolute path of the varnek program, or fails the task
    with a message that names what was looked for and where."""
    if "/" in binary:
        path = os.path.abspath(os.path.expanduser(binary))
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            fail_before_run(
                module,
                "varnek binary %s does not exist or is not executable" % path,
                cmd)
        return path
    path = module.get_bin_path(binary)
    if path is None:
        fail_before_run(
            module,
            "varnek binary '%s' was not found on the PATH (%s) of the managed "
            "host: install the varnek package there, or give its path as "
            "binary" % (binary, os.environ.get("PATH", "")), cmd)
    return path


# A parameter's name, as the tool takes it.
PARAMETER_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def vars_text(variables):
    """The --define-file text of the vars option, one NAME=VALUE a line;
    a ValueError naming the culprit (never a value) when one cannot be
    written so."""
    lines = []
    for name, value in variables.items():
        if not PARAMETER_NAME.match(name):
            raise ValueError("vars: %r is not a parameter name (letters, "
                             "digits and _, not starting with a digit)"
                             % name)
        if isinstance(value, bool):
            value = "true" if value else "false"
        value = to_text(value)
        if "\n" in value or "\r" in value:
            raise ValueError("vars: the value of %s holds a line end" % name)
        lines.append("%s=%s\n" % (name, value))
    return "".join(lines)


def write_private(path, text):
    """Writes `text` to a new file `path` that only its owner can read."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(to_bytes(text, errors="surrogate_or_strict"))


def tool_arguments(params, check_mode, diff, report_path, script,
                   vars_path=None):
    """The command line after the program's name, from the options."""
    args = ["-o", "--detailed-exitcode", "--json", report_path]
    if vars_path is not None:
        args += ["--define-file", vars_path]
    if check_mode:
        args.append("--dry-run")
    if diff:
        args.append("--diff")
    if params["strict"]:
        args.append("--strict")
    if params["backup"]:
        args.append("--backup")
    if params["validate"] is not None:
        # One argument: the tool splits it into words itself, as the run
        # of a command without a shell.
        args += ["--validate", params["validate"]]
    for glob, command in (params["validate_for"] or {}).items():
        args += ["--validate-for", glob, command]
    if params["no_sync"]:
        args.append("--no-sync")
    if params["lock_timeout"] is not None:
        args += ["--lock-timeout", str(params["lock_timeout"])]
    return args + ["--", script]


def refused_option(stderr, params):
    """The module option whose tool option the program refused as unknown
    (an older varnek), as "name: value", or None."""
    for name, option in TOOL_OPTIONS:
        if "unknown option '%s'" % option in stderr:
            value = params[name]
            if isinstance(value, bool):
                value = str(value).lower()
            elif isinstance(value, dict):
                # Names only: the values may be secrets.
                value = ", ".join(sorted(value))
            return "%s: %s" % (name, value)
    return None


def at_line(params, entry, kind):
    """A report entry's error or warning in the form the tool writes it on
    standard error, which editors and CI read: SCRIPT:LINE: KIND: MESSAGE."""
    script = params["script_file"] if params["script"] is None else "<stdin>"
    return "%s:%s: %s: %s" % (script, entry.get("line"), kind, entry[kind])


# The keywords that load a file (LOAD and its synonyms), and the words that
# give a file a save creates its mode and its owner.
LOAD_KEYWORDS = ("LOAD", "OPEN", "EDIT")
QUOTES = "\"'@*"


def script_words(line):
    """The words of a script line as the tool splits them: the keyword, then
    the arguments, separated by spaces, an argument that begins with one of
    the quote characters running to the next same one.  Returns the words
    and whether the line ends inside an open quote."""
    rest = line.lstrip(" \t")
    if rest.startswith("'"):
        return [], False
    space = rest.find(" ")
    words = [rest if space < 0 else rest[:space]]
    i = len(rest) if space < 0 else space
    open_quote = False
    while i < len(rest):
        if rest[i] == " ":
            i += 1
            continue
        if rest[i] in QUOTES:
            end = rest.find(rest[i], i + 1)
            if end < 0:
                words.append(rest[i + 1:])
                open_quote = True
                break
            words.append(rest[i + 1:end])
            i = end + 1
        else:
            end = rest.find(" ", i)
            end = len(rest) if end < 0 else end
            words.append(rest[i:end])
            i = end
    return words, open_quote


def mode_text(mode):
    """The mode option as the tool's MODE takes it: octal digits.  An int
    (YAML reads 0640 as the number 416) is written in octal."""
    if isinstance(mode, int):
        return "%04o" % mode
    return str(mode)


def with_attributes(script, params):
    """The script with MODE and OWNER added to every line that loads a file
    and gives neither, so that a file its save creates gets the mode, owner
    and group of the options (a file that exists keeps its own).  Raises
    ValueError for a load line that ends inside an open quote, where added
    words would become part of its argument."""
    extra = []
    if params["mode"] is not None:
        extra += ["MODE", mode_text(params["mode"])]
    if params["owner"] is not None or params["group"] is not None:
        owner = params["owner"] or ""
        if params["group"] is not None:
            owner += ":" + params["group"]
        extra += ["OWNER", owner]
    if not extra:
        return script
    lines = script.split("\n")
    for n, line in enumerate(lines):
        body = line[:-1] if line.endswith("\r") else line
        words, open_quote = script_words(body)
        if not words or words[0].upper() not in LOAD_KEYWORDS:
            continue
        given = [w.upper() for w in words[2:]]
        if "MODE" in given or "OWNER" in given:
            continue
        if open_quote:
            raise ValueError(
                "line %d loads a file with a quote it never closes, so the "
                "MODE and OWNER of mode, owner and group cannot be added to "
                "it: %s" % (n + 1, body))
        lines[n] = body + " " + " ".join(extra) + line[len(body):]
    return "\n".join(lines)


# "@@ -OLD[,COUNT] +NEW[,COUNT] @@", every number.
HUNK_RANGES = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")


def hunks(diff_text):
    """The hunks of one or more unified diffs of a file, in order: each the
    old start and count, the new start and count, and its lines as
    (mark, text), the text with its line end unless a "\\ No newline"
    line follows it."""
    found = []
    for line in split_lines(diff_text):
        ranges = HUNK_RANGES.match(line)
        if ranges:
            old, old_n, new, new_n = ranges.groups()
            found.append((int(old), 1 if old_n is None else int(old_n),
                          int(new), 1 if new_n is None else int(new_n), []))
        elif found and line.startswith("\\"):
            mark, text = found[-1][4][-1]
            found[-1][4][-1] = (mark, text[:-1] if text.endswith("\n")
                                else text)
        elif found and line[:1] in (" ", "-", "+"):
            found[-1][4].append((line[:1], line[1:]))
    return found


def apply_hunks(text, found, reverse=False):
    """`text` with the hunks applied (or, with reverse, undone), or None
    when a line they keep or drop is not what the text holds."""
    lines = split_lines(text)
    out = []
    at = 0
    drop, add = ("+", "-") if reverse else ("-", "+")
    for old, old_n, new, new_n, body in found:
        start, count = (new, new_n) if reverse else (old, old_n)
        # A hunk of no old lines goes after its line, others start on it.
        first = start if count == 0 else start - 1
        if first < at or first > len(lines):
            return None
        out += lines[at:first]
        at = first
        for mark, line in body:
            if mark == " " or mark == drop:
                if at >= len(lines) or lines[at] != line:
                    return None
                if mark == " ":
                    out.append(line)
                at += 1
            elif mark == add:
                out.append(line)
    return "".join(out + lines[at:])


def file_text(path):
    """A file's text as the tool's diff shows it (UTF-16 decoded), or ""
    when it is not there."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except (IOError, OSError):
        return ""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return to_text(data.decode("utf-16", errors="replace"))
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    return to_text(data, errors="replace")


# The largest text a diff entry holds whole as before and after, Ansible's
# own default limit for the diffs it makes (MAX_FILE_SIZE_FOR_DIFF); a
# bigger file's entry has prepared alone.
MAX_DIFF_TEXT = 104448


def diff_entry(host, base, path, text, check_mode):
    """One entry of the diff result, as the builtin modules give it: the
    file's text before and after the run (the file as it is now, with the
    run's diff undone, or in check mode applied), the absolute path with
    the host's name as headers, and the tool's own diff as prepared.  Where
    the diff does not apply to the file (another program changed it
    meanwhile), the entry has no before and after."""
    where = on_host(base, path)
    header = "%s:%s" % (host, where)
    entry = dict(before_header=header, after_header=header, prepared=text)
    now = file_text(where)
    # A file saved with changes twice has a diff for each save, in order.
    saves = [hunks(part) for part in
             re.split(r"(?m)^(?=%s)" % re.escape(GIT_HEADER), text) if part]
    before = after = now
    if check_mode:
        for found in saves:
            after = None if after is None else apply_hunks(after, found)
    else:
        for found in reversed(saves):
            before = None if before is None else apply_hunks(
                before, found, reverse=True)
    if (before is not None and after is not None
            and max(len(before), len(after)) <= MAX_DIFF_TEXT):
        entry.update(before=before, after=after)
    return entry


def success_message(changed_files, check_mode):
    """The msg of a task that succeeded."""
    if not changed_files:
        return "no file changed" if not check_mode else \
            "no file would change"
    return "%s %d file%s: %s" % (
        "would change" if check_mode else "changed", len(changed_files),
        "" if len(changed_files) == 1 else "s", ", ".join(changed_files))


def diagnostics(stderr, stdout, entries, rc, params, binary):
    """The message of a failed run: its diagnostic lines, else the errors of
    its report, else its exit status with what it printed."""
    lines = [line for line in stderr.splitlines() if line.strip()]
    if not lines:
        lines = [at_line(params, e, "error") for e in entries if "error" in e]
    if lines:
        refused = refused_option(stderr, params)
        if refused is not None:
            lines.append("the varnek at %s is older than the module's option "
                         "%s needs" % (binary, refused))
        return "; ".join(lines)
    if rc < 0:
        why = "varnek was killed by signal %d" % -rc
    else:
        why = "varnek ended with exit status %d" % rc
    printed = [line for line in stdout.splitlines() if line.strip()]
    return why + (": " + "; ".join(printed) if printed else " and no message")


def on_host(base, path):
    """A path the tool gave, taken from the run's folder, as an absolute
    path on the host."""
    return os.path.normpath(os.path.join(base, path))


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[("script", "script_file")],
        required_one_of=[("script", "script_file")],
        supports_check_mode=True,
    )
    params = module.params
    script = params["script_file"] if params["script"] is None else "-"
    report_path = os.path.join(module.tmpdir, "report.jsonl")
    vars_path = None
    if params["vars"]:
        vars_path = os.path.join(module.tmpdir, "vars.env")
    args = tool_arguments(params, module.check_mode, module._diff,
                          report_path, script, vars_path)
    if vars_path is not None:
        try:
            write_private(vars_path, vars_text(params["vars"]))
        except ValueError as e:
            fail_before_run(module, to_text(e), [params["binary"]] + args)
    if params["validate"] is not None and "%s" not in params["validate"]:
        fail_before_run(module, "validate must contain %%s, which stands for "
                        "the file to check: %s" % params["validate"],
                        [params["binary"]] + args)
    for glob, command in (params["validate_for"] or {}).items():
        if "%s" not in command:
            fail_before_run(module, "validate_for %s must contain %%s, which "
                            "stands for the file to check: %s"
                            % (glob, command), [params["binary"]] + args)
    attributes = any(params[k] is not None for k in ("mode", "owner", "group"))
    if attributes:
        # The script goes on standard input with MODE and OWNER added.
        args[-1] = "-"
    binary = find_binary(module, params["binary"], [params["binary"]] + args)
    cmd = [binary] + args

    chdir = params["chdir"]
    if chdir is not None and not os.path.isdir(chdir):
        fail_before_run(module, "chdir %s is not a folder" % chdir, cmd)
    base = os.path.abspath(chdir or os.getcwd())
    if params["script_file"] is not None:
        where = os.path.join(base, script)
        if not os.path.exists(where):
            fail_before_run(module, "script_file %s does not exist" % where,
                            cmd)

    # Popen rather than run_command: a varnek that stops before it reads
    # its standard input (an option it does not know) must still report its
    # own message, not a broken pipe; communicate() ignores the pipe.
    data = None
    text = params["script"]
    if text is None and attributes:
        with open(where, "rb") as stream:
            text = to_text(stream.read(), errors="surrogate_or_strict")
    if text is not None:
        try:
            text = with_attributes(text, params)
        except ValueError as e:
            fail_before_run(module, to_text(e), cmd)
        data = to_bytes(text, errors="surrogate_or_strict")
        if not data.endswith(b"\n"):
            data += b"\n"
    env = dict(os.environ)
    env.update(module.run_command_environ_update)
    try:
        process = subprocess.Popen(
            cmd, cwd=chdir, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate(data or b"")
    except OSError as e:
        fail_before_run(module, "varnek binary %s cannot be run: %s"
                        % (binary, to_text(e)), cmd)
    rc = process.returncode
    if vars_path is not None:
        # The values are not left behind, even for the folder's lifetime.
        try:
            os.remove(vars_path)
        except OSError:
            pass
    stdout = to_text(out, errors="replace")
    stderr = to_text(err, errors="replace")
    if attributes and params["script_file"] is not None:
        # The diagnostics name the script file, which the run read through
        # standard input.
        stderr = re.sub(r"(?m)^<stdin>:(?=\d)",
                        lambda m: params["script_file"] + ":", stderr)
    try:
        entries, summary = read_report(report_path)
    except ValueError as e:
        module.fail_json(msg="the run's JSON report cannot be read: %s" % e,
                         changed=rc == 2, changed_files=[], backup_files=[],
                         report=[], values=[], rc=rc, stdout=stdout,
                         stderr=stderr, cmd=cmd)

    summary = summary or {}
    failed = rc not in (0, 2) or summary.get("errors", 0) > 0
    # A strict run that failed wrote none of its saves, whatever its report
    # lines say they would have changed; in check mode, neither would the
    # real run.
    committed = not (params["strict"] and failed)
    changed_files = list(summary.get("changed", [])) if committed else []
    backup_files = [on_host(base, path) for path in summary.get("backups", [])]
    result = dict(
        changed=bool(changed_files) or (rc == 2 and committed),
        changed_files=changed_files,
        backup_files=backup_files,
        report=entries,
        values=[e["values"] for e in entries if "values" in e],
        stdout=stdout,
        stderr=stderr,
        rc=rc,
        cmd=cmd,
    )
    if backup_files:
        # As the builtin modules name it: the first backup the run made.
        result["backup_file"] = backup_files[0]
    if module._diff:
        host = socket.gethostname()
        result["diff"] = [
            diff_entry(host, base, path, text, module.check_mode)
            for path, text in file_diffs(stdout)
        ] if committed else []
    for entry in entries:
        if "warning" in entry:
            module.warn(at_line(params, entry, "warning"))

    if failed:
        module.fail_json(msg=diagnostics(stderr, stdout, entries, rc, params,
                                         binary), **result)
    if not summary:
        # What exits 0 without a summary cannot say what it changed: a
        # program that is not this varnek, or one whose report was cut.
        printed = [line for line in (stdout + stderr).splitlines()
                   if line.strip()]
        module.fail_json(
            msg="%s ended with exit status %d but wrote no summary of its run "
            "(the last line of its --json report), so what it changed is not "
            "known: it is not the varnek this module needs%s"
            % (binary, rc, "; it printed: " + "; ".join(printed)
               if printed else ", and it printed nothing"),
            **result)
    # Said outright: Ansible takes a result with an rc other than 0 and no
    # "failed" for a failure, and 2 is a success here.
    module.exit_json(failed=False,
                     msg=success_message(changed_files, module.check_mode),
                     **result)


if __name__ == "__main__":
    main()
