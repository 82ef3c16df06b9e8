# bash completion for vantlepack                           -*- shell-script -*-
#
# vantlepack takes one page source; its records go beside it.

_vantlepack()
{
    local cur prev words cword
    _init_completion || return
    ((cword == 1)) || return
    _filedir
} && complete -F _vantlepack vantlepack

# ex: filetype=sh
