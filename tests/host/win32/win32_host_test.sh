#!/bin/bash
# Runs the Windows host (Voxilo.exe) under Wine on a virtual X display with the stand-in application
# as data\app.so, and checks the overlay channel's replies, the window, the arguments and the run log.
# Usage: win32_host_test.sh <Voxilo.exe> <test app.dll> <scratch folder>
# Exits 77 (skipped) when the cross-built files, Wine or Xvfb are missing; fails when they are there
# but the Wine prefix cannot be made.
set -u
exe=$1 dll=$2 scratch=$3

skip() { echo "SKIPPED: $*"; exit 77; }
[[ -f $exe && -f $dll ]] || skip "the Windows host was not cross-built (no MinGW-w64 compiler)"
command -v wine >/dev/null || skip "wine is not installed"
command -v xvfb-run >/dev/null || skip "xvfb-run is not installed"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_line() { # file (written in text mode, so with CR LF line ends), exact line
    tr -d '\r' <"$1" | grep -qxF -- "$2" || fail "$1 lacks the line: $2"
}

export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
mkdir -p "$WINEPREFIX"

# One virtual display for all runs, on a display number the server picks itself.
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
display_file=$scratch/display
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1920x1600x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    timeout 10 wineserver -k >/dev/null 2>&1
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
    [[ -s $display_file ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -s $display_file ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"

if [[ ! -f $WINEPREFIX/system.reg ]]; then
    # Wine is installed, so a prefix that cannot be made is a fault of this machine's Wine, not a
    # missing tool: it fails the test with Wine's own words.
    if ! timeout 120 wineboot -i >"$scratch/wineboot.txt" 2>&1; then
        echo "FAIL: the Wine prefix $WINEPREFIX could not be created:"
        tail -n 20 "$scratch/wineboot.txt"
        exit 1
    fi
fi

run_host() { # folder, arguments...: runs Voxilo.exe in the folder, output in out.txt and err.txt
    local folder=$1
    shift
    (cd "$folder" && timeout 60 wine "$exe" "$@" >out.txt 2>err.txt)
}

# A fresh folder without logs: the host creates logs\crash_log.txt there.
work=$scratch/run
rm -rf "$work"
mkdir -p "$work/data"
cp "$dll" "$work/data/app.so"

run_host "$work" a ü
rc=$?
[[ $rc == 0 ]] || fail "the host ended with $rc, expected 0"
result=$work/result.txt
if [[ ! -f $result ]]; then
    fail "the application did not run (no result.txt)"
else
    while IFS= read -r line; do expect_line "$result" "$line"; done <<'LINES'
argc: 2
argument 1: 1 bytes
argument 2: 2 bytes
main window size: 600 800
main window centred: yes
main window: visible topmost
icon 101: yes
product version: 1.314.32+25121119
isPip before: success false
floatingText closed: success true
startPip: success true
startPip again: success true
overlay windows: 1
overlay frame: 100 100 600 400 topmost
overlay alpha: 200 frameless
hit tests: left bottom-right top client
isPip open: success true
floatingText map: success true
painted: title yes, original yes, close glyph yes, black body yes
floatingText original only: success true
floatingText string: not implemented
unknown method: not implemented
malformed: not implemented
closePip: success true
isPip after close: success false
closePip without window: success true
startPip for click: success true
isPip after click: success false
LINES
fi
grep -qF "Unable to construct method call from message on channel com.qemtra.voxilo.floating" "$work/err.txt" ||
    fail "no report of the malformed call on standard error"
log=$work/logs/crash_log.txt
stamp='\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\]'
[[ -f $log ]] || fail "no logs/crash_log.txt"
[[ $(wc -l <"$log") == 1 ]] || fail "a normal run leaves exactly one log line"
grep -qE "^$stamp Program exited normally"$'\r'"?\$" "$log" || fail "no 'Program exited normally' line"

# At 144 DPI the main window is scaled by 1.5; the floating window is not scaled at all.
desktop='HKCU\Control Panel\Desktop'
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
rm -f "$result"
run_host "$work"
wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
if [[ -f $result ]]; then
    expect_line "$result" "main window size: 900 1200"
    expect_line "$result" "overlay frame: 100 100 600 400 topmost"
else
    fail "the application did not run at 144 DPI"
fi
[[ $(grep -c "Program exited normally" "$log") == 2 ]] || fail "two normal runs leave two normal-end lines"

# A further run appends; a fault in the application leaves the crash line and no normal end.
run_host "$work" crash
rc=$?
[[ $rc != 0 ]] || fail "the faulting run ended with 0"
[[ $(wc -l <"$log") == 3 ]] || fail "the crash run did not append exactly one line"
tail -n 1 "$log" | grep -qE "^$stamp Unhandled exception: code = 0xC0000005, address = 0x[0-9A-F]{16}"$'\r'"?\$" ||
    fail "no crash line: $(tail -n 1 "$log")"
grep -qE "^Unhandled exception: code = 0xC0000005" "$work/out.txt" || fail "the crash line was not printed"

# Without an application the window cannot be created.
rm -f "$work/data/app.so"
run_host "$work"
rc=$?
[[ $rc == 1 ]] || fail "without data\\app.so the host ended with $rc, expected 1"
tail -n 1 "$log" | grep -qE "^$stamp Window creation failed: error = [0-9]+"$'\r'"?\$" ||
    fail "no window creation failure line: $(tail -n 1 "$log")"
grep -qF "Failed to create view controller." "$work/err.txt" || fail "no view controller failure on standard error"

if ((failures)); then
    echo "$failures check(s) failed; log:"
    cat "$log"
    exit 1
fi
echo "Windows host: all checks passed"
