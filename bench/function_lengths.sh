#!/usr/bin/env bash
# function_lengths.sh [DIR] [COUNT]: the longest functions of the DOS layer
# (or of DIR), as universal-ctags sees them: lines, file:line, name.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-dos}
count=${2:-15}
command -v ctags >/dev/null || { echo "function_lengths: needs universal-ctags" >&2; exit 1; }
ctags -R --languages=C++ --kinds-C++=f --fields=+ne -x --_xformat='%{end} %{line} %{input} %{name}' "$dir" |
  awk '{ print $1 - $2 + 1, $3 ":" $2, $4 }' | sort -rn | head -n "$count"
