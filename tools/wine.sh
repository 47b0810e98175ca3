# Sourced by ./run: owns the Wine prefix that runs the cross-built programs.
# One prefix per machine and Wine version, kept in a cache folder outside the build tree.
# Several runs (two clones, or ./run test beside ./run bench) may share the prefix at
# once: each holds a shared lock on it while it uses the Wine server, and only the last
# one to finish stops the server; each maps its own drive letter to its build tree.

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Drive letters a run may map to its build tree, T: first.
QMX_DRIVE_LETTERS="t s r q p o n m"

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
# A run that finds another creating it waits for it.
wine_prefix_create() {
  wine_select_prefix
  wine_prefix_ready && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec {create_lock}>"$WINEPREFIX.lock"
  if ! flock -n "$create_lock"; then
    echo "waiting for another run to create the Wine prefix $WINEPREFIX"
    flock "$create_lock"
  fi
  if ! wine_prefix_ready; then
    echo "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.qmx-ready"
  fi
  exec {create_lock}>&-
}

# Joins the runs using the prefix's server, starting the server when none runs. The
# shared lock waits while a finishing run stops the server.
wine_server_join() {
  exec {server_lock}>"$WINEPREFIX/.qmx-server.lock"
  if ! flock -s -n "$server_lock"; then
    echo "waiting for another run to stop the Wine server"
    flock -s "$server_lock"
  fi
  # -p fails when a server already runs for the prefix; that one is used then.
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null || true
  # One program started with output to /dev/null, so that Wine's helper processes are
  # detached before anything reads a pipe.
  "$WINE" wineboot >/dev/null 2>&1 </dev/null
}

# Leaves the server; the last run to leave removes sandbox keys left behind by crashed
# tests and stops the server.
wine_server_leave() {
  [ -n "${server_lock:-}" ] || return 0
  if flock -x -n "$server_lock"; then
    wine_run_quiet reg delete 'HKCU\Software\QmxTestSandbox' /f || true
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
  fi
  exec {server_lock}>&-
  server_lock=
}

# Takes a drive letter for this run: the first one no other run holds. Sets QMX_DRIVE.
wine_drive_take() {
  local letter
  while :; do
    for letter in $QMX_DRIVE_LETTERS; do
      exec {drive_lock}>"$WINEPREFIX/.qmx-drive-$letter.lock"
      if flock -n "$drive_lock"; then
        export QMX_DRIVE=$letter
        return 0
      fi
      exec {drive_lock}>&-
    done
    echo "waiting for a free drive letter (every one of $QMX_DRIVE_LETTERS is in use by another run)"
    sleep 5
  done
}

# Maps this run's drive to the given folder so that programs there run from a short path.
wine_map_drive() {
  ln -sfn "$1" "$WINEPREFIX/dosdevices/$QMX_DRIVE:"
  export QMX_SHORT_ROOT="$1"
}

wine_run_quiet() {
  "$WINE" "$@" >/dev/null 2>&1 </dev/null
}
