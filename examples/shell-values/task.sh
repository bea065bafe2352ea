#!/bin/sh
# Values from the shell, with no generated script: each varnek below is one
# command line, its values passed by --define (never spliced into the
# command's text, so a value may hold blanks and every quote character),
# its edits made by -e under --strict (all or nothing: an error, or a
# doubt such as an argument not used, changes no file and stops the
# script here, as set -e says).  Run twice, the second run changes nothing.
set -e
varnek=${VARNEK:-varnek}

# sshd: the port and the root login, set where the settings stand
# commented out; UNTIL Match keeps the edits to the global settings above
# the first Match block, whose overrides stay as they are.
port=2222
"$varnek" --strict --define PORT="$port" \
  -e 'SETLINE Port LINE "Port {{PORT}}" UNTIL Match' \
  -e 'SETLINE PermitRootLogin LINE "PermitRootLogin no" UNTIL Match' \
  sshd_config

# php.ini: a value read back into the shell (the value alone on standard
# output), then raised only when it is the distribution's.
memory=$("$varnek" -e 'PRINTKEY PHP memory_limit' php.ini)
if [ "$memory" = 128M ]; then
  memory=256M
fi
zone='Europe/Madrid'
"$varnek" --strict --define MEMORY="$memory" --define ZONE="$zone" \
  -e 'SETKEY PHP memory_limit {{MEMORY}}' \
  -e 'SETKEY PHP expose_php Off' \
  -e 'SETKEY Date date.timezone {{ZONE}} UNCOMMENT' \
  php.ini

# sudoers: a rule whose command holds quotes and blanks, added once after
# root's.  On a real host add --validate-for 'sudoers*' 'visudo -cf %s'.
user=deploy
rule='/usr/bin/systemctl restart "app@*.service"'
"$varnek" --strict --define USER="$user" --define RULE="$rule" \
  -e 'INSAFTER "root" LINE "{{USER}}	ALL=(root) NOPASSWD: {{RULE}}" ONCE' \
  sudoers
