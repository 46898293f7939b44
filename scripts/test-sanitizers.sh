#!/usr/bin/env bash
# The sanitizer runs of the test command, each in a build folder of its own below
# ${ZARURED_SANITIZER_BUILD_DIR:-${ZARURED_BUILD_DIR:-build}-sanitizers}:
#   fuzz  the libFuzzer targets of fuzz/ (clang 14, AddressSanitizer): each replays its
#         seed corpus, then runs a fixed number of inputs with a fixed seed (label fuzz);
#   asan  the unit and peer tests of the wire, jobs, app and platform layers, built with
#         g++, AddressSanitizer and UndefinedBehaviorSanitizer;
#   tsan  the channel and the tests that run jobs on a thread pool, with ThreadSanitizer.
# Only the test targets named here are built, through the compiler cache (scripts/lib/compiler-cache.sh). Extra arguments go to the asan and tsan
# ctest runs in place of the default label filter (for example: -L unit).
# Peer tests start peers on fixed loopback ports: run it under the peers lock.
#   scripts/test-sanitizers.sh --build-only   the three builds, no test (scripts/test.sh runs it
#                                             beside the native tests; a later run finds them built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${ZARURED_SANITIZER_BUILD_DIR:-${ZARURED_BUILD_DIR:-$root/build}-sanitizers}
jobs=$(nproc)
# shellcheck source=lib/compiler-cache.sh
source "$root/scripts/lib/compiler-cache.sh"
compiler_cache_setup "$root"
# shellcheck source=lib/times.sh
source "$root/scripts/lib/times.sh"
build_only=false
if [[ ${1:-} == --build-only ]]; then
  build_only=true
  shift
fi
filter=("$@")
((${#filter[@]})) || filter=(-L "unit|peer")

asan_targets=(wire_docker_tests wire_metadata_tests wire_docker_peer_tests wire_log_tests docker_jobs_tests
  metadata_job_tests docker_jobs_peer_tests metadata_job_peer_tests log_jobs_tests log_jobs_peer_tests app_tests
  process_tests open_url_tests terminal_tests windows_command_line_tests)
tsan_targets=(app_tests wire_docker_tests docker_jobs_tests log_jobs_tests)

# configure FOLDER FLAGS OPTIMIZE: the project with the sanitizer FLAGS and OPTIMIZE, without window
# and benchmarks, each target's sources compiled in batches and linked by LLD as in the ordinary
# build. Debug information is line tables only (-g1): the reports name file and line.
# Warnings are errors in the ordinary build only: with the sanitizers' instrumentation g++ 12
# warns about the standard library's own code (std::regex: "may be used uninitialized").
# The test daemon is the machine's engine: the distribution's would need this build's guard, a
# static program that the sanitizers do not build (the native run has the distribution's).
configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARURED_WERROR=OFF \
    -DZARURED_BUILD_GUI=OFF -DZARURED_BUILD_BENCHMARKS=OFF -DZARURED_UNITY_BUILD=ON \
    -DZARURED_TEST_DOCKER_ENGINE=machine \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$3" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2 -fuse-ld=lld" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" \
    "${compiler_cache_args[@]}" >/dev/null
}

# Tests of targets not built here are listed as NOT_BUILT: left out; so are the guard's tests
# with peers, which run the guard, a static program that the sanitizers do not build (the native
# run has them).
run_tests() {
  (cd "$1" && ctest --output-on-failure --timeout 900 -E '_NOT_BUILT$|^guard_' "${@:2}")
}

echo "== fuzz (clang, AddressSanitizer)"
cmake -S "$root/fuzz" -B "$base/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  "${compiler_cache_args[@]}" >/dev/null
timed "fuzzing: build" cmake --build "$base/fuzz" -j "$jobs"
$build_only || timed "fuzzing: run" run_tests "$base/fuzz" -L fuzz

echo "== asan (g++, AddressSanitizer and UndefinedBehaviorSanitizer)"
# Unoptimized: on the instrumented Boost code g++ 12 takes two to three times as long at -O1 as
# at -O0, and the tests, waiting on sockets mostly, barely notice.
configure "$base/asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" "-O0 -g1"
timed "ASan+UBSan: build" cmake --build "$base/asan" -j "$jobs" --target "${asan_targets[@]}"
$build_only || ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  timed "ASan+UBSan: tests" run_tests "$base/asan" "${filter[@]}"

echo "== tsan (g++, ThreadSanitizer)"
configure "$base/tsan" "-fsanitize=thread -fno-omit-frame-pointer" "-O1 -g1"
timed "TSan: build" cmake --build "$base/tsan" -j "$jobs" --target "${tsan_targets[@]}"
$build_only || TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan-suppressions.txt" \
  timed "TSan: tests" run_tests "$base/tsan" -L unit
echo "test-sanitizers: done in $SECONDS s"
