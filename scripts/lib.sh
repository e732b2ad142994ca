# shellcheck shell=bash
# What the scripts all do the same way. Sourced, not run:
#   . "$(dirname "$0")/lib.sh"
# sets top (the source folder) and defines the functions below.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build_preset PRESET [TARGET...]: configures and builds the preset (only the
# targets named, where any are). A build folder keeps whether it has the
# tests; a new one has none.
build_preset() { configure_and_build "$1" "" "${@:2}"; }

# build_tests PRESET [TARGET...]: the same with the tests configured in
# (BUILD_TESTING, which needs GoogleTest and packages-tests.txt).
build_tests() { configure_and_build "$1" -DBUILD_TESTING=ON "${@:2}"; }

configure_and_build() {
  local preset=$1 option=$2
  shift 2
  (cd "$top" && cmake --preset "$preset" ${option:+"$option"} &&
    cmake --build --preset "$preset" -j"$(nproc)" ${1:+--target "$@"})
}

# can_build_windows: MinGW-w64 is there to cross-build the Windows program.
can_build_windows() { command -v i686-w64-mingw32-g++-posix >/dev/null; }

# can_run_windows: the Windows program is built and Wine is there to run it.
can_run_windows() { [ -f "$top/build/windows/orv.exe" ] && command -v wine >/dev/null; }

# in_wine_session "$@": at the top of a script, runs the script again inside
# a Wine of its own (tests/windows/wine-session) unless it is in one.
in_wine_session() {
  [ -n "${ORV_WINE_SESSION:-}" ] || exec "$top/tests/windows/wine-session" bash "$0" "$@"
}

# windows_path PATH: the absolute Unix path as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# median: the median of the numbers on standard input, one or more a line.
median() {
  tr -s ' ' '\n' | grep . | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# documents_folder DIR: makes DIR a folder such as a person would have, for
# the pictures' choosers to show, the same in both builds' pictures and on
# every run (the times too).
documents_folder() {
  mkdir -p "$1"
  printf 'Dear friend,\n' >"$1/letter.txt"
  printf 'Shopping: bread, milk\n' >"$1/notes.txt"
  TZ=UTC touch -d '2026-03-14 09:26' "$1/letter.txt"
  TZ=UTC touch -d '2026-03-15 18:05' "$1/notes.txt"
}

# message NAME: the text of the program's message NAME, from
# tests/golden/messages.tsv ("source-not-open").
message() {
  awk -F '\t' -v name="$1" '$1 == name { print $2; found = 1 } END { exit !found }' \
    "$top/tests/golden/messages.tsv"
}
