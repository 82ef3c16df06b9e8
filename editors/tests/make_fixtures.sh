#!/usr/bin/env bash
# Writes into DIR page sources and record files that, between them, give
# every kind of finding of `vantleshow --check`:  make_fixtures.sh DIR
set -euo pipefail
mkdir -p "$1"
cd "$1"
long=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz
row40=1234567890123456789012345678901234567890

# Rows: past the 39th column, a line over 41 bytes, text after a stop, a
# tab, bytes with bit 7 set (text and not), a 25th row.
{
  printf 'MENU Main menu\n'
  printf '  %s\n' "$long"
  printf 'AB\rCD\n'
  printf 'AB\0CD\n'
  printf '\tindented\n'
  printf 'Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d\n'
  printf '%s\r\n' "$row40"
  for i in $(seq 1 20); do printf 'row %s\n' "$i"; done
  printf '`\n'
} >rows.txt

# Names: a long one, an empty one kept over a separator, a byte order mark,
# a name with bit 7, a tab before the comment, a NUL and a CR in the name.
{
  printf '\xef\xbb\xbfFIRST\n  x\n`\n'
  printf '%s\n  y\n`\n' "$long"
  printf ' \n`\n  z\n`\n'
  printf 'N\xc3\x84ME\n  w\n`\n'
  printf 'NEWS\tLocal news\n  Today\n`\n'
  printf 'X\0Y\n  v\n`\n'
  printf 'W\rZ\n  u\n`\n'
} >names.txt

# Separators: a long one between pages and one inside a page it does not end.
{
  printf 'ONE\n  a\n`%s\n  b\n`\n' "$long"
  printf ' \n`%s\n  c\n`\n' "$long"
  printf 'TWO\n%s`rest\n' "${row40}4"
} >separators.txt

# Lines that end in a carriage return alone.
printf 'MENU\r  1 News\r`\rNEWS\r  x\r' >cr-lines.txt

# Record files: a sound record, then damage of each kind that leaves the
# frame sound, then a broken frame; and each other broken frame.
{
  printf '\x05\x00\xd0\xb1\xff'                   # P1
  printf '\x07\x00\xc1\x41\xff\x42\xff'           # an end byte in the body
  printf '\x0c\x00\xc1\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xff' # more than 936 cells
  printf '\x06\x00\xc1\x41\x42\x43'               # no end byte: the frame is broken
} >damaged.bin
printf '\x05\x00\xd0\xb1\xff\x02\x00' >too-short.bin
printf '\x05\x00\xd0\xb1\xff\xe8\x03\x00' >too-long.bin
printf '\x05\x00\xd0\xb1\xff\x20\x00\xc1' >cut-short.bin

# A byte with bit 7 set that is no part of a UTF-8 sequence.
printf 'Q\n  caf\xe9\n' >latin1.txt
