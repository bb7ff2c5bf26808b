# Bash completion for kel: its verbs, the verbs help tells of, and the drive letters of the
# machine for the verbs that take one.
_kel() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local verbs="init mount unmount drives mkdir cd pwd where unpack copy zip add run list shell keep changes tidy demo doctor check shot help"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$verbs --help --version" -- "$current"))
    return
  fi
  case ${COMP_WORDS[1]} in
    help)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "$verbs" -- "$current"))
      ;;
    unmount)
      COMPREPLY=($(compgen -W "$(kel drives 2>/dev/null | cut -c1)" -- "$current"))
      ;;
    mount)
      if [ "$COMP_CWORD" -eq 2 ] || { [ "$COMP_CWORD" -eq 3 ] && [ "${COMP_WORDS[2]}" = --force ]; }; then
        COMPREPLY=($(compgen -W "--force $(echo {A..Z})" -- "$current"))
      else
        COMPREPLY=($(compgen -d -- "$current"))
      fi
      ;;
    init)
      COMPREPLY=($(compgen -d -W "--force --host-programs" -- "$current"))
      ;;
    run)
      COMPREPLY=($(compgen -W "--keep --program" -- "$current"))
      ;;
    cd | mkdir | where | check)
      COMPREPLY=($(compgen -W "$(kel drives 2>/dev/null | cut -c1-2 | sed 's/$/\\/')" -- "$current"))
      ;;
  esac
}
complete -F _kel kel
