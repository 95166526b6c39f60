#!/usr/bin/env bash
# Writes the zelsound(1) manual page from the tool's own --help texts, so the page says what
# the program says and cannot drift from it.
#
#   manpage.sh TOOL OUT
set -euo pipefail
tool=$1 out=$2
commands=(classes info convert plot)

# roff: a backslash is \e, a line may not begin with . or ', a dash in an option is \-.
escape() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'; }

# One --help text as man sections: "Usage:" as the synopsis, each "Heading:" as a subsection,
# each option or positional as a tagged paragraph (CLI11 puts a long name's description on the
# next line, indented), and the rest as paragraphs.
page() {
  awk '
    function flush() { if (name != "") { print ".TP"; print "\\fB" name "\\fR"; print desc; name = ""; desc = "" } }
    /^Usage: / { flush(); sub(/^Usage: /, ""); print ".PP"; print "\\fB" $0 "\\fR"; next }
    /^[A-Z][A-Za-z ]*:$/ { flush(); sub(/:$/, ""); print ".PP"; print "\\fI" $0 "\\fR"; next }
    /^                              *[^ ]/ && name != "" { sub(/^ +/, ""); desc = desc (desc == "" ? "" : " ") $0; next }
    /^  [^ ]/ {
      flush(); line = substr($0, 3)
      if (match(line, /  +/)) { name = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
      else { name = line; desc = "" }
      next
    }
    /^$/ { flush(); next }
    { flush(); print ".PP"; print }
    END { flush() }
  '
}

version=$("$tool" --version)
{
  echo ".TH ZELSOUND 1 \"\" \"$version\" \"User Commands\""
  echo ".SH NAME"
  echo "zelsound \\- inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ' resources)"
  echo ".SH SYNOPSIS"
  for c in "${commands[@]}"; do
    "$tool" "$c" --help | sed -n 's/^Usage: //p' | escape | sed -e 's/^/.br\n\\fB/' -e 's/$/\\fR/'
  done
  echo ".SH DESCRIPTION"
  "$tool" --help | escape | page
  for c in "${commands[@]}"; do
    echo ".SH \"zelsound $c\""
    "$tool" "$c" --help | escape | page
  done
} >"$out.part"
mv "$out.part" "$out"
