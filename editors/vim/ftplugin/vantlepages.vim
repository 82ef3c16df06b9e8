" Page sources: `:make %` checks the file with vantleshow (see
" compiler/vantleshow.vim); a tab is one cell holding 0x09 rather than
" blanks, so the Tab key inserts blanks; the 40th column, the first that a
" row drops, is marked.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

compiler vantleshow
setlocal expandtab colorcolumn=40
let b:undo_ftplugin = "setlocal expandtab< colorcolumn< makeprg< errorformat<"
