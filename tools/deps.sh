#!/bin/sh
# The Debian packages that building, testing and checking VARNEK need, in
# one place, and their installation.  `make demo`, `make test`, `make bench`
# and .ci/run call it; a new dependency goes into its group here.
#
#   tools/deps.sh list GROUP...     the packages of the groups
#   tools/deps.sh missing GROUP...  those of them not installed
#   tools/deps.sh install GROUP...  installs the missing ones: as root with
#                                   apt-get update and apt-get install -y;
#                                   otherwise names them and goes on, so the
#                                   build then says what it lacks
#   tools/deps.sh clang             the newest clang++ that has libFuzzer's
#                                   runtime (clang++-N), or clang++
#   tools/deps.sh windows-pcre2 DIR  builds PCRE2 for Windows (MinGW-w64,
#                                   static) from Debian's own source package
#                                   of the installed libpcre2-dev, into the
#                                   prefix DIR (DIR/include, DIR/lib); the
#                                   source comes with apt-get source through
#                                   a deb-src list of its own (DIR/apt), the
#                                   system's lists left as they are
#
# Groups:
#   build     compile the tool (make demo)
#   test      the test framework and what the tests run (make test)
#   fuzz      clang with libFuzzer and python3 for the seed corpora
#             (make fuzz; make sanitize needs nothing beyond test)
#   package   build, install and check the Debian package
#   format    the clang-format check of the tree
#   bench     the micro-benchmark library and the tools make bench times
#   windows   the MinGW-w64 cross compiler (POSIX threads) that makes
#             varnek.exe, Wine that runs it in the tests, and GoogleTest's
#             source, built for Windows by the tests (make windows,
#             make test-windows)
# Exit status 0, or 2 on a bad use.
set -eu

packages() {
  case $1 in
  # The diff of a save (libdtl) and the JSON report (nlohmann) are
  # header-only libraries of the tool itself; libpcre2-dev gives the
  # regular expressions (REGEX), found through pkg-config.
  build) echo cmake make g++ pkg-config libdtl-dev nlohmann-json3-dev \
    libpcre2-dev ;;
  # patch applies the diffs that the tests take from the tool; ansible-core
  # runs the playbooks of the Ansible module's tests, and with
  # python3-voluptuous its validate-modules check; acl and attr set and
  # show the attributes that a save must keep; strace holds a system call
  # of the real binary so that a test can race a save; mandoc checks the
  # man page; Vim reads the diagnostics as a compiler's, and Vim and nano
  # load the syntax files.
  test) echo libgtest-dev libgmock-dev groff-base patch ansible-core \
    python3-voluptuous acl attr strace mandoc vim nano ;;
  # The distribution's default clang; a newer one already installed is
  # used instead (see `clang` below).
  fuzz) echo clang libclang-rt-dev python3 ;;
  # lintian judges the package as Debian would.
  package) echo dpkg-dev file man-db lintian ;;
  format) echo clang-format git ;;
  bench) echo libbenchmark-dev python3 hyperfine mawk gawk ripgrep crudini \
    time perl sed grep ;;
  # dpkg-dev unpacks Debian's source of pcre2, built for Windows.
  windows) echo g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 \
    googletest cmake make libdtl-dev nlohmann-json3-dev libpcre2-dev \
    dpkg-dev ;;
  *)
    echo "deps.sh: no group $1" >&2
    exit 2
    ;;
  esac
}

# clang++-N (newest N first), then the plain clang++, whichever finds its
# libFuzzer runtime.
newest_clang() {
  for cxx in $(ls /usr/bin/clang++-[0-9]* 2>/dev/null | sort -t- -k2 -n -r) \
    /usr/bin/clang++; do
    [ -x "$cxx" ] || continue
    lib=$("$cxx" -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null) ||
      continue
    if [ -f "$lib" ]; then
      echo "$cxx"
      return 0
    fi
  done
  echo clang++
}

# PCRE2 for the Windows build: Debian has no MinGW build of it, so its own
# source package is built with the cross compiler, once per prefix.
windows_pcre2() {
  prefix=$1
  if [ -f "$prefix/include/pcre2.h" ] && ls "$prefix"/lib/libpcre2-8*.a >/dev/null 2>&1; then
    return 0
  fi
  version=$(dpkg-query -W -f='${source:Version}' libpcre2-dev 2>/dev/null) || {
    echo "deps.sh: libpcre2-dev is not installed: sh tools/deps.sh install build" >&2
    exit 1
  }
  apt=$prefix/apt
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat >"$apt/parts/debian-src.sources" <<EOF2
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF2
  opts="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt/parts
    -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache"
  # shellcheck disable=SC2086
  if ! apt-get -q $opts update >/dev/null ||
    ! (cd "$apt/src" && apt-get -q $opts source --download-only "pcre2=$version" >/dev/null 2>&1); then
    echo "deps.sh: Debian's source of pcre2 $version cannot be had (apt-get source);" \
      "the Windows build needs it" >&2
    exit 1
  fi
  rm -rf "$apt/src/pcre2" "$apt/build"
  dpkg-source -q -x "$apt"/src/pcre2_*.dsc "$apt/src/pcre2" >/dev/null 2>&1
  cmake -S "$apt/src/pcre2" -B "$apt/build" \
    -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF \
    >/dev/null
  cmake --build "$apt/build" -j "$(nproc)" >/dev/null
  cmake --install "$apt/build" >/dev/null
}

list() {
  for group in "$@"; do
    for pkg in $(packages "$group"); do
      # A clang with libFuzzer already at hand stands for the default one.
      if [ "$group" = fuzz ] && [ "$pkg" != python3 ] &&
        [ "$(newest_clang)" != clang++ ]; then
        continue
      fi
      echo "$pkg"
    done
  done | sort -u
}

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = \
    "install ok installed" ]
}

missing() {
  for pkg in $(list "$@"); do
    installed "$pkg" || echo "$pkg"
  done
}

[ $# -ge 1 ] || {
  echo "usage: tools/deps.sh list|missing|install GROUP... | clang" >&2
  exit 2
}
action=$1
shift
if [ "$action" != windows-pcre2 ]; then
  for group in "$@"; do
    packages "$group" >/dev/null
  done
fi
case $action in
list) list "$@" ;;
missing) missing "$@" ;;
clang) newest_clang ;;
windows-pcre2)
  [ $# -eq 1 ] || {
    echo "usage: tools/deps.sh windows-pcre2 DIR" >&2
    exit 2
  }
  windows_pcre2 "$1"
  ;;
install)
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "deps.sh: not a Debian system; these must be installed:" $(list "$@")
    exit 0
  fi
  need=$(missing "$@")
  [ -n "$need" ] || exit 0
  if [ "$(id -u)" != 0 ]; then
    echo "deps.sh: missing packages:" $need >&2
    echo "deps.sh: as root: apt-get install" $need >&2
    exit 0
  fi
  echo "deps.sh: installing" $need
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends $need
  ;;
*)
  echo "deps.sh: no action $action" >&2
  exit 2
  ;;
esac
