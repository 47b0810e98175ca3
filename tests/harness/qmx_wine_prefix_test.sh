#!/usr/bin/env bash
# The Wine prefix of tools/wine.sh on trial: a prefix made before 32-bit Wine was installed
# holds no 32-bit system DLLs, so once 32-bit Wine is there it is made again; one that holds
# them, or any prefix on a machine without 32-bit Wine, is kept. Stand-ins for Wine's
# loaders and server note what they are asked to do; the stand-in wineboot makes a prefix
# as Wine does, with the 32-bit system DLLs only when the 32-bit loader exists.
#   qmx_wine_prefix_test.sh <checkout> <scratch folder>
set -uo pipefail
source=$1 work=$2
source "$source/tests/harness/qmx_checks.sh"

rm -rf "$work"
mkdir -p "$work/bin"
source "$source/tools/wine.sh"
cat >"$work/bin/wine64" <<'EOF'
#!/usr/bin/env bash
echo "wine64 $*" >>"$QMX_STAND_IN_CALLS"
if [ "$*" = "wineboot -i" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/system32"
  touch "$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
  if [ -x "$QMX_STAND_IN_WINE32" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/syswow64"
    touch "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll"
  fi
fi
EOF
printf '#!/usr/bin/env bash\necho "wineserver $*" >>"$QMX_STAND_IN_CALLS"\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine64" "$work/bin/wineserver"
WINE="$work/bin/wine64" WINESERVER="$work/bin/wineserver" WINE32="$work/bin/wine"
export QMX_STAND_IN_CALLS="$work/calls" QMX_STAND_IN_WINE32="$WINE32"

# scenario <name> <32-bit Wine: installed|missing> <the prefix: none|64-bit|both>: the
# prefix as an earlier run left it, then made ready as ./run setup does; what it printed
# goes to $work/<name>.out.
scenario() {
  local name=$1 wine32=$2 made=$3
  export WINEPREFIX="$work/$name/prefix"
  mkdir -p "$work/$name"
  rm -f "$WINE32" "$QMX_STAND_IN_CALLS"
  if [ "$made" != none ]; then
    [ "$made" = 64-bit ] || printf '#!/usr/bin/env bash\n' >"$WINE32"
    chmod +x "$WINE32" 2>/dev/null
    "$WINE" wineboot -i
    touch "$WINEPREFIX/.qmx-ready" "$WINEPREFIX/earlier-run"
    rm -f "$WINE32" "$QMX_STAND_IN_CALLS"
  fi
  if [ "$wine32" = installed ]; then
    printf '#!/usr/bin/env bash\n' >"$WINE32"
    chmod +x "$WINE32"
  fi
  wine_prefix_build >"$work/$name.out" 2>&1
  echo "== $name"
  cat "$work/$name.out"
}

made_again() { [ -f "$QMX_STAND_IN_CALLS" ] && grep -qx "wine64 wineboot -i" "$QMX_STAND_IN_CALLS"; }
kept() { [ -f "$WINEPREFIX/earlier-run" ] && [ ! -f "$QMX_STAND_IN_CALLS" ]; }
has_wow64() { [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; }

scenario upgraded installed 64-bit
check "upgraded: the 64-bit-only prefix is made again" made_again
check "upgraded: nothing of the old prefix is left" [ ! -e "$WINEPREFIX/earlier-run" ]
check "upgraded: the new prefix holds the 32-bit system DLLs" has_wow64
check "upgraded: it is ready" wine_prefix_ready
check "upgraded: the run says why" grep -qF "has no 32-bit system DLLs" "$work/upgraded.out"

scenario both installed both
check "both: a prefix with the 32-bit system DLLs is kept" kept
check "both: it is ready" wine_prefix_ready

scenario only64 missing 64-bit
check "only64: without 32-bit Wine the 64-bit prefix is kept" kept
check "only64: it is ready" wine_prefix_ready

scenario fresh installed none
check "fresh: a missing prefix is made" made_again
check "fresh: with the 32-bit system DLLs" has_wow64
check "fresh: the run says it creates it" grep -qF "creating Wine prefix" "$work/fresh.out"

checks_done
