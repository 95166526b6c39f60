#!/usr/bin/env bash
# Formats the C++ sources the repository tracks with the style of .clang-format, or with
# --check only says which ones differ from it and fails if any do.
#   bash scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || echo clang-format)}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
  # --Werror makes every difference a failure; the messages name file and line.
  "$clang_format" --style=file --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format has them"
else
  "$clang_format" --style=file -i "${files[@]}"
fi
