#!/usr/bin/env bash
# Fails when a source file is not laid out as .clang-format says, naming the
# files; `clang-format -i FILE` mends one. $1 the source tree's root.
set -u
export LC_ALL=C
root=${1:?source tree}
cd "$root" || exit 2
tool=$(command -v clang-format-14 || command -v clang-format) || { echo "clang-format is not installed"; exit 1; }
bad=0
while IFS= read -r -d '' f; do
    if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not in the house style: $f"
        bad=1
    fi
done < <(find src tests bench fuzz -path tests/fixtures -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0 2>/dev/null)
exit $bad
