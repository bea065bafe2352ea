#!/bin/sh
# Checks the Debian package end to end:
#
#   tools/check_package.sh [BUILD_DIR]        (default: build)
#
# builds the tool and its .deb in BUILD_DIR (`cpack -G DEB`), checks that the
# package holds the binary, the man page and the bash completion, that
# lintian at its most pedantic finds nothing in it (debian/lintian-overrides
# holds the tags that are wrong for it, each with its reason), and then,
# as root only, installs it with dpkg -i, runs the installed examples with
# the installed /usr/bin/varnek, finds the man page with `man -w varnek`,
# and removes the package again.  Without root the install steps are
# skipped (with a message) and the check passes on the package contents.
# A varnek package that is already installed is left alone: the check stops
# unless VARNEK_PACKAGE_REPLACE=1 allows it to replace and then remove it.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

fail() {
  echo "check_package: $*" >&2
  exit 1
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j 4
rm -f "$build"/varnek_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/varnek_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no varnek_*.deb in $build"
echo "check_package: built $deb"

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/varnek ./usr/share/man/man1/varnek.1.gz \
  ./usr/share/bash-completion/completions/varnek \
  ./usr/share/doc/varnek/commands.md \
  ./usr/share/doc/varnek/copyright ./usr/share/doc/varnek/changelog.gz \
  ./usr/share/lintian/overrides/varnek \
  ./usr/share/vim/vimfiles/syntax/varnek.vim \
  ./usr/share/vim/vimfiles/ftdetect/varnek.vim \
  ./usr/share/nano/varnek.nanorc \
  ./usr/share/varnek/vscode/package.json \
  ./usr/share/varnek/vscode/language-configuration.json \
  ./usr/share/varnek/vscode/syntaxes/varnek.tmLanguage.json \
  ./usr/share/ansible/plugins/modules/varnek.py; do
  echo "$contents" | grep -q " $f\$" || fail "$deb lacks $f"
done
version=$(sed -n 's/^project(varnek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/varnek/changelog.gz |
  gzip -dc | head -n 1 | grep -q "^varnek ($version) " ||
  fail "debian/changelog does not begin with version $version"

# Every tag lintian gives, of any kind and level, fails the check: a tag
# that is wrong for this package goes into debian/lintian-overrides, with
# its reason.
command -v lintian >/dev/null 2>&1 ||
  fail "lintian is not installed (tools/deps.sh install package)"
status=0
found=$(lintian -EvIL +pedantic --tag-display-limit 0 "$deb" 2>&1) || status=$?
# 0: no tag at its failing level, 1: some; anything else is lintian's own
# failure.
[ "$status" -le 1 ] || fail "lintian could not check $deb: $found"
tags=$(echo "$found" | grep -E '^[A-Z]: ' || true)
[ -z "$tags" ] || fail "lintian finds in $deb:
$tags"
echo "check_package: lintian -EvIL +pedantic finds nothing"
[ "$(dpkg-deb -f "$deb" Package)" = varnek ] || fail "package name is not varnek"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/varnek/copyright |
  grep -q '^License: Expat$' || fail "the package's copyright file names no licence"

if [ "$(id -u)" != 0 ]; then
  echo "check_package: not root: contents checked, install test skipped"
  exit 0
fi

if dpkg -s varnek >/dev/null 2>&1 && [ "${VARNEK_PACKAGE_REPLACE:-0}" != 1 ]; then
  fail "a varnek package is installed already; set VARNEK_PACKAGE_REPLACE=1 to replace and remove it"
fi

installed=0
remove() {
  if [ "$installed" = 1 ]; then
    dpkg -r varnek >/dev/null || echo "check_package: dpkg -r varnek failed" >&2
  fi
}
trap remove EXIT

dpkg -i "$deb"
installed=1

got=$(/usr/bin/varnek --version)
[ "$got" = "varnek $version" ] || fail "installed varnek --version says '$got'"

docs=/usr/share/doc/varnek/examples
ran=0
for script in "$docs"/*/task.vk; do
  [ -f "$script" ] || continue
  sh "$docs/check.sh" /usr/bin/varnek "$(dirname "$script")"
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || fail "no example installed in $docs"

# The installed Ansible example, with the installed module and tool: its
# install play finds the package in place, its two demonstration hosts get
# the files of expected/.  The module runs with its default strict: true,
# which a varnek without --strict refuses (as tests/ansible skips then).
if ! /usr/bin/varnek --help | grep -q -- '--strict'; then
  echo "check_package: /usr/bin/varnek --help does not list --strict, which" \
    "the module's default needs: Ansible example skipped"
elif command -v ansible-playbook >/dev/null 2>&1; then
  demo=$(mktemp -d "${TMPDIR:-/tmp}/varnek-ansible.XXXXXX")
  deb_path=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
  if ! (cd "$docs/ansible" && ANSIBLE_LOCAL_TEMP="$demo/tmp" \
    ansible-playbook site.yml -e "varnek_deb=$deb_path" \
      -e "demo_root=$demo/hosts" >"$demo/output" 2>&1); then
    cat "$demo/output"
    fail "the installed Ansible example failed"
  fi
  for host in demo-a demo-b; do
    diff -r "$docs/ansible/expected" "$demo/hosts/$host" ||
      fail "the Ansible example left $host unlike expected/"
  done
  rm -rf "$demo"
  echo "check_package: the Ansible example ran with the installed module"
else
  echo "check_package: ansible-playbook not installed, Ansible example skipped"
fi

page=$(man -w varnek) || fail "man -w varnek finds no page"
case $page in
  /usr/share/man/man1/varnek.1*) echo "check_package: man page $page" ;;
  *) fail "man -w varnek gives $page" ;;
esac
bash -n /usr/share/bash-completion/completions/varnek ||
  fail "the installed bash completion does not parse"
# The installed Vim files are found where Vim looks: a *.vk file is a
# script, its keyword a keyword.
if command -v vim >/dev/null 2>&1; then
  seen=$(mktemp -d "${TMPDIR:-/tmp}/varnek-vim.XXXXXX")
  printf 'LOAD a.ini\n' >"$seen/fix.vk"
  vim -es -u NONE -i NONE -N -c 'filetype on' -c 'syntax on' \
    -c "edit $seen/fix.vk" \
    -c "call writefile([&filetype, synIDattr(synID(1, 1, 1), 'name')], '$seen/out')" \
    -c 'qa!' </dev/null
  [ "$(cat "$seen/out")" = "varnek
varnekFile" ] || fail "the installed Vim files do not highlight fix.vk: $(cat "$seen/out")"
  rm -rf "$seen"
  echo "check_package: Vim highlights the scripts with the installed files"
fi

dpkg -r varnek
installed=0
[ ! -e /usr/bin/varnek ] || fail "/usr/bin/varnek is still there after dpkg -r"
echo "check_package: installed, ran $ran example(s), removed: all good"
