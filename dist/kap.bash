# bash completion for kap. The options are read from `kap --help`, so the
# completion knows every option the installed program has.

_kap_options() {
    "$1" --help 2>/dev/null |
        sed -n 's/^ \{1,4\}\(--[a-zA-Z0-9-]*\(=\)\{0,1\}\).*/\1/p' |
        sed 's/^--comN=$/--com1= --com2= --com3= --com4=/'
}

_kap() {
    # The whole word before the cursor: bash splits words at = and : too.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local option value IFS=$'\n'
    COMPREPLY=()
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
        case $option in
            --com[1-4])
                if [[ $value == file:* ]]; then
                    COMPREPLY=($(compgen -f -P "$option=file:" -- "${value#file:}"))
                else
                    COMPREPLY=($(compgen -P "$option=" -W "$(printf '%s\n' modem demo file: \
                        tcp:// rfc2217:// ws:// wss:// /dev/tty[SUA]*)" -- "$value"))
                fi
                ;;
            --adapter)
                COMPREPLY=($(compgen -P "$option=" -W $'vga\ncga\nmono' -- "$value"))
                ;;
            --format)
                COMPREPLY=($(compgen -P "$option=" -W $'png\ngif\nhtml\ntxt\nans' -- "$value"))
                ;;
            *)
                COMPREPLY=($(compgen -f -P "$option=" -- "$value"))
                ;;
        esac
        compopt -o nospace 2>/dev/null
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kap_options "${COMP_WORDS[0]}" | tr ' ' '\n')" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    elif [[ " $COMP_LINE " == *" --render="* || " $COMP_LINE " == *" --view "* ||
            " $COMP_LINE " == *" --explain "* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))  # pages to render, view or explain
    else
        COMPREPLY=($(compgen -W $'1\n2\n3\n4' -- "$cur"))
    fi
    # bash replaces only what follows the last word break in the word.
    local breaks=${COMP_WORDBREAKS//[^=:]/}
    if [[ -n $breaks ]]; then
        local tail=${cur##*[$breaks]}
        local prefix=${cur:0:${#cur}-${#tail}}
        COMPREPLY=("${COMPREPLY[@]#"$prefix"}")
    fi
}

complete -F _kap kap
