# bash completion for varnek                                 -*- shell-script -*-
#
# The first argument is the script: *.vk files and folders are offered
# first, any file when none of them matches.  After it come the options;
# -l and -a take their log file glued to the letter (-lrun.log), so the file
# name is completed behind the option.
#
# Results are read with mapfile, never by word splitting, so that "-?" and
# file names holding blanks or wildcard characters come through unchanged.

_varnek() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local opt path f
  local -a found
  COMPREPLY=()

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
      mapfile -t COMPREPLY < <(compgen -W '-h -? -l -a -d -o --help --version' -- "$cur")
      # -l and -a want their file name right behind them.
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == -[la] ]]; then
        compopt -o nospace 2>/dev/null
      fi
      return 0
      ;;
  esac

  if [[ $COMP_CWORD -eq 1 ]]; then
    # The script: *.vk files (any case) and folders, else any file.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[vV][kK]' -- "$cur"; compgen -d -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi

  # After the script only options mean anything.
  mapfile -t COMPREPLY < <(compgen -W '-d -o -l -a -h --help --version' -- "$cur")
  return 0
} &&
  complete -F _varnek varnek
