#!/usr/bin/env bash
# A program outside the tree on the installed library: `cmake --install` of this build into a
# folder of the test's own, then
# - a project of the test's own asks for the package by version (1.0 is found, 2.0 refused) and
#   keeps the variables it set before find_package(Zyvel), the dependencies' usual names among
#   them; in a Debug build it links a program that reads an archive the installed zva-pack made,
#   run from the prefix's bin/;
# - examples/ configured on its own against it (find_package(Zyvel), Zyvel::zyvel, no header
#   from the source tree) and built, then run under Xvfb: its window shows the picture and the
#   line of text (so the PNG, the WAV and the font loaded), and Escape ends it with exit code 0.
# A sanitized build (third argument `refused`) must refuse to install, saying why, and copy nothing.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [refused]
set -u
build=$(realpath "$1")
source=$(realpath "$2")
mode=${3:-}
work=$(mktemp -d)
xvfb=0
program=0
display=""

finish() {
  [ -n "$display" ] && DISPLAY=$display timeout 10 xdotool keyup Escape 2>/dev/null
  if [ "$program" -gt 0 ]; then kill -KILL "$program" 2>/dev/null; wait "$program" 2>/dev/null; fi
  if [ "$xvfb" -gt 0 ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAILED: $1"
  [ $# -gt 1 ] && [ -f "$2" ] && cat "$2"
  echo "0 passed, 1 failed"
  exit 1
}

# Runs a check up to `tries` times, a tenth of a second apart, until it passes.
poll() {  # poll TRIES COMMAND...
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

if [ "$mode" = refused ]; then
  cmake --install "$build" --prefix "$work/zyvel" > "$work/install.log" 2>&1 &&
    fail "a sanitized build installs" "$work/install.log"
  # CMake wraps the message's lines.
  tr -s ' \n' '  ' < "$work/install.log" |
    grep -q "This build is sanitized (ZYVEL_[A-Z_=, ]*ON): a program outside it could not link its libraries" ||
    fail "the refusal does not say why" "$work/install.log"
  [ -e "$work/zyvel" ] && fail "the refused install copied $(find "$work/zyvel" -type f | head -n 3)"
  echo "1 passed, 0 failed"
  exit 0
fi

cmake --install "$build" --prefix "$work/zyvel" > "$work/install.log" 2>&1 ||
  fail "cmake --install" "$work/install.log"
# Each public header stands alone in a C++17 program. runtime.h holds only the runtime: a program
# may use the window's, the input's and the files' names for its own when it includes no more; the
# screens' draw targets come with graphics.h.
for header in "$work"/zyvel/include/zyvel/*.h; do
  echo "#include \"zyvel/$(basename "$header")\"" | c++ -std=c++17 -fsyntax-only -I"$work/zyvel/include" -x c++ - \
    > "$work/header.log" 2>&1 || fail "zyvel/$(basename "$header") does not compile alone" "$work/header.log"
done
c++ -std=c++17 -fsyntax-only -I"$work/zyvel/include" -x c++ - > "$work/header.log" 2>&1 <<'PROGRAM' ||
#include "zyvel/runtime.h"
int GetMainWindow, InitializeLibrary, IsKeyDown, GetClipboardText, InstallFileFunctions, StreamFileOpen;
PROGRAM
  fail "zyvel/runtime.h declares names of the window, the input or the files" "$work/header.log"
c++ -std=c++17 -fsyntax-only -I"$work/zyvel/include" -x c++ - > "$work/header.log" 2>&1 <<'PROGRAM' ||
#include "zyvel/graphics.h"
static_assert(SCREEN_BACK == -2 && SCREEN_FRONT == -4, "the screens' draw targets");
PROGRAM
  fail "zyvel/graphics.h does not name the screens' draw targets" "$work/header.log"

# The installed zva-pack packs a tree for the program below, which finds data\notes.txt in DATA.ZVA
# beside where the data folder would be; the folder itself is not there.
mkdir -p "$work/tree/data" "$work/run"
for i in $(seq 200); do echo "line $i of the notes"; done > "$work/tree/data/notes.txt"
(cd "$work/run" && "$work/zyvel/bin/zva-pack" DATA.ZVA "$work/tree/data") > "$work/pack.log" 2>&1 ||
  fail "the installed zva-pack does not run" "$work/pack.log"

mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(Consumer LANGUAGES C CXX)

find_package(Zyvel 2.0 QUIET)
if(Zyvel_FOUND)
  message(FATAL_ERROR "find_package(Zyvel 2.0) takes version ${Zyvel_VERSION}")
endif()

# The names the package's own dependencies would set, as this program's own.
foreach(prefix SDL2 FREETYPE FONTCONFIG MPG123 PNG ZLIB OGG VORBIS THEORA JPEG)
  foreach(suffix FOUND LIBRARIES LIBRARY_DIRS LINK_LIBRARIES INCLUDE_DIRS LDFLAGS CFLAGS VERSION)
    set(${prefix}_${suffix} "mine")
  endforeach()
endforeach()
set(Threads_FOUND "mine")
get_cmake_property(names_before VARIABLES)
foreach(name IN LISTS names_before)
  set(before_${name} "${${name}}")
endforeach()

find_package(Zyvel 1.0 REQUIRED)

# The package's own results (Zyvel_DIR, Zyvel_FOUND) and the last regular expression's matches
# are find_package's to set.
list(FILTER names_before EXCLUDE REGEX "^(Zyvel_|CMAKE_MATCH_)")
foreach(name IN LISTS names_before)
  if(NOT "${${name}}" STREQUAL "${before_${name}}")
    list(APPEND changed "${name}")
  endif()
endforeach()
if(changed)
  message(FATAL_ERROR "find_package(Zyvel) changed the caller's ${changed}")
endif()

add_executable(read_archive read_archive.cpp)
target_link_libraries(read_archive PRIVATE Zyvel::zyvel)
PROJECT
cat > "$work/consumer/read_archive.cpp" <<'PROGRAM'
#include <cstdio>
#include <string>

#include "zyvel/zyvel.h"

int main() {
  StreamHandle file = StreamFileOpen("data\\notes.txt", 0, 1, 0);
  if (!file) return 1;
  std::string text;
  char buffer[256];
  int got;
  while ((got = StreamFileRead(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  StreamFileClose(file);
  std::fputs(text.c_str(), stdout);
  return 0;
}
PROGRAM
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$work/zyvel" > "$work/consumer.log" 2>&1 ||
  fail "a project does not find the package as it should" "$work/consumer.log"
cmake --build "$work/consumer/build" > "$work/consumer.log" 2>&1 ||
  fail "a Debug program does not build against the installed package" "$work/consumer.log"
(cd "$work/run" && exec "$work/consumer/build/read_archive") > "$work/notes.txt" 2> "$work/read.log" ||
  fail "the program does not read the archive zva-pack made" "$work/read.log"
cmp -s "$work/notes.txt" "$work/tree/data/notes.txt" ||
  fail "the archive zva-pack made does not give back the notes" "$work/notes.txt"

cmake -S "$source/examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/zyvel" > "$work/configure.log" 2>&1 ||
  fail "the example does not configure against the installed package" "$work/configure.log"
cmake --build "$work/example" > "$work/build.log" 2>&1 ||
  fail "the example does not build against the installed package" "$work/build.log"
if grep -qE "$source/(library|platform)/" "$work/example/build.ninja"; then
  fail "the example reaches into the source tree"
fi

# A display of the test's own.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb=$!
display_known() { grep -q . "$work/display"; }
poll 300 display_known || fail "Xvfb did not start"
display=":$(head -n 1 "$work/display")"

# The library keeps a lock file per program in XDG_RUNTIME_DIR; another copy running on this
# machine must not count.
(cd "$work/example" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work" \
  ./hello_zyvel > "$work/output.txt" 2>&1) &
program=$!

window=""
find_window() {
  kill -0 "$program" 2> /dev/null || fail "the example ended before its window opened" "$work/example/Log.txt"
  window=$(DISPLAY=$display xdotool search --name '^Hello Zyvel$' 2> /dev/null | head -n 1)
  [ -n "$window" ]
}
poll 600 find_window || fail "no window"

# The picture pixel for pixel where the example draws it, and some light pixel in the text's line.
picture_rgb=$(convert "$source/examples/hello_zyvel.png" -depth 8 rgb:- | md5sum)
shows_picture_and_text() {
  DISPLAY=$display import -window "$window" "$work/shot.png" 2> /dev/null || return 1
  [ "$(convert "$work/shot.png" -crop 96x96+152+40 -depth 8 rgb:- | md5sum)" = "$picture_rgb" ] &&
    [ "$(convert "$work/shot.png" -crop 352x20+24+176 -format '%[fx:maxima.r > 0.5]' info:)" = 1 ]
}
poll 300 shows_picture_and_text || fail "the window does not show the picture and the text"

DISPLAY=$display timeout 10 xdotool windowfocus --sync "$window" keydown Escape 2> /dev/null
ended() { ! kill -0 "$program" 2> /dev/null; }
poll 600 ended || fail "Escape did not end the example"
wait "$program"
status=$?
program=0
[ "$status" -eq 0 ] || fail "the example ended with $status" "$work/example/Log.txt"

echo "1 passed, 0 failed"
