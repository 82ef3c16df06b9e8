# bash completion for vantleshow                           -*- shell-script -*-
#
# Options come from vantleshow --help, finding IDs from --list-checks, and
# the page names of `-p` from the pages of the file already on the line, as
# `vantleshow --list --format=json` tells them.

# Prints the page names of FILE, one a line, as `-p` takes them: a name that
# would be read as a number or a range, or that holds a comma, after `=`.
_vantleshow_page_names()
{
    local line rest name c i
    while IFS= read -r line; do
        # A name that is not valid text cannot be typed as the file holds it.
        [[ $line == *'"name_hex":'* ]] && continue
        rest=${line#*'"name":"'}
        [[ $rest == "$line" ]] && continue
        # The name is a JSON string: a quote or a backslash escaped in it is
        # taken as itself; a name with another escape (a control byte, or a
        # byte that is not text) cannot be typed, and is left out.
        name=
        for ((i = 0; i < ${#rest}; i++)); do
            c=${rest:i:1}
            if [[ $c == '"' ]]; then
                break
            elif [[ $c == '\' ]]; then
                c=${rest:i+1:1}
                [[ $c == '"' || $c == '\' || $c == / ]] || continue 2
                ((i++))
            fi
            name+=$c
        done
        [[ -n $name ]] || continue
        if [[ $name =~ ^[0-9-]+$ || $name == *,* ]]; then
            name="=$name"
        fi
        printf '%s\n' "$name"
    done < <(vantleshow --list --format=json -- "$1" 2>/dev/null)
}

_vantleshow()
{
    local cur prev words cword split
    _init_completion -s -n = || return

    case $prev in
        -p | --page)
            local file i
            for ((i = 1; i < ${#words[@]}; i++)); do
                ((i == cword)) && continue
                case ${words[i]} in
                    -p | --page | --columns | --format | --ignore | --stdin-filename)
                        ((i++)) ;;
                    -?*) ;;
                    *) [[ -f ${words[i]} ]] && file=${words[i]} ;;
                esac
            done
            [[ -n $file ]] || return
            # Complete the term after the last comma; the terms before it stay.
            local before= term=$cur
            if [[ $cur != =* && $cur == *,* ]]; then
                before=${cur%,*},
                term=${cur##*,}
            fi
            local names
            mapfile -t names < <(_vantleshow_page_names "$file")
            local -a matches=()
            local n
            for n in "${names[@]}"; do
                [[ $n == "$term"* ]] && matches+=("$before$n")
            done
            COMPREPLY=("${matches[@]}")
            return
            ;;
        --columns)
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'text json sarif' -- "$cur"))
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W 'always never auto' -- "$cur"))
            return
            ;;
        --ignore)
            local ids
            ids=$(vantleshow --list-checks 2>/dev/null | while read -r id rest; do printf '%s ' "$id"; done)
            COMPREPLY=($(compgen -W "$ids" -- "${cur##*,}"))
            [[ $cur == *,* ]] && COMPREPLY=("${COMPREPLY[@]/#/${cur%,*},}")
            return
            ;;
        --stdin-filename)
            _filedir
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help vantleshow)' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} && complete -F _vantleshow vantleshow

# ex: filetype=sh
