#!/usr/bin/env bash
# What a run of cis_acceptor_fw leaves a user, as scripts/run makes it: a
# 44.1 kHz stereo tone converted with sox as scripts/run converts --input,
# the image's host program run with it into a directory, twice. The run
# writes i2s0.wav, hci.btsnoop and log.txt; its summary tells the sessions'
# steps, the SDUs and the speed; what played is the input's tone; the two
# runs' files are the same byte for byte; the summary stays out of the log.
# run_outputs_test.sh <host program of cis_acceptor_fw>
set -uo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

sox -q -n -r 44100 -c 2 "$work/tone.wav" synth 3 sine 700 gain -6 || fail "sox cannot make the tone"
sox -q "$work/tone.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/input.wav" || fail "sox cannot convert it"
for run in 1 2; do
  "$host" --out "$work/run$run" --input "$work/input.wav" --stream-ms 1000 >"$work/stdout$run" 2>"$work/stderr$run" ||
    fail "run $run exited $?: $(tail -3 "$work/stderr$run")"
done

for f in i2s0.wav hci.btsnoop log.txt; do
  [ -s "$work/run1/$f" ] || fail "no $f"
  cmp -s "$work/run1/$f" "$work/run2/$f" || fail "$f differs between two runs"
done

summary=$work/stderr1
# One line per session, its steps in order.
grep -qE '^  [0-9.]+ s connected, [0-9.]+ s paired, [0-9.]+ s streaming, [0-9.]+ s stopped \(100 SDUs sent\)' \
  "$summary" || fail "no first session's line in the summary"
grep -qE 'connected, [0-9.]+ s encrypted with the bond, [0-9.]+ s streaming' "$summary" ||
  fail "no reconnection from the bond in the summary"
grep -qF "  SDUs: 300 received (0 of them invalid), 0 lost, 0 concealed" "$summary" || fail "no SDU counts"
grep -qE '^  audio: [0-9.]+ s played by I2S 0 \(16000 Hz, 2 channels\), 3\.0 s of it not silent' "$summary" ||
  fail "no played audio line"
grep -qE '^  scheduler heap: [0-9.]+ KiB of 64\.0 KiB at most' "$summary" || fail "no scheduler heap line"
grep -qE '^  host stack heaps at most: environment .* of 4\.0 KiB, messages .* of 12\.0 KiB, profiles .* of 6\.0 KiB' \
  "$summary" || fail "no host stack heaps line"
grep -qE '^  [0-9.]+ s of virtual time in [0-9.]+ s: [0-9.]+x real time$' "$summary" || fail "no speed line"
if grep -q "what the run showed\|of virtual time" "$work/run1/log.txt" "$work/stdout1"; then
  fail "the summary reached the log"
fi

# The played tone: each second that sounds (3 s of the 1 s streams) is 700 Hz.
frequency=$(sox "$work/run1/i2s0.wav" -n remix 1 silence 1 0.05 0.01% trim 0.2 0.5 stat 2>&1 |
  awk '/Rough/ { print $3 }')
if [ -z "$frequency" ] || [ "$frequency" -lt 686 ] || [ "$frequency" -gt 714 ]; then
  fail "what played is at ${frequency:-no} Hz, not the input's 700 Hz"
fi

if [ "$failures" -ne 0 ]; then
  sed 's/^/  summary: /' "$summary"
fi
echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
