#!/usr/bin/env bash
# check-layers fails on each wrong include planted in a copy of the tree: a
# site tool or a program reaching inside the layer, a folder including one
# above it, another folder taking the console's or the file services' own.
set -euo pipefail
src=$(cd "${1:?usage: layers_plants.sh SOURCE-ROOT}" && pwd)
# shellcheck source=tests/e2e/lib/pass.bash
source "$src/tests/e2e/lib/pass.bash"
work=$(mktemp -d "${TMPDIR:-/tmp}/layers-plants-XXXXXX")
trap 'rm -rf "$work"' EXIT
for dir in dos zorva drucken kalibro screen escp sitecheck writediskette ledger; do
  cp -r "$src/$dir" "$work/$dir"
done
check() { bash "$src/tests/dos/check-layers" "$work" >"$work/out" 2>&1; }
check || { cat "$work/out" >&2; echo "FAIL: the unplanted copy does not pass" >&2; exit 1; }

# file | planted include | what the complaint says
plants=(
  "sitecheck/report.cpp|dos/files/fat12/fat12.h|a program or site tool includes dos/include/dos/ only"
  "ledger/medium.cpp|dos/files/fat12/fat12.h|a program or site tool includes dos/include/dos/ only"
  "writediskette/main.cpp|dos/files/fat12/device.h|a program or site tool includes dos/include/dos/ only"
  "zorva/run.cpp|dos/files/paths.h|a program or site tool includes dos/include/dos/ only"
  "dos/printers/printer.cpp|dos/files/paths.h|printers includes dos/files/paths.h of files, which it may not"
  "dos/process/exec.cpp|dos/console/terminal/tty.h|is the console's own"
)
failures=0
for row in "${plants[@]}"; do
  IFS='|' read -r file header says <<<"$row"
  cp "$work/$file" "$work/$file.kept"
  printf '#include "%s"\n' "$header" >>"$work/$file"
  if check; then
    echo "FAIL: $header planted in $file passes check-layers" >&2
    failures=$((failures + 1))
  elif ! grep -qF "$file:" "$work/out" || ! grep -qF "$says" "$work/out"; then
    echo "FAIL: $header planted in $file: check-layers says: $(cat "$work/out")" >&2
    failures=$((failures + 1))
  fi
  mv "$work/$file.kept" "$work/$file"
done
[ "$failures" = 0 ] || exit 1
test_pass "check-layers fails on each of ${#plants[@]} planted wrong includes"
