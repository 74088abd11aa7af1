#!/usr/bin/env bash
# Runs one game-directory test: copies the game into a fresh work folder,
# plays it headless and compares what came out with what is expected.
#
#   run_game_test.sh ZUMRET GAMEDIR WORKDIR [EVENTS]
#
# EVENTS, when given, is the events file (else events.txt of the test if any).
# Every run has a real-time limit of 60 s (--timeout), so a game that never
# ends fails instead of hanging; `args` may set another.
#
# Files of GAMEDIR that steer the test (all optional):
#   game_from          the game is this folder of the source tree (e.g. "demo"),
#                      and GAMEDIR holds only the files below
#   events.txt         input events (--events)
#   args               extra command-line options, one line
#   expect_status      exit status (default 0)
#   expect_stderr      standard error must equal this file
#   expect_stderr_has  every line of it must appear in standard error
#   expect.bmp         the final picture (--dump) must equal it byte for byte
#   expect_dump_size   "W H": the final picture must be a W x H 24-bit BMP
#   expect_files/      each file must exist in the game folder afterwards with these bytes
set -u
zumret=$1 game=$2 work=$3 events=${4:-}
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$work"
mkdir -p "$work"
g="$work/game"
if [ -f "$game/game_from" ]; then
  from=$(head -n 1 "$game/game_from")
  cp -r "$root/$from" "$g"
  steer="$game"
else
  cp -r "$game" "$g"
  steer="$g"
fi

args=(--headless --idle-ms 5000 --timeout 60)
[ -z "$events" ] && [ -f "$steer/events.txt" ] && events="$steer/events.txt"
[ -n "$events" ] && args+=(--events "$events")
if [ -f "$steer/expect.bmp" ] || [ -f "$steer/expect_dump_size" ]; then args+=(--dump "$work/dump.bmp"); fi
if [ -f "$steer/args" ]; then read -r -a extra < "$steer/args"; args+=("${extra[@]}"); fi

"$zumret" "${args[@]}" "$g" > "$work/stdout" 2> "$work/stderr"
status=$?

fail=0
want=0
[ -f "$steer/expect_status" ] && want=$(cat "$steer/expect_status")
if [ "$status" != "$want" ]; then
  echo "exit status $status, expected $want"; fail=1
fi
if [ -f "$steer/expect_stderr" ] && ! diff -u "$steer/expect_stderr" "$work/stderr"; then
  echo "standard error differs"; fail=1
fi
if [ -f "$steer/expect_stderr_has" ]; then
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    if ! grep -qF -- "$line" "$work/stderr"; then echo "standard error lacks: $line"; fail=1; fi
  done < "$steer/expect_stderr_has"
fi
if [ -f "$steer/expect.bmp" ] && ! cmp -s "$steer/expect.bmp" "$work/dump.bmp"; then
  echo "final picture differs from expect.bmp (got $work/dump.bmp)"; fail=1
fi
if [ -f "$steer/expect_dump_size" ]; then
  read -r w h < "$steer/expect_dump_size"
  # BITMAPINFOHEADER: width at byte 18, height at 22, bit count at 28 (little endian)
  got=$(od -An -t d4 -j 18 -N 8 "$work/dump.bmp" 2>/dev/null | tr -s ' ' | sed 's/^ //')
  bits=$(od -An -t d2 -j 28 -N 2 "$work/dump.bmp" 2>/dev/null | tr -d ' ')
  if [ "$got" != "$w $h" ] || [ "$bits" != "24" ]; then
    echo "final picture is \"$got\" at $bits bits, expected \"$w $h\" at 24"; fail=1
  fi
fi
if [ -d "$steer/expect_files" ]; then
  for f in "$steer"/expect_files/*; do
    name=$(basename "$f")
    if ! cmp -s "$f" "$g/$name"; then echo "file $name differs or is missing"; fail=1; fi
  done
fi
if [ $fail -ne 0 ]; then
  echo "--- stderr ---"; cat "$work/stderr"
fi
exit $fail
