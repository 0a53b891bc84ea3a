# Puts a checked update in place of the application once it has quit, then opens it again.
# Run as: bash -c <this text> update NEW PID BUNDLE PROGRAM PUBLIC-KEY (every path an argument).
# NEW is the new bundle, unpacked and checked by the application in a hidden folder of its own
# beside BUNDLE; PROGRAM is the application's own program, which checks and swaps.
# Tests only: QLTPASS_INSTALL_STOP=N ends the script as a crash would, right before step N.
stop() { [ "${QLTPASS_INSTALL_STOP:-}" != "$1" ] || kill -KILL $$; }
S=${1%/*}
while /bin/kill -0 "$2" 2>/dev/null; do sleep 0.3; done
stop 1
# Checked once more now that nothing of the application runs: nothing opens that its key did not sign.
if "$4" --verify-update "$5" "$1" </dev/null >/dev/null 2>&1; then
    stop 2
    # One exchange of two names: the bundle path holds a whole bundle, the old or the new, throughout.
    "$4" --swap-update "$1" "$3" </dev/null >/dev/null 2>&1
fi
stop 3
# The old bundle (or the refused new one) goes with the folder.
case "$S" in */.*.update-*) /bin/rm -rf "$S" ;; esac
stop 4
/usr/bin/setsid "$3/Contents/bin/qltpass" </dev/null >/dev/null 2>&1 &
