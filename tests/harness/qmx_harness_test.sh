#!/usr/bin/env bash
# The test harness on trial: tools/wine-exec and tools/ctest-run run a sample project whose
# one program is a test program of this build, started through a stand-in for Wine that
# fails as Wine's start sometimes does.
#   qmx_harness_test.sh <checkout> <test program.exe> <scratch folder>
# Runs inside the Wine session of ./run (WINEPREFIX and the drive mapping are inherited).
set -uo pipefail
source=$1 program=$2 work=$3
source "$source/tests/harness/qmx_checks.sh"

# scenario <name> <stand-in settings...>: a fresh sample project run once by ctest-run;
# its output goes to $work/<name>.out and its exit code to $status.
scenario() {
  local name=$1; shift
  rm -rf "$work/$name"
  mkdir -p "$work/$name/marks"
  cmake -S "$source/tests/harness/sample" -B "$work/$name/build" -DQMX_SOURCE_DIR="$source" \
    -DQMX_SAMPLE_PROGRAM="$program" >"$work/$name.configure" 2>&1 || {
    echo "FAILED: configuring the sample project:"; cat "$work/$name.configure"; exit 1
  }
  status=0
  env QMX_WINE="$source/tests/harness/qmx_stand_in_wine" QMX_STAND_IN_DIR="$work/$name/marks" \
    QMX_JOBS=2 "$@" "$source/tools/ctest-run" "$name" "$work/$name/build" >"$work/$name.out" 2>&1 || status=$?
  echo "== $name (exit code $status)"
  cat "$work/$name.out"
}

says() { grep -qF -- "$2" "$work/$1.out"; }

rm -rf "$work"
mkdir -p "$work"
test=FlagsTest.HasFlagsNeedsEveryBit

# A glitch at the first listing and at one test's first start: the run passes and says
# what needed another go, with what the first go printed.
scenario glitches QMX_STAND_IN_LISTING=once QMX_STAND_IN_TEST=$test QMX_STAND_IN_TIMES=once
check "glitches: the run passes" [ $status -eq 0 ]
check "glitches: the listing's retry is reported" says glitches "needed attempt 2 of 3:"
check "glitches: the listing's failed attempt is described" \
  says glitches "attempt 1: exit code 1; Wine printed: nothing"
check "glitches: the retried test is reported" says glitches "1 test(s) passed only at their second run"
check "glitches: the retried test's first output is shown" \
  says glitches "stand-in: this start of $test fails"
check "glitches: the tests ran" says glitches "100% tests passed"

# Nothing failing: one line for each kind of retry says none was needed.
scenario quiet
check "quiet: the run passes" [ $status -eq 0 ]
check "quiet: no test needed a second run" says quiet "run: quiet: no test needed a second run"
check "quiet: no listing needed a second attempt" says quiet "run: quiet: no test listing needed a second attempt"

# A program whose listing fails every time fails the run, named with its exit code.
scenario broken QMX_STAND_IN_LISTING=always
check "broken: the run fails" [ $status -ne 0 ]
check "broken: the program is named" says broken "listing $program failed"
check "broken: the program failed three times" says broken "failed 3 times:"
check "broken: the exit code is given" says broken "attempt 3: exit code 1"

# A test that fails at both runs fails the run.
scenario fault QMX_STAND_IN_TEST=$test QMX_STAND_IN_TIMES=always
check "fault: the run fails" [ $status -ne 0 ]
check "fault: the test is named among the failures" says fault "$test (Failed)"
check "fault: it is not counted as a retried pass" says fault "run: fault: no test needed a second run"

checks_done
