#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test:
#  1. the full build and its ctest suite;
#  2. the input-parsing libraries again under ASan + UBSan (clang), their tests,
#     and each libFuzzer target for a bounded time.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
SANITIZED_MODULES="modules/graphql;modules/common-shared;modules/common-extract;schema;storage;library;audio;device;prompter;server"
export QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=ffmpeg
status=0

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j"$JOBS" || exit 1

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVEX_FUZZ=ON "-DORVEX_MODULES=$SANITIZED_MODULES" >/dev/null || exit 1
cmake --build build-asan -j"$JOBS" || exit 1

echo "== sanitized tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest -j"$JOBS" --output-on-failure --timeout 900) || status=1

echo "== fuzzing (${FUZZ_SECONDS}s each)"
pids=()
names=()
while IFS='|' read -r name corpus; do
  [ -n "$name" ] || continue
  work=build-asan/fuzz-run/$name
  rm -rf "$work"; mkdir -p "$work/corpus"
  [ -n "$corpus" ] && [ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus/" 2>/dev/null
  bin=$(find build-asan -type f -name "$name" -perm -u+x | head -1)
  ( cd "$work" && "$OLDPWD/$bin" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 \
      -artifact_prefix=./ corpus >log.txt 2>&1 ) &
  pids+=($!); names+=("$name")
done < build-asan/fuzzers.txt
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: clean"
  else
    echo "fuzz ${names[$i]}: FAILED"; tail -40 "build-asan/fuzz-run/${names[$i]}/log.txt"; status=1
  fi
done

echo "== tests"
(cd build && ctest -j"$JOBS" --output-on-failure --timeout 600) || status=1

if [ $status -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit $status
