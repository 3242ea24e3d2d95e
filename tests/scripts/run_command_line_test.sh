#!/usr/bin/env bash
# Bad command lines of scripts/run and of an image's host program: each one's
# exit status and message. None of them may install or build anything: cmake,
# apt-get, dpkg-query, sudo and sox first on PATH only record their call.
# run_command_line_test.sh <source dir> <host program of an image>
set -uo pipefail
src=$1
host=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in cmake apt-get dpkg-query sudo sox ninja; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
failures=0
cases=0

# expect STATUS MESSAGE PROGRAM ARGS...: PROGRAM exits with STATUS and prints
# MESSAGE (a fixed string) on standard error, or for 0 on either output.
expect() {
  local status=$1 message=$2
  shift 2
  cases=$((cases + 1))
  rm -f "$work/calls"
  PATH="$work/bin:$PATH" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  local where=("$work/err")
  [ "$status" -ne 0 ] || where+=("$work/out")
  local what=""
  [ "$got" -eq "$status" ] || what="exit $got, not $status"
  cat "${where[@]}" | grep -qF -- "$message" || what="${what:+$what; }no '$message' in its output"
  [ ! -e "$work/calls" ] || what="${what:+$what; }it called: $(tr '\n' ';' <"$work/calls")"
  if [ -n "$what" ]; then
    failures=$((failures + 1))
    echo "FAIL: $* -> $what"
    sed 's/^/  stdout: /' "$work/out"
    sed 's/^/  stderr: /' "$work/err"
  fi
}

run=$src/scripts/run
images="cis_acceptor_fw dualmode_media_fw handsfree_fw"
ms="a whole number from 1 to 4294967295"
at="a whole number from 0 to 4294967295"
expect 2 "no image 'nosuch_fw'; the images are: $images" "$run" nosuch_fw
expect 2 "no image 'nosuch_fw'" "$run" --time-ms 5000 nosuch_fw
expect 2 "unknown option '--bogus'" "$run" --bogus
expect 2 "unknown option '--bogus'" "$run" handsfree_fw --bogus
expect 2 "one image at a time: 'cis_acceptor_fw' and 'handsfree_fw'" "$run" cis_acceptor_fw handsfree_fw
expect 2 "--time-ms takes $ms, not '-5'" "$run" --time-ms -5
expect 2 "--time-ms takes $ms, not '-5'" "$run" handsfree_fw --time-ms -5
expect 2 "--time-ms takes $ms, not 'abc'" "$run" --time-ms abc handsfree_fw
expect 2 "--time-ms takes $ms, not '1.5'" "$run" --time-ms 1.5
expect 2 "--time-ms takes $ms, not '+5'" "$run" --time-ms +5
expect 2 "--time-ms takes $ms, not ''" "$run" --time-ms ""
expect 2 "--time-ms takes $ms, not '0'" "$run" --time-ms 0
expect 2 "--time-ms takes $ms, not '4294967296' (too large)" "$run" --time-ms 4294967296
expect 2 "--time-ms takes $ms, not '18446744073709551617' (too large)" "$run" --time-ms 18446744073709551617
expect 2 "--time-ms needs a value" "$run" --time-ms
expect 2 "--stream-ms takes $ms, not '-1'" "$run" --stream-ms -1
expect 2 "--stream-ms takes $ms, not '0'" "$run" --stream-ms 0
expect 2 "--radio-fault-at takes $at, not '99999999999' (too large)" "$run" --radio-fault-at 99999999999
expect 2 "--disconnect-at takes $at, not '3s'" "$run" --disconnect-at 3s
pc="--lose takes a percentage from 0 to 100 (such as 5 or 2.5)"
expect 2 "$pc, not '101'" "$run" --lose 101
expect 2 "$pc, not '100.5'" "$run" --lose 100.5
expect 2 "$pc, not '-1'" "$run" --lose -1
expect 2 "$pc, not '1e3'" "$run" --lose 1e3
expect 2 "$pc, not '99999999999999999999'" "$run" --lose 99999999999999999999
expect 2 "--scenario is default or none, not 'phone'" "$run" --scenario phone
expect 2 "--input: no readable file '$work/none.wav'" "$run" --input "$work/none.wav"
expect 2 "--commands: no readable file '$work/none.txt'" "$run" --commands "$work/none.txt"
expect 2 "--command @MS takes $at, not '-3'" "$run" --command @-3:GET_APP
expect 2 "--command @MS:TEXT needs the colon after the time, not '@100'" "$run" --command @100
expect 2 "--out needs a directory" "$run" --out ""
touch "$work/in.wav"
expect 2 "--input: dualmode_media_fw's phone streams its own tones only" "$run" dualmode_media_fw --input "$work/in.wav"
expect 2 "--input: handsfree_fw's phone streams its own tones only" "$run" handsfree_fw --input "$work/in.wav"
expect 2 "--lose: not in handsfree_fw's scenario" "$run" handsfree_fw --lose 1
expect 2 "--lose: not in dualmode_media_fw's scenario" "$run" dualmode_media_fw --lose 5
expect 2 "--radio-fault-at: not in dualmode_media_fw's scenario" "$run" --radio-fault-at 100 dualmode_media_fw
expect 2 "--disconnect-at: not in dualmode_media_fw's scenario" "$run" dualmode_media_fw --disconnect-at 100
expect 0 "usage: scripts/run [IMAGE] [OPTIONS]" "$run" --help
expect 0 "usage: scripts/run [IMAGE] [OPTIONS]" "$run" handsfree_fw --time-ms 5000 -h
# The help names every image and every option.
for word in $images --time-ms --out --scenario --input --stream-ms --lose --radio-fault-at --disconnect-at \
  --command --commands --help; do
  expect 0 "$word" "$run" --help
done

# The host program checks its own command line as well.
expect 2 "--time-ms takes a whole number of milliseconds from 1 to 4294967295, not \"-5\"" "$host" --time-ms -5
expect 2 "not \"abc\"" "$host" --time-ms abc
expect 2 "not \"0\"" "$host" --time-ms 0
expect 2 "not \"4294967296\"" "$host" --time-ms 4294967296
expect 2 "not \"18446744073709551616\"" "$host" --time-ms 18446744073709551616
expect 2 "not \"\"" "$host" --time-ms
expect 2 "unknown option \"--bogus\"" "$host" --bogus
expect 0 "usage:" "$host" --help
# A run inside the board's start-up delay says so.
expect 0 "1500 ms is shorter than the board's 2 s start-up delay" "$host" --time-ms 1500
if grep -q "shorter than" "$work/out"; then
  echo "FAIL: the start-up delay notice went to standard output"
  failures=$((failures + 1))
fi

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
