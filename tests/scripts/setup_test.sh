#!/usr/bin/env bash
# scripts/setup as a user who is not root: with everything installed it
# succeeds and needs nothing; with packages missing and no sudo it says what to
# run as root and exits 1 without calling apt-get; with sudo it installs
# through sudo. PATH holds only fakes of id, dpkg, dpkg-query, apt-get, sudo
# (recording their calls) and grep.
# setup_test.sh <source dir>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

# make_bin DIR INSTALLED ARCH SUDO: a PATH directory whose dpkg-query reports
# every package installed (INSTALLED=1) or none, whose dpkg knows i386
# (ARCH=1) or not, with a sudo (SUDO=1) or without one.
make_bin() {
  local dir=$1 installed=$2 arch=$3 sudo=$4
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -s "$(command -v grep)" "$dir/grep"
  printf '#!%s\n[ "$1" = -u ] && echo 1000 || echo user\n' "$BASH" >"$dir/id"
  if [ "$arch" -eq 1 ]; then
    printf '#!%s\necho "dpkg $*" >>%s/calls\n[ "$1" = --print-foreign-architectures ] && echo i386\nexit 0\n' \
      "$BASH" "$work" >"$dir/dpkg"
  else
    printf '#!%s\necho "dpkg $*" >>%s/calls\nexit 0\n' "$BASH" "$work" >"$dir/dpkg"
  fi
  if [ "$installed" -eq 1 ]; then
    printf '#!%s\necho "install ok installed"\n' "$BASH" >"$dir/dpkg-query"
  else
    printf '#!%s\nexit 1\n' "$BASH" >"$dir/dpkg-query"
  fi
  printf '#!%s\necho "apt-get $*" >>%s/calls\n' "$BASH" "$work" >"$dir/apt-get"
  if [ "$sudo" -eq 1 ]; then
    printf '#!%s\necho "sudo $*" >>%s/calls\n' "$BASH" "$work" >"$dir/sudo"
  fi
  chmod +x "$dir"/*
}

# expect INSTALLED ARCH SUDO STATUS MESSAGE CALLS [PROFILE]: setup exits with
# STATUS, its standard error holds MESSAGE (is empty for "") and the fakes saw exactly CALLS
# (';' after each call).
expect() {
  local installed=$1 arch=$2 sudo=$3 status=$4 message=$5 calls=$6 profile=${7:-}
  cases=$((cases + 1))
  make_bin "$work/bin" "$installed" "$arch" "$sudo"
  rm -f "$work/calls"
  # shellcheck disable=SC2086
  env -i PATH="$work/bin" "$BASH" "$src/scripts/setup" $profile >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  local seen
  seen=$(grep -v -- '--print-foreign-architectures' "$work/calls" 2>/dev/null | tr '\n' ';')
  local what=""
  [ "$got" -eq "$status" ] || what="exit $got, not $status"
  if [ -z "$message" ]; then
    [ ! -s "$work/err" ] || what="${what:+$what; }it printed on standard error"
  else
    grep -qF -- "$message" "$work/err" || what="${what:+$what; }no '$message' on standard error"
  fi
  [ "$seen" = "$calls" ] || what="${what:+$what; }calls '$seen', not '$calls'"
  if [ -n "$what" ]; then
    failures=$((failures + 1))
    echo "FAIL: installed=$installed i386=$arch sudo=$sudo $profile -> $what"
    sed 's/^/  stdout: /' "$work/out"
    sed 's/^/  stderr: /' "$work/err"
  fi
}

expect 1 1 0 0 "" ""
expect 1 1 0 0 "" "" run
expect 0 1 0 1 "installing them needs root, and there is no sudo here; as root, run:" ""
expect 0 1 0 1 "  apt-get install -y --no-install-recommends cmake ninja-build" "" run
expect 0 1 0 1 "sox" "" run
expect 0 0 0 1 "  dpkg --add-architecture i386" ""
expect 0 1 1 0 "setup: installing cmake" \
  "sudo apt-get update -q;sudo apt-get install -y -q --no-install-recommends cmake ninja-build g++ g++-multilib pkg-config liblc3-dev:i386 libsbc-dev:i386 libspeexdsp-dev:i386 sox valgrind;" run
# What scripts/run installs leaves out the test, fuzz and cross tools
# (valgrind is in: the simulated CPU includes its header).
for p in clang gcc-arm-none-eabi libbenchmark-dev:i386 libgtest-dev:i386; do
  cases=$((cases + 1))
  make_bin "$work/bin" 0 1 0
  env -i PATH="$work/bin" "$BASH" "$src/scripts/setup" run >/dev/null 2>"$work/err" </dev/null
  if grep -qw -- "$p" "$work/err"; then
    failures=$((failures + 1))
    echo "FAIL: scripts/setup run installs $p"
  fi
done
expect 0 1 0 2 "usage: scripts/setup [run|all]" "" bogus

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
