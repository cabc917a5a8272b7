# Shared by the Windows scripts (sourced, not run): the Debian packages the Windows leg needs, the
# MinGW-w64 prefix unpacked into a cache outside the repo (windows_toolchain says where it is looked
# for), and a throw-away Wine prefix.

windows_packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 qt6-base-dev-tools qt6-l10n-tools cmake ninja-build ccache
  nsis zip unzip python3 xvfb xdotool x11-apps fonts-noto-cjk
  # The notices come from these packages' copyright files.
  libqt6core6 libssl3 libsqlite3-0 libqcoro6core0 libqt6keychain1 gcc-mingw-w64-base mingw-w64-common
  nlohmann-json3-dev fonts-material-design-icons-iconfont
)

# Debian keeps Wine's programs out of PATH (wine64 is only a loader name there).
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
command -v wine64 >/dev/null 2>&1 && [ ! -x "$wine" ] && wine=$(command -v wine64)
command -v wineserver >/dev/null 2>&1 && [ ! -x "$wineserver" ] && wineserver=$(command -v wineserver)

windows_setup() {
  local missing=() p
  for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "windows: installing ${missing[*]}" >&2
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Sets $windows_prefix to the unpacked MinGW-w64 prefix. The first of these wins:
#   $PEWMARK_MINGW_TOOLCHAIN     the prefix tarball, or a prefix unpacked already (used where it is);
#   pewmark-mingw64.tar.xz       in shared/toolchains/ beside the checkout $1, or one level further up
#                                (a worktree's checkout sits one folder deeper);
#   the cache                    what an earlier run unpacked, for a clone with no tarball beside it.
# A tarball is unpacked into ${XDG_CACHE_HOME:-~/.cache}/pewmark/toolchain, and again only when its
# sha256 differs from the one stamped there: a tarball replaced in place keeps its name and may keep
# its size and time. Checkouts share the cache, so the unpacking holds a lock and is moved in whole
# once complete; the others wait for it and never see half a prefix.
windows_toolchain() {
  local root=$1 name=pewmark-mingw64.tar.xz file=share/pewmark/toolchain-mingw64.cmake
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/pewmark
  local into=$cache/toolchain source= dir
  windows_prefix=
  if [ -n "${PEWMARK_MINGW_TOOLCHAIN:-}" ]; then
    if [ ! -e "$PEWMARK_MINGW_TOOLCHAIN" ]; then
      echo "windows: PEWMARK_MINGW_TOOLCHAIN=$PEWMARK_MINGW_TOOLCHAIN does not exist" >&2
      return 1
    fi
    source=$PEWMARK_MINGW_TOOLCHAIN
  else
    for dir in "$root/../shared/toolchains" "$root/../../shared/toolchains"; do
      if [ -f "$dir/$name" ]; then
        source=$dir/$name
        break
      fi
    done
  fi
  if [ -d "$source" ]; then
    windows_prefix=$(cd "$source" && pwd)
  elif [ -n "$source" ]; then
    local stamp
    stamp=$(sha256sum "$source" | cut -d' ' -f1) || return 1
    mkdir -p "$cache"
    (
      flock 9
      [ "$(cat "$into/stamp" 2>/dev/null || true)" = "$stamp" ] && exit 0
      echo "windows: unpacking the MinGW-w64 prefix ($source)" >&2
      rm -rf "$into.new" "$into.old"
      mkdir -p "$into.new"
      if ! tar -xJf "$source" -C "$into.new"; then
        rm -rf "$into.new"
        echo "windows: $source could not be unpacked" >&2
        exit 1
      fi
      echo "$stamp" >"$into.new/stamp"
      [ -e "$into" ] && mv "$into" "$into.old"
      mv "$into.new" "$into"
      rm -rf "$into.old"
    ) 9>"$cache/toolchain.lock" || return 1
    windows_prefix=$into/pewmark-mingw64
  elif { [ ! -f "$cache/toolchain.lock" ] || flock -s "$cache/toolchain.lock" true; } &&
    [ -f "$into/pewmark-mingw64/$file" ]; then
    # Looked at once an unpacking under way has ended.
    windows_prefix=$into/pewmark-mingw64
  else
    echo "windows: no MinGW-w64 prefix: set PEWMARK_MINGW_TOOLCHAIN to $name (or to the folder it unpacks" >&2
    echo "  to), or put $name in shared/toolchains/ beside the checkout's folder; none is unpacked in $into" >&2
    return 1
  fi
  if [ ! -f "$windows_prefix/$file" ]; then
    echo "windows: $windows_prefix has no $file: not a MinGW-w64 prefix of this project" >&2
    windows_prefix=
    return 1
  fi
}

# Empties the build folder $1 when it was configured with another toolchain file than $2: CMake
# keeps the first one for good, and a toolchain unpacked elsewhere since then would not be found.
windows_forget_other_toolchain() {
  local dir=$1 file=$2 cached
  # The cache takes a new -D value, but the compiler checks under CMakeFiles keep including the
  # first file: both must name this one.
  cached=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  if [ -z "$cached" ] || [ "$cached" = "$file" ]; then
    cached=$(sed -n 's/^include("\(.*toolchain[^"]*\)")$/\1/p' "$dir"/CMakeFiles/*/CMakeSystem.cmake 2>/dev/null |
      grep -vxF -- "$file" | head -n 1 || true)
  fi
  if [ -n "$cached" ] && [ "$cached" != "$file" ]; then
    echo "windows: $dir was configured with $cached; configuring it again with $file" >&2
    rm -rf "$dir"
  fi
}

# Configures and builds the app for Windows in $1 (Release, no tests); extra CMake options follow.
windows_build_app() {
  local dir=$1
  shift
  windows_forget_other_toolchain "$dir" "$windows_prefix/share/pewmark/toolchain-mingw64.cmake"
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$windows_prefix/share/pewmark/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPEWMARK_WERROR=ON -DPEWMARK_BUILD_TESTS=OFF -DPEWMARK_BUILD_BENCH=OFF \
    -DPEWMARK_BUILD_FUZZ=OFF "$@" >&2
  cmake --build "$dir" -j "${PEWMARK_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target pewmark >&2
}

# Puts the executable $1 into the folder $2 with every DLL it and its plugins load from the prefix's
# bin/ (found by walking the import tables, so a new dependency cannot be forgotten) and the plugins
# Qt loads by name at run time: the window system, the native style, TLS (Schannel; the
# certificate-only backend is its fallback) and the JPEG/GIF/ICO readers for people's photos.
windows_stage_app() {
  local app=$1 stage=$2 plugin
  mkdir -p "$stage"
  cp "$app" "$stage/"
  declare -gA windows_seen=()
  windows_bundle_imports "$app" "$stage"
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll \
    tls/qcertonlybackend.dll imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$windows_prefix/plugins/$plugin" "$stage/$plugin"
    windows_bundle_imports "$stage/$plugin" "$stage"
  done
}

# An import the prefix lacks must be a Windows system DLL (Wine has every one of those); anything
# else would be missing on a door PC.
windows_bundle_imports() {
  local binary=$1 stage=$2 dll lower found
  local wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  while read -r dll; do
    lower=${dll,,}
    [ -n "${windows_seen[$lower]:-}" ] && continue
    windows_seen[$lower]=1
    found=$(find "$windows_prefix/bin" -maxdepth 1 -iname "$dll" -print -quit)
    if [ -n "$found" ]; then
      cp "$found" "$stage/"
      windows_bundle_imports "$found" "$stage"
    elif [ ! -e "$wine_dlls/$lower" ] && [[ $lower != api-ms-win-* ]]; then
      echo "windows: $(basename "$binary") needs $dll, which neither the toolchain nor Windows has" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
}

# A fresh 64-bit Wine prefix in $1 for the Windows user $2, with the crash dialog off. Wine names
# the profile folder (C:\users\NAME) after $USER when the prefix is first made.
windows_new_prefix() {
  local prefix=$1 user=$2
  mkdir -p "$prefix"
  USER="$user" LOGNAME="$user" WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wine" wineboot -i >/dev/null 2>&1
  USER="$user" LOGNAME="$user" WINEPREFIX="$prefix" WINEDEBUG=-all \
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  USER="$user" LOGNAME="$user" WINEPREFIX="$prefix" WINEDEBUG=-all "$wineserver" -w
  # Wine links Documents, Desktop, … to the Unix home; the app's store belongs inside the profile.
  local link
  for link in "$prefix/drive_c/users/$user"/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir "$link"
    fi
  done
}

# Starts Xvfb on a free display; sets $xvfb_pid and $DISPLAY.
windows_start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x900x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r -t 30 number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || { echo "windows: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
}

# A PNG of the whole virtual screen.
windows_screenshot() {
  xwd -root -silent -display "$DISPLAY" | python3 "$(dirname "${BASH_SOURCE[0]}")/xwd-to-png.py" "$1"
}

