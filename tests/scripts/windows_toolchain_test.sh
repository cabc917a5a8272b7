#!/usr/bin/env bash
# windows_toolchain (scripts/windows-common.sh), the one lookup of the MinGW-w64 prefix that the
# Windows leg and the release scripts share, against small fake prefix tarballs in a scratch folder:
# every place it is found, the cache it is unpacked into, and what it says when there is none.
#   bash tests/scripts/windows_toolchain_test.sh [REPO]
set -uo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
source "$repo/scripts/windows-common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { # what, then a condition that must hold
  if eval "$2"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
}

# A prefix tarball whose marker file says which one it is; $2 names a file only that one has.
make_tarball() {
  local out=$1 marker=$2 only=${3:-}
  local tree
  tree=$(mktemp -d "$scratch/tree.XXXX")
  mkdir -p "$tree/pewmark-mingw64/share/pewmark" "$(dirname "$out")"
  echo "# fake toolchain file" >"$tree/pewmark-mingw64/share/pewmark/toolchain-mingw64.cmake"
  echo "$marker" >"$tree/pewmark-mingw64/marker"
  [ -n "$only" ] && touch "$tree/pewmark-mingw64/$only"
  tar -cJf "$out" -C "$tree" pewmark-mingw64
  rm -rf "$tree"
}

# A fresh world: a checkout at $scratch/N/x/checkout, an empty cache, no variable.
world=0
new_world() {
  world=$((world + 1))
  base=$scratch/$world
  checkout=$base/x/checkout
  mkdir -p "$checkout"
  export XDG_CACHE_HOME=$base/cache
  cached=$XDG_CACHE_HOME/pewmark/toolchain/pewmark-mingw64
  unset PEWMARK_MINGW_TOOLCHAIN
}

# Runs the lookup in a subshell, as a script would; sets $found, $said and $status.
look() {
  local out=$scratch/out err=$scratch/err
  (windows_toolchain "$checkout" && echo "$windows_prefix") >"$out" 2>"$err"
  status=$?
  found=$(cat "$out")
  said=$(cat "$err")
}
marker_is() { [ "$(cat "$found/marker" 2>/dev/null)" = "$1" ]; }
said_has() { grep -qF -- "$1" <<<"$said"; }
unpacked() { said_has "unpacking"; }

# 1. The variable names a tarball: it is unpacked into the cache.
new_world
make_tarball "$base/elsewhere/my-toolchain.tar.xz" env-tarball
export PEWMARK_MINGW_TOOLCHAIN=$base/elsewhere/my-toolchain.tar.xz
look
check "variable, tarball: found" '[ "$status" -eq 0 ]'
check "variable, tarball: unpacked into the cache" '[ "$found" = "$cached" ]'
check "variable, tarball: its contents" 'marker_is env-tarball'
check "variable, tarball: no half-unpacked folder left" '[ ! -e "$XDG_CACHE_HOME/pewmark/toolchain.new" ]'

# 2. The variable names an unpacked prefix: used where it is, the cache untouched.
new_world
make_tarball "$base/t.tar.xz" env-prefix
mkdir -p "$base/mine" && tar -xJf "$base/t.tar.xz" -C "$base/mine"
export PEWMARK_MINGW_TOOLCHAIN=$base/mine/pewmark-mingw64
look
check "variable, prefix: used in place" '[ "$status" -eq 0 -a "$found" = "$base/mine/pewmark-mingw64" ]'
check "variable, prefix: nothing unpacked" '[ ! -e "$XDG_CACHE_HOME/pewmark/toolchain" ]'

# 3. The variable wins over a tarball beside the checkout, and a wrong one is said, not passed over.
make_tarball "$base/x/shared/toolchains/pewmark-mingw64.tar.xz" sibling
export PEWMARK_MINGW_TOOLCHAIN=$base/nowhere.tar.xz
look
check "variable, missing: fails" '[ "$status" -ne 0 -a -z "$found" ]'
check "variable, missing: says which" 'said_has "PEWMARK_MINGW_TOOLCHAIN=$base/nowhere.tar.xz does not exist"'
mkdir -p "$base/empty"
export PEWMARK_MINGW_TOOLCHAIN=$base/empty
look
check "variable, not a prefix: fails and says so" '[ "$status" -ne 0 ] && said_has "has no share/pewmark/toolchain-mingw64.cmake"'

# 4. The tarball beside the checkout's folder, and one level further up (a worktree's checkout).
new_world
make_tarball "$base/x/shared/toolchains/pewmark-mingw64.tar.xz" beside
look
check "beside the checkout: found and unpacked" '[ "$status" -eq 0 -a "$found" = "$cached" ] && marker_is beside'
new_world
make_tarball "$base/shared/toolchains/pewmark-mingw64.tar.xz" one-up only-in-A
look
check "one level further up: found and unpacked" '[ "$status" -eq 0 -a "$found" = "$cached" ] && marker_is one-up'

# 5. The same tarball again is not unpacked again.
touch "$cached/left-by-a-build"
look
check "same tarball: not unpacked again" '[ "$status" -eq 0 ] && ! unpacked && [ -e "$cached/left-by-a-build" ]'

# 6. A tarball replaced in place with the same size and time is unpacked again, with nothing of the old left.
tarball=$base/shared/toolchains/pewmark-mingw64.tar.xz
cp -p "$tarball" "$scratch/old.tar.xz"
make_tarball "$tarball" ONE-UP only-in-B
touch -r "$scratch/old.tar.xz" "$tarball"
if [ "$(stat -c %s "$tarball")" != "$(stat -c %s "$scratch/old.tar.xz")" ]; then
  echo "note: the two fake tarballs differ in size; the same-size case is not shown"
fi
look
check "changed tarball: unpacked again" '[ "$status" -eq 0 ] && unpacked && marker_is ONE-UP && [ -e "$found/only-in-B" ]'
check "changed tarball: nothing of the old unpacking is left" '[ ! -e "$cached/left-by-a-build" -a ! -e "$cached/only-in-A" ]'

# 7. No tarball anywhere: what the cache holds is used.
rm -rf "$base/shared"
look
check "cache only: found" '[ "$status" -eq 0 -a "$found" = "$cached" ] && marker_is ONE-UP && ! unpacked'

# 8. Nothing anywhere: a clear failure that says what to do.
new_world
look
check "nothing: fails" '[ "$status" -ne 0 -a -z "$found" ]'
check "nothing: says what to set and where to put the tarball" 'said_has "set PEWMARK_MINGW_TOOLCHAIN" && said_has "pewmark-mingw64.tar.xz in shared/toolchains/"'

# 9. Two checkouts at once on an empty cache: one unpacks, the other waits; both get the whole prefix.
new_world
make_tarball "$base/x/shared/toolchains/pewmark-mingw64.tar.xz" together
(windows_toolchain "$checkout" && cat "$windows_prefix/marker") >"$scratch/a" 2>&1 &
first=$!
(windows_toolchain "$checkout" && cat "$windows_prefix/marker") >"$scratch/b" 2>&1 &
second=$!
wait $first
a=$?
wait $second
b=$?
check "two at once: both find it" '[ $a -eq 0 -a $b -eq 0 ]'
check "two at once: both read the whole prefix" 'grep -qx together "$scratch/a" && grep -qx together "$scratch/b"'
check "two at once: unpacked once" '[ "$(cat "$scratch/a" "$scratch/b" | grep -c unpacking)" -eq 1 ]'

# 10. A tarball that does not unpack fails and leaves the cache as it was.
new_world
make_tarball "$base/x/shared/toolchains/pewmark-mingw64.tar.xz" good
look
echo "not a tarball" >"$base/x/shared/toolchains/pewmark-mingw64.tar.xz"
look
check "broken tarball: fails and says so" '[ "$status" -ne 0 ] && said_has "could not be unpacked"'
check "broken tarball: the earlier unpacking stays" '[ "$(cat "$cached/marker")" = good ]'

# 11. A build folder configured with a toolchain file from another place is emptied; one with the
# same file, or not configured yet, is kept.
new_world
mkdir -p "$base/build"
printf 'CMAKE_TOOLCHAIN_FILE:FILEPATH=/old/place/toolchain-mingw64.cmake\n' >"$base/build/CMakeCache.txt"
windows_forget_other_toolchain "$base/build" /new/place/toolchain-mingw64.cmake 2>/dev/null
check "moved toolchain: the old build folder is emptied" '[ ! -e "$base/build" ]'
mkdir -p "$base/build"
printf 'CMAKE_TOOLCHAIN_FILE:FILEPATH=/new/place/toolchain-mingw64.cmake\n' >"$base/build/CMakeCache.txt"
windows_forget_other_toolchain "$base/build" /new/place/toolchain-mingw64.cmake 2>/dev/null
check "same toolchain: the build folder stays" '[ -f "$base/build/CMakeCache.txt" ]'
mkdir -p "$base/build/CMakeFiles/3.25.1"
printf 'include("/old/place/toolchain-mingw64.cmake")\n' >"$base/build/CMakeFiles/3.25.1/CMakeSystem.cmake"
windows_forget_other_toolchain "$base/build" /new/place/toolchain-mingw64.cmake 2>/dev/null
check "moved toolchain, cache already updated: the compiler checks still name the old one" '[ ! -e "$base/build" ]'
mkdir -p "$base/fresh"
windows_forget_other_toolchain "$base/fresh" /new/place/toolchain-mingw64.cmake 2>/dev/null
check "unconfigured folder: kept" '[ -d "$base/fresh" ]'

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
