#!/usr/bin/env bash
# Runs a game with sound headless with --audio-out and checks the file:
# a 44100 Hz stereo 16-bit WAV, as long as the run, and not silent.
#   audio_out_test.sh ZUMRET GAMEDIR WORKDIR
set -u
zumret=$1 game=$2 work=$3
rm -rf "$work"; mkdir -p "$work"; cp -r "$game" "$work/game"
out="$work/out.wav"
"$zumret" --headless --idle-ms 2000 --timeout 60 --audio-out "$out" "$work/game" 2> "$work/stderr"
status=$?
[ $status -eq 0 ] || { echo "exit status $status"; cat "$work/stderr"; exit 1; }
field() { od -An -t "u$2" -j "$1" -N "$2" "$out" | tr -d ' '; }
[ "$(head -c 4 "$out")" = "RIFF" ] || { echo "not a RIFF file"; exit 1; }
[ "$(field 22 2)" = 2 ] && [ "$(field 24 4)" = 44100 ] && [ "$(field 34 2)" = 16 ] ||
  { echo "format: $(field 22 2) channels, $(field 24 4) Hz, $(field 34 2) bits"; exit 1; }
bytes=$(field 40 4)
# The game plays about four seconds of virtual time before it waits.
[ "$bytes" -ge $((44100 * 4 * 3)) ] || { echo "only $bytes bytes of sound"; exit 1; }
peak=$(od -An -v -t d2 -j 44 "$out" | tr -s ' ' '\n' | awk '$1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
[ "$peak" -gt 1000 ] || { echo "silent: peak $peak"; exit 1; }
exit 0
