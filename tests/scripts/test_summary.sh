#!/usr/bin/env bash
# The test command's summary over a ctest run of its own with the real-file corpus missing: the
# skipped tests are counted and each says why (GoogleTest skips with their messages, a test
# that exits with its skip code), and the closing line keeps its form.
# Arguments: the repository, the sound test executable (its corpus test reads the corpus's
# folder from VISTREL_REAL_AVI), the window test executable (a test that skips in every run
# but the one with another font).
set -uo pipefail
top=$1 sound=$2 ui=$3
work=$(mktemp -d /tmp/vistrel-summary.XXXXXX)
trap 'rm -rf "$work"' EXIT
bad=0
fail() { echo "FAIL: $*"; bad=1; }

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
# As gtest_discover_tests makes them: a GoogleTest skip is a ctest skip.
add_test(NAME corpus COMMAND "$sound" --gtest_filter=SoundDeviceTest.RealFilesSoundAsFfmpegDecodesThem)
add_test(NAME font COMMAND "$ui" --gtest_filter=VideoWindow.UnderTheOtherFontTheTextHeightIsNot13)
set_tests_properties(corpus font PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]"
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VISTREL_REAL_AVI=$work/no-corpus")
add_test(NAME camera COMMAND sh -c "echo looking; echo 'SKIP: a V4L2 video node is present'; exit 77")
add_test(NAME quiet COMMAND sh -c "echo 'nothing to add'; exit 77")
set_tests_properties(camera quiet PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND true)
EOF
cmake -S "$work/src" -B "$work/build" >/dev/null || { echo "FAIL: cmake"; exit 1; }
# A step's output as the test command keeps it; the same run counted as a second step too.
(cd "$work/build" && ctest) >"$work/step.out" 2>&1
"$top/scripts/test-summary" skips "unit tests" "$work/step.out" >"$work/skips"
"$top/scripts/test-summary" skips "asan" "$work/step.out" >>"$work/skips"
"$top/scripts/test-summary" close 7 1 "$work/skips" >"$work/summary"
cat "$work/summary"

expect_line() {  # expect_line <file> <exact line>
  grep -qxF -- "$2" "$1" || fail "no line \"$2\" in $1: $(cat "$1")"
}
expect_line "$work/skips" "$(printf 'unit tests\tcorpus\tno folder %s' "$work/no-corpus")"
expect_line "$work/skips" "$(printf 'unit tests\tfont\tonly in the run with the other font')"
expect_line "$work/skips" "$(printf 'unit tests\tcamera\tSKIP: a V4L2 video node is present')"
expect_line "$work/skips" "$(printf 'unit tests\tquiet\tnothing to add')"
[ "$(grep -c . "$work/skips")" = 8 ] || fail "8 skips expected: $(cat "$work/skips")"
grep -q $'\tpasses\t' "$work/skips" && fail "a test that passed is counted skipped"
expect_line "$work/summary" "=== 8 tests skipped:"
expect_line "$work/summary" "     2  no folder $work/no-corpus (unit tests, asan)"
expect_line "$work/summary" "     2  only in the run with the other font (unit tests, asan)"
[ "$(tail -n 1 "$work/summary")" = "7 passed, 1 failed, 8 skipped" ] ||
  fail "closing line: $(tail -n 1 "$work/summary")"

# Nothing skipped: the closing line alone.
: >"$work/none"
[ "$("$top/scripts/test-summary" close 8 0 "$work/none")" = "8 passed, 0 failed, 0 skipped" ] ||
  fail "without skips: $("$top/scripts/test-summary" close 8 0 "$work/none")"
exit $bad
