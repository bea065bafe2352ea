# bash completion for varnek                                 -*- shell-script -*-
#
# The script is the first word that is not an option: *.vk files and
# folders are offered first, any file when none of them matches.  Options
# may stand before and after it; -l and -a take their log file glued to the
# letter (-lrun.log), so the file name is completed behind the option, and
# --json takes the next word as its file, --lock-timeout a number of
# seconds (nothing to complete), --validate a command (its program's name
# is completed; the user quotes the rest, with %s), --define NAME=VALUE
# (nothing to complete; nor after -e and --command, a command),
# --define-file a file, --define-env the name of an environment variable,
# --validate-for a glob (nothing to complete) and a command.  After -e
# every word is a FILE to edit: any file is offered.
#
# Results are read with mapfile, never by word splitting, so that "-?" and
# file names holding blanks or wildcard characters come through unchanged.

_varnek() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local opt path f i
  local -a found
  local opts='-h -? -l -a -d -o -n --help --version --dry-run --diff --detailed-exitcode --json --no-sync --syntax-check --strict --lock-timeout --backup --validate --validate-for --define --define-file --define-env -e --command --'
  COMPREPLY=()

  if [[ $prev == --lock-timeout ]]; then
    return 0
  fi
  if [[ $prev == --validate ]]; then
    mapfile -t COMPREPLY < <(compgen -c -- "$cur")
    return 0
  fi
  if [[ $prev == --define || $prev == -e || $prev == --command ]]; then
    return 0
  fi
  if [[ $prev == --define-env ]]; then
    mapfile -t COMPREPLY < <(compgen -e -- "$cur")
    return 0
  fi
  if [[ $prev == --json || $prev == --define-file ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi

  case $cur in
    -l* | -a* | -L* | -A*)
      # A log option: complete the file name glued to it.
      opt=${cur:0:2}
      path=${cur:2}
      compopt -o filenames 2>/dev/null
      mapfile -t found < <(compgen -f -- "$path")
      for f in "${found[@]}"; do
        if [[ -d $f ]]; then
          COMPREPLY+=("$opt$f/")
        else
          COMPREPLY+=("$opt$f")
        fi
      done
      # A folder name is not ended by a blank: the user goes on typing.
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
      fi
      return 0
      ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
      # -l and -a want their file name right behind them.
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == -[la] ]]; then
        compopt -o nospace 2>/dev/null
      fi
      return 0
      ;;
  esac

  if [[ $prev == --validate-for ]]; then
    return 0
  fi
  if ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[COMP_CWORD-2]} == --validate-for ]]; then
    mapfile -t COMPREPLY < <(compgen -c -- "$cur")
    return 0
  fi

  # Is there a script already, before the word being completed?  A
  # one-line run (-e) has none: every word is a FILE.
  local script= oneline=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) ;;
      -e | --command) oneline=1; ((i++)) ;;
      -e?* | --command=*) oneline=1 ;;
      --validate-for) ((i += 2)) ;;
      --json | --lock-timeout | --validate | --define | --define-file | --define-env) ((i++)) ;;
      /*/*) script=${COMP_WORDS[i]} ;;
      -?* | /*) ;;
      *) script=${COMP_WORDS[i]} ;;
    esac
  done

  if [[ -n $oneline ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  if [[ -z $script ]]; then
    # The script: *.vk files (any case) and folders, else any file.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[vV][kK]' -- "$cur"; compgen -d -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi

  # After the script only options mean anything.
  mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  return 0
} &&
  complete -F _varnek varnek
