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
# each option or positional as a tagged paragraph, and the rest as paragraphs.
page() {
  awk '
    # roff: a backslash is \e, a line may not begin with . or '"'"', a dash in an option is \-.
    function esc(t) { gsub(/\\/, "\\e", t); gsub(/-/, "\\-", t); if (t ~ /^[.\047]/) t = "\\&" t; return t }
    function flush() { if (name != "") { print ".TP"; print "\\fB" esc(name) "\\fR"; print esc(desc); name = ""; desc = "" } }
    /^Usage: / { flush(); sub(/^Usage: /, ""); print ".PP"; print "\\fB" esc($0) "\\fR"; next }
    /^[A-Z][A-Za-z ]*:$/ { flush(); sub(/:$/, ""); print ".PP"; print "\\fI" esc($0) "\\fR"; next }
    /^                              *[^ ]/ && name != "" { sub(/^ +/, ""); desc = desc (desc == "" ? "" : " ") $0; next }
    /^  [^ ]/ {
      # The names fill a column of 30 characters and the description starts after it; a longer
      # name has its description on the next line.
      flush()
      if (length($0) > 30 && substr($0, 30, 1) == " " && substr($0, 31, 1) != " ") {
        name = substr($0, 3, 27); sub(/ +$/, "", name); desc = substr($0, 31)
      } else {
        name = substr($0, 3); desc = ""
      }
      next
    }
    /^$/ { flush(); next }
    { flush(); print ".PP"; print esc($0) }
    END { flush() }
  '
}

# The closing parts of the program's --help ("Examples:" on) as sections of their own: each
# example a line of its own, each variable a tagged paragraph, the rest as paragraphs.
closing() {
  awk '
    function esc(t) { gsub(/\\/, "\\e", t); gsub(/-/, "\\-", t); if (t ~ /^[.\047]/) t = "\\&" t; return t }
    function flush() { if (name != "") { print ".TP"; print "\\fB" esc(name) "\\fR"; print esc(desc); name = ""; desc = "" } }
    /^[A-Z][A-Za-z ]*:$/ { flush(); sub(/:$/, ""); section = $0; print ".SH " toupper($0); next }
    /^$/ { flush(); next }
    section == "Examples" { sub(/^ +/, ""); print ".PP"; print "\\fB" esc($0) "\\fR"; next }
    section == "Environment" && /^  [^ ]/ {
      flush(); sub(/^ +/, ""); name = $1; sub(/^[^ ]+ +/, ""); desc = $0; next
    }
    section == "Environment" { sub(/^ +/, ""); desc = desc " " $0; next }
    { sub(/^ +/, ""); print ".PP"; print esc($0) }
    END { flush() }
  '
}

version=$("$tool" --version)
{
  echo ".TH ZELSOUND 1 \"\" \"$version\" \"User Commands\""
  echo ".SH NAME"
  echo "zelsound \\- inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ' resources, Sun/NeXT audio)"
  echo ".SH SYNOPSIS"
  for c in "${commands[@]}"; do
    "$tool" "$c" --help | sed -n 's/^Usage: //p' | escape | sed -e 's/^/.br\n\\fB/' -e 's/$/\\fR/'
  done
  echo ".SH DESCRIPTION"
  "$tool" --help | sed '/^Examples:$/,$d' | page
  for c in "${commands[@]}"; do
    echo ".SH \"zelsound $c\""
    "$tool" "$c" --help | page
  done
  "$tool" --help | sed -n '/^Examples:$/,$p' | closing
} >"$out.part"
mv "$out.part" "$out"
