#!/usr/bin/env bash
# tools/make_font as a user runs it: --help prints the usage and makes
# nothing; a missing font, a file that is no font and a bad size each say
# so and fail, making nothing; a DejaVu font (fonts-dejavu-core) becomes a
# glyph font file whose characters hold Latin-1 letters and the euro sign,
# beside its image; --ascii makes the production's interface and title
# fonts again, byte for byte.
# Usage: make_font.sh BRINDEL (make_font lies in tools/ beside it)
set -euo pipefail
make_font="$(cd "$(dirname "$1")" && pwd)/tools/make_font"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
echo "not a font" >"$work/in/text.ttf"
cd "$work/out"

fail() {
  echo "FAILED: $*"
  exit 1
}

# expect_refusal EXPECTED_TEXT ARGS...: fails with a message on stderr that
# holds the text, and writes no file.
expect_refusal() {
  local expected="$1"; shift
  local status=0
  "$make_font" "$@" >out.txt 2>err.txt || status=$?
  [ "$status" -ne 0 ] || fail "make_font $* succeeded"
  grep -qF -- "$expected" err.txt || fail "make_font $*: stderr lacks \"$expected\": $(cat err.txt)"
  rm -f out.txt err.txt
  [ -z "$(ls -A)" ] || fail "make_font $* wrote $(ls -A)"
}

"$make_font" --help >out.txt 2>err.txt || fail "--help failed"
grep -q '^Usage: make_font \[--ascii\] FILE SIZE' out.txt || fail "--help printed $(cat out.txt)"
[ ! -s err.txt ] || fail "--help wrote to stderr: $(cat err.txt)"
rm -f out.txt err.txt
[ -z "$(ls -A)" ] || fail "--help wrote $(ls -A)"

expect_refusal "Usage: make_font [--ascii] FILE SIZE"
expect_refusal "cannot read font file missing.ttf: No such file or directory" missing.ttf 12
expect_refusal "Cannot read font ../in/text.ttf: " ../in/text.ttf 12
expect_refusal "size 0 is not a whole number from 1 to 256" "$font" 0
expect_refusal "size big is not a whole number from 1 to 256" "$font" big

"$make_font" "$font" 20 . sans >out.txt || fail "making the font failed"
[ -s sans_font.png ] || fail "no image written"
[ -s sans.font ] || fail "no font file written"
# é as its byte, the euro sign as a character reference.
grep -q $'\xe9' sans.font || fail "no e acute in $(cat sans.font)"
grep -qF '&#8364;' sans.font || fail "no euro sign in $(cat sans.font)"
grep -qF 'image="sans_font"' sans.font || fail "the font names another image: $(cat sans.font)"
rm -f ./*
data="$(cd "$(dirname "$0")/../.." && pwd)/data"
"$make_font" --ascii "$font" 12 . default >/dev/null || fail "making the interface font failed"
"$make_font" --ascii "$font" 48 . title >/dev/null || fail "making the title font failed"
for file in default.font default_font.png title.font title_font.png; do
  cmp -s "$file" "$data/$file" || fail "$file differs from data/$file"
done
echo "make_font passed"
