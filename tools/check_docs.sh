#!/bin/sh
# Checks that the user documentation keeps up with the language:
#
#   tools/check_docs.sh [SOURCE_DIR]
#
# - every keyword and every flag and connector word of cipher/plain_words.txt
#   is named in docs/commands.md and in the man page docs/varnek.1;
# - every command that runs has its heading in docs/commands.md, its item
#   in the man page and a use in an end-to-end case;
# - the man page formats without warnings (when groff is installed) and
#   mandoc's lint finds nothing in it (when mandoc is installed);
# - every example folder is listed in examples/README.md.
set -u
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2
status=0

# The words of one [table] of plain_words.txt, one a line, without the
# comments, the keywords' codes and names, the roles' names and the quotes; the
# report words (which start with a blank) and empty entries left out.
words() {
  sed -n "/^\[$1\]/,/^\$/p" cipher/plain_words.txt |
    sed -e '1d' -e '/^#/d' -e '/^$/d' -e 's/^-*[0-9][0-9]* //' -e 's/ k[A-Za-z0-9]*\( reserved\)*$//' \
      -e 's/^k[A-Za-z0-9]* "/"/' -e 's/^"\(.*\)"$/\1/' -e '/^ /d' -e '/^$/d'
}

for word in $(words stcodi) $(words staux); do
  for doc in docs/commands.md docs/varnek.1; do
    if ! grep -qw -- "$word" "$doc"; then
      echo "check_docs: $doc does not name $word"
      status=1
    fi
  done
done

# Every command that runs (not a reserved keyword) has, under its first
# keyword, its heading "#### KEYWORD ..." in the reference, its item
# ".BR KEYWORD ..." in the man page, and a use of one of its keywords in an
# end-to-end case.
commands=$(sed -n '/^\[stcodi\]/,/^$/p' cipher/plain_words.txt |
  awk '/^-?[0-9]+ / {
         if ($1 != code) { if (code != "" && !reserved) print first "|" alts
                           code = $1; first = $2; alts = $2; reserved = ($4 == "reserved") }
         else alts = alts "|" $2 }
       END { if (code != "" && !reserved) print first "|" alts }')
for entry in $commands; do
  first=${entry%%|*}
  synonyms=${entry#*|}
  if ! grep -q "^#### $first\( \|$\)" docs/commands.md; then
    echo "check_docs: docs/commands.md has no heading #### $first"
    status=1
  fi
  if ! grep -q "^\.BR $first \"" docs/varnek.1; then
    echo "check_docs: docs/varnek.1 has no item .BR $first"
    status=1
  fi
  if ! grep -qiE "^[[:space:]]*($synonyms)([[:space:]]|\$)" tests/e2e/cases/*.case; then
    echo "check_docs: no end-to-end case (tests/e2e/cases) uses $first"
    status=1
  fi
done

if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z docs/varnek.1 2>&1)
  if [ -n "$warnings" ]; then
    echo "check_docs: docs/varnek.1 formats with warnings:"
    echo "$warnings"
    status=1
  fi
else
  echo "check_docs: groff not installed, man page formatting not checked"
fi

# mandoc's lint, at its style level: a .TH date it can read, no input line
# over 80 bytes, no macro misused.
if command -v mandoc >/dev/null 2>&1; then
  lint=$(mandoc -Tlint -W style docs/varnek.1 2>&1)
  if [ -n "$lint" ]; then
    echo "check_docs: mandoc -Tlint finds in docs/varnek.1:"
    echo "$lint"
    status=1
  fi
else
  echo "check_docs: mandoc not installed, man page lint not checked"
fi

for script in examples/*/task.vk examples/*/task.sh; do
  [ -e "$script" ] || continue
  name=$(basename "$(dirname "$script")")
  if ! grep -q "($name/$(basename "$script"))" examples/README.md; then
    echo "check_docs: examples/README.md does not list $name"
    status=1
  fi
done

[ "$status" = 0 ] && echo "check_docs: documentation names every word"
exit $status
