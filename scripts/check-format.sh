#!/usr/bin/env bash
# Checks that every C and C++ source of the tree follows .clang-format; exits 1 and names each
# file that does not. With --fix it formats those files in place instead.
# Generated tables carry "// clang-format off" from their generators and are left as written.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp'
  else
    find engine host source audioserver tools tests bench platform -type f \
      \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print0
  fi
}
jobs=$(nproc)
if [ "${1:-}" = "--fix" ]; then
  list | xargs -0 -r -n 40 -P "$jobs" "$format" -i
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
list | xargs -0 -r -n 40 -P "$jobs" "$format" --dry-run -Werror 2>"$report" || status=$?
if [ "$status" -ne 0 ]; then
  grep -E '^[^ ].*: error: code should be clang-formatted' "$report" | cut -d: -f1 | sort -u | sed 's/^/needs formatting: /'
  echo "check-format: the files above do not follow .clang-format; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: every source follows .clang-format"
