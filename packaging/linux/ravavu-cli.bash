# bash completion for ravavu-cli
_ravavu_cli() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "list identify log mass-storage --help --version" -- "$cur")
        return
    fi
    command=${COMP_WORDS[1]}
    case $prev in
        --device)
            # The paths and serial numbers that `list` shows; it opens nothing.
            mapfile -t COMPREPLY < <(compgen -W "$(ravavu-cli list 2>/dev/null | tr '\t' '\n')" -- "$cur")
            return ;;
        --timeout)
            return ;;
    esac
    local options="--json --help"
    case $command in
        identify|mass-storage) options+=" --device --timeout" ;;
        log) options+=" --device --timeout --timestamps" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _ravavu_cli ravavu-cli
