" Vim compiler file for page sources: `:make %` runs vantleshow --check over
" the file and fills the quickfix list with its findings, each at the line
" and byte column that it names, its ID kept at the end of the message.
if exists("current_compiler")
  finish
endif
let current_compiler = "vantleshow"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

" The page's file is the argument, so that a finding names the file that the
" quickfix list opens. A finding about a whole page has no column.
CompilerSet makeprg=vantleshow\ --check
CompilerSet errorformat=%f:%l:%c:\ %tarning:\ %m,
                       \%f:%l:\ %tarning:\ %m,
                       \%Evantleshow:\ %m,
                       \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
