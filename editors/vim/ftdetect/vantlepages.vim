" A page source names its filetype in a modeline, which it can hold on a
" separator line, one that the converter ignores:
"
"   ` vim: set filetype=vantlepages:
"
" The modeline is read here as text, among the first and the last five lines
" as Vim reads modelines, so that the type is known even where modelines are
" off (as Debian's Vim has them), and nothing of it is run. The type that
" the file names wins over one guessed from its name (a .txt file's text).
function! s:vantlepages_detect() abort
  let l:last = line('$')
  let l:lines = getline(1, min([5, l:last]))
  if l:last > 5
    let l:lines += getline(max([6, l:last - 4]), l:last)
  endif
  for l:text in l:lines
    if l:text =~# '\%(^\|\s\)\%(vim\|vi\|ex\):.*\<\%(ft\|filetype\)=vantlepages\>'
      set filetype=vantlepages
      return
    endif
  endfor
endfunction

autocmd BufNewFile,BufRead * call s:vantlepages_detect()
