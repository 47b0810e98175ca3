# Sourced by ./run: owns the Wine prefix that runs the cross-built programs.
# One prefix per machine and Wine version, kept in a cache folder outside the build tree.

WINE=/usr/lib/wine/wine64
# The 32-bit loader (package wine32:i386), which runs the x86 programs in the same prefix.
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Drive letters a run may map to its build tree, T: first.
QMX_DRIVE_LETTERS="t s r q p o n m"
# The exit code flock gives when a lock taken without waiting is busy.
QMX_LOCK_BUSY=75

# Names the prefix after the installed Wine version; call once Wine is installed.
wine_select_prefix() {
  local version
  version=$("$WINE" --version | tr ' ()~' '____')
  export WINEPREFIX="${QMX_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx-wine}/$version"
}

# Ready once made; with 32-bit Wine installed, only when it also holds the 32-bit system
# DLLs. A prefix made before 32-bit Wine was installed has none (a 32-bit program stops
# with "could not load kernel32.dll"), and "wineboot -u" does not add them.
wine_prefix_ready() {
  [ -f "$WINEPREFIX/.qmx-ready" ] || return 1
  [ ! -x "$WINE32" ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]
}

# wine_lock_free <-x|-s> <file>: whether the lock could be taken now (it is not kept).
wine_lock_free() {
  flock -n "$1" "$2" true
}

# Creates the prefix once, with the null graphics driver so that windows are headless.
# A run that finds another creating it waits for it; runs using the prefix hold its lock
# shared (wine_session), so one that must make it again waits for them to leave.
wine_prefix_create() {
  wine_select_prefix
  wine_prefix_ready && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  wine_lock_free -x "$WINEPREFIX.lock" || echo "waiting for other runs to leave or create the Wine prefix $WINEPREFIX"
  flock -x -o "$WINEPREFIX.lock" bash -c "source '$BASH_SOURCE'; wine_select_prefix; wine_prefix_build"
}

# wine_prefix_build [<dpi>]: makes the prefix at WINEPREFIX unless it is ready; with a DPI,
# every program started in it sees that DPI.
wine_prefix_build() {
  wine_prefix_ready && return 0
  if [ -f "$WINEPREFIX/.qmx-ready" ]; then
    echo "the Wine prefix $WINEPREFIX has no 32-bit system DLLs (it was made before 32-bit Wine was installed): making it again"
  else
    echo "creating Wine prefix $WINEPREFIX"
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  [ -z "${1:-}" ] ||
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 </dev/null
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.qmx-ready"
}

# wine_session <run subcommand...>: runs ./run <subcommand> with the prefix's Wine server
# up, holding a shared lock on the server and a drive letter of its own (QMX_DRIVE). The
# last run to leave removes sandbox keys and temporary folders left behind by tests and
# stops the server.
wine_session() {
  local lock="$WINEPREFIX/.qmx-server.lock" status=0
  wine_lock_free -s "$WINEPREFIX.lock" || echo "waiting for another run to create the Wine prefix $WINEPREFIX"
  wine_lock_free -s "$lock" || echo "waiting for another run to stop the Wine server"
  flock -s -o "$WINEPREFIX.lock" flock -s -o "$lock" "$root/run" _wine-drive "$@" || status=$?
  flock -x -n -o "$lock" bash -c "source '$BASH_SOURCE'; wine_select_prefix; wine_server_stop" || true
  return $status
}

# Called by ./run _wine-drive: starts the server when none runs and takes the first free
# drive letter for the rest of the run.
wine_drive_session() {
  # -p fails when a server already runs for the prefix; that one is used then. One
  # program is started with output to /dev/null, so that Wine's helper processes are
  # detached before anything reads a pipe.
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null || true
  "$WINE" wineboot >/dev/null 2>&1 </dev/null
  # The desktop process is started here, detached from every pipe, rather than by the
  # first test that makes a window (it would keep that test's output pipe open).
  local starter="${QMX_BUILD_DIR:-$root/build}/bin/qmx_desktop_starter.exe"
  [ ! -f "$starter" ] || "$WINE" "$starter" >/dev/null 2>&1 </dev/null || true
  local letter status
  while :; do
    for letter in $QMX_DRIVE_LETTERS; do
      status=0
      QMX_DRIVE=$letter flock -n -E $QMX_LOCK_BUSY -o "$WINEPREFIX/.qmx-drive-$letter.lock" "$root/run" "$@" ||
        status=$?
      [ $status -eq $QMX_LOCK_BUSY ] || return $status
    done
    echo "waiting for a free drive letter (every one of $QMX_DRIVE_LETTERS is in use by another run)"
    sleep 5
  done
}

wine_server_stop() {
  wine_run_quiet reg delete 'HKCU\Software\QmxTestSandbox' /f || true
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  # The tests' temporary folders that could not be removed while a DLL of the program
  # still held a file in them (the banner DLL keeps its own log file open until it ends).
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/qmx[0-9]*-[0-9]*
}

# Maps this run's drive to the given folder so that programs there run from a short path.
wine_map_drive() {
  ln -sfn "$1" "$WINEPREFIX/dosdevices/${QMX_DRIVE:-t}:"
  export QMX_SHORT_ROOT="$1"
}

wine_run_quiet() {
  "$WINE" "$@" >/dev/null 2>&1 </dev/null
}
