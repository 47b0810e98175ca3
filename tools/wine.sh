# Sourced by ./run: owns the Wine prefix that runs the cross-built programs.
# One prefix per machine and Wine version, kept in a cache folder outside the build tree.

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Names the prefix after the installed Wine version; call once Wine is installed.
wine_select_prefix() {
  local version
  version=$("$WINE" --version | tr ' ()~' '____')
  export WINEPREFIX="${QMX_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx-wine}/$version"
}

wine_prefix_ready() {
  [ -f "$WINEPREFIX/.qmx-ready" ]
}

# Creates the prefix once, with the null graphics driver so that windows are headless.
wine_prefix_create() {
  wine_select_prefix
  wine_prefix_ready && return 0
  echo "creating Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.qmx-ready"
}

# Maps drive T: to the given folder so that programs there run from a short path.
wine_map_drive() {
  ln -sfn "$1" "$WINEPREFIX/dosdevices/t:"
}

# Starts a persistent server and one program with output to /dev/null, so that
# Wine's helper processes are detached before anything reads a pipe.
wine_server_start() {
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null
  "$WINE" wineboot >/dev/null 2>&1 </dev/null
}

wine_server_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}

wine_run_quiet() {
  "$WINE" "$@" >/dev/null 2>&1 </dev/null
}
