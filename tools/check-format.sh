#!/usr/bin/env bash
# Checks that every C and C++ source of the repository follows its
# .clang-format: the tracked files and the new ones git does not ignore.
# Vendored and generated sources are not ours to format and are skipped.
#
#   tools/check-format.sh          names each file that differs; exit 1 if any
#   tools/check-format.sh --fix    formats those files in place
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
for arg in "$@"; do
  case "$arg" in
    --fix) fix=true ;;
    *) echo "usage: tools/check-format.sh [--fix]" >&2; exit 2 ;;
  esac
done

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout, so there is no list of sources; nothing checked"
  exit 0
fi

sources=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
skipped=(
  ':(exclude)*third_party/*'
  ':(exclude)*vendor/*'
  ':(exclude)*imgui_impl_*'  # a Dear ImGui backend, if one is ever copied in
  ':(exclude)*.generated.*'
)
files=()
while IFS= read -r -d '' file; do
  # A file deleted but not yet removed from the index is still listed.
  [[ -f "$file" ]] && files+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- "${sources[@]}" "${skipped[@]}" |
         sort -zu)

if ((${#files[@]} == 0)); then
  exit 0
fi

if $fix; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One run over every file; its diagnostics begin with the file's name.
if report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  exit 0
fi
differing=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [[ -z "$differing" ]]; then
  printf '%s\n' "$report" >&2
  exit 1
fi
while IFS= read -r file; do
  echo "not formatted: $file" >&2
done <<<"$differing"
echo "run tools/check-format.sh --fix (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))" >&2
exit 1
