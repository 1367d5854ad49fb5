#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer, naming the
# file, the line and the header. $1 the source folder (src/).
#
# Layers, lowest first: platform < log < config < engine < history <
# service < ui. Every */widgets/ folder stands at the top beside the window
# code; the files directly in src/ (the program's entry) above all. res/
# (texts, message table, icons) may be included by any layer and itself
# includes nothing above platform.
#
# Widgets folders may include any core folder; a widgets folder must not
# include one that (directly or through others) includes it back: such a
# circle is reported at every include line that closes it.
#
# Only quoted includes are read; one that names no folder (a generated file
# beside the source) is local and not checked.
set -u
export LC_ALL=C  # one file order, whatever the caller's locale
src=${1:?source folder}
cd "$src" || exit 2

# Rank of a path's layer; widgets folders share one rank and are told apart
# by the circle check below.
awk_program='
function layer(path,   top) {
  if (path ~ /^[^\/]+\/widgets\//) return 8
  if (path !~ /\//) return 9
  top = path; sub(/\/.*/, "", top)
  if (top == "res") return 0
  if (top == "platform") return 1
  if (top == "log") return 2
  if (top == "config") return 3
  if (top == "engine") return 4
  if (top == "history") return 5
  if (top == "service") return 6
  if (top == "ui") return 7
  return -1
}
function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
{
  file = FILENAME; sub(/^\.\//, "", file)
  if (!match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]+"/)) next
  header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
  if (header !~ /\//) next
  from = layer(file); to = layer(header)
  if (from < 0) { printf "%s:%d: file outside every layer\n", file, FNR; bad = 1; next }
  if (to < 0) { printf "%s:%d: includes \"%s\" outside every layer\n", file, FNR, header; bad = 1; next }
  # res sits below everything but may use the platform seam.
  allowed = (from == 0) ? 1 : from
  if (to > allowed) {
    printf "%s:%d: includes \"%s\" from a higher layer\n", file, FNR, header; bad = 1
  }
  if (from == 8 && to == 8 && folder(file) != folder(header)) {
    a = folder(file); b = folder(header)
    edge[a, b] = 1; nodes[a] = 1; nodes[b] = 1
    line[++lines] = sprintf("%s:%d:%s:%s:%s", file, FNR, header, a, b)
  }
}
END {
  # Reachability between widgets folders (a handful of nodes).
  for (a in nodes) for (b in nodes) reach[a, b] = ((a, b) in edge)
  for (k in nodes) for (a in nodes) for (b in nodes)
    if (reach[a, k] && reach[k, b]) reach[a, b] = 1
  for (i = 1; i <= lines; i++) {
    split(line[i], f, ":")
    if (reach[f[5], f[4]]) {
      printf "%s:%s: includes \"%s\", and %s leads back to %s: a circle\n", f[1], f[2], f[3], f[5], f[4]
      bad = 1
    }
  }
  exit bad
}'

files=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [ -z "$files" ]; then
  echo "no sources under $src"; exit 2
fi
# shellcheck disable=SC2086
if awk "$awk_program" $files; then
  echo "every include stays in its layer"
else
  exit 1
fi
