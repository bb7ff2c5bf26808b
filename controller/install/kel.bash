# Bash completion for kel: its verbs, the verbs help tells of, each verb's switches, and the
# drive letters of the machine for the verbs that take one.
_kel() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local verbs="init mount unmount drives mkdir cd pwd where unpack copy zip add run list shell keep changes tidy demo doctor check shot help"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$verbs --help --version" -- "$current"))
    return
  fi
  # Switches stand anywhere among the operands; each verb's are offered once a word starts with -.
  local switches=""
  case ${COMP_WORDS[1]} in
    init) switches="--force --host-programs" ;;
    mount) switches="--force" ;;
    unpack) switches="--list" ;;
    add) switches="--new" ;;
    run) switches="--keep --program" ;;
    tidy) switches="--all" ;;
    demo) switches="--keep" ;;
    doctor) switches="--clean --repair" ;;
    check) switches="--json --fresh --dat --shots --after" ;;
    shot) switches="--after" ;;
  esac
  case ${COMP_WORDS[1]} in
    unpack | copy | zip | add | run) switches="$switches --no-wait" ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$switches --help" -- "$current"))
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
        COMPREPLY=($(compgen -W "$(echo {A..Z})" -- "$current"))
      else
        COMPREPLY=($(compgen -d -- "$current"))
      fi
      ;;
    init)
      COMPREPLY=($(compgen -d -- "$current"))
      ;;
    cd | mkdir | where | check)
      COMPREPLY=($(compgen -W "$(kel drives 2>/dev/null | cut -c1-2 | sed 's/$/\\/')" -- "$current"))
      ;;
  esac
}
complete -F _kel kel
