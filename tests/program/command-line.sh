#!/usr/bin/env bash
# The command line of the real program, without a display: --help and
# --version print and end with 0, anything else is refused with 2, and none
# of them makes a folder (no per-user folder, nothing in the current one).
#
#   command-line.sh FENWIX
set -uo pipefail
fenwix=$(realpath "${1:?path of fenwix}")
work=$(mktemp -d "${TMPDIR:-/tmp}/fenwix-command-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/start"
failed=0
fail() {
  echo "command-line: $*" >&2
  failed=1
}

# Runs fenwix with ARGS where no display and no writable program folder can
# help it; sets out, err and code.
run() {
  out=$(cd "$work/start" && env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$fenwix" "$@" 2>"$work/err")
  code=$?
  err=$(cat "$work/err")
}

run --help
[ "$code" = 0 ] || fail "--help ended with $code: $err"
grep -q '^Usage: fenwix \[OPTION\]' <<<"$out" || fail "--help printed: $out"
grep -q -- '--version' <<<"$out" || fail "--help does not name --version"

run -v
[ "$code" = 0 ] || fail "-v ended with $code: $err"
grep -qE '^fenwix [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' <<<"$out" || fail "-v printed no program version: $out"
for library in Qt OpenSSL libzip libjpeg; do
  grep -q "^$library" <<<"$out" || fail "-v does not name $library: $out"
done

for refused in --bogus -x stray "--help --frobnicate" "-platform"; do
  # shellcheck disable=SC2086
  run $refused
  [ "$code" = 2 ] || fail "'$refused' ended with $code"
  grep -q "Try 'fenwix --help'" <<<"$err" || fail "'$refused' said: $err"
  [ -z "$out" ] || fail "'$refused' printed on standard output: $out"
done

left=$(cd "$work" && find home start -mindepth 1)
[ -z "$left" ] || fail "folders were made: $left"
[ "$failed" = 0 ] && echo "command-line: PASS"
exit "$failed"
