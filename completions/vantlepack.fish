# fish completion for vantlepack: one page source, whose records go beside it.
complete -c vantlepack -F
