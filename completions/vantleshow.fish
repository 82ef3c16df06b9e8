# fish completion for vantleshow: its options, the IDs of its checks, and for
# -p the page names of the file already on the line (from --list
# --format=json; a name that reads as a number or a range, or holds a comma,
# is offered after `=`).

function __vantleshow_pages
    set -l file
    for word in (commandline -opc)[2..-1]
        if not string match -q -- '-*' $word; and test -f $word
            set file $word
        end
    end
    test -n "$file"; or return
    set -l token (commandline -ct)
    set -l before (string match -r -- '^(?!=).*,' $token)
    for line in (vantleshow --list --format=json -- $file 2>/dev/null)
        string match -q -- '*"name_hex":*' $line; and continue
        set -l name (string match -r -- '"name":"((?:[^"\\\\]|\\\\["\\\\/])*)"' $line)[2]
        test -n "$name"; or continue
        set name (string replace -ra -- '\\\\(["\\\\/])' '$1' $name)
        if string match -qr -- '^[0-9-]+$' $name; or string match -q -- '*,*' $name
            set name "=$name"
        end
        echo $before$name
    end
end

function __vantleshow_checks
    vantleshow --list-checks 2>/dev/null | string replace -r -- '\s+' \t
end

complete -c vantleshow -s c -l check -d 'Report what a page source loses, or a record file\'s damage'
complete -c vantleshow -s s -l source -d 'Print each page as a page source'
complete -c vantleshow -s l -l list -d 'Print one line for each page'
complete -c vantleshow -l html -d 'Print a contact sheet as an HTML document'
complete -c vantleshow -l list-checks -d 'Print the kinds of finding that --check reports'
complete -c vantleshow -l fix -d 'Write the source with the fixes that keep its meaning'
complete -c vantleshow -l in-place -d 'With --fix, rewrite the file itself'
complete -c vantleshow -l ignore -x -a '(__vantleshow_checks)' -d 'Do not report these kinds of finding'
complete -c vantleshow -l format -x -a 'text json sarif' -d 'Format of the findings or of the list'
complete -c vantleshow -l stdin-filename -r -F -d 'Name that findings of standard input carry'
complete -c vantleshow -s p -l page -x -a '(__vantleshow_pages)' -d 'Show only the pages named'
complete -c vantleshow -s r -l records -d 'Read every file as a page record file'
complete -c vantleshow -s t -l text -d 'Read every file as a page source'
complete -c vantleshow -l color -f -a 'always never auto' -d 'Highlight unprintable cells'
complete -c vantleshow -l columns -x -d 'Pictures side by side'
complete -c vantleshow -l no-pager -d 'Never page a terminal\'s output'
complete -c vantleshow -s h -l help -d 'Display the help and exit'
complete -c vantleshow -s V -l version -d 'Output version information and exit'
