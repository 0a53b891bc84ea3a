# Puts a downloaded update in place of the application once it has quit, then opens it again.
# Run as: bash -c <this text> update ZIP PID BUNDLE VERIFIER PUBLIC-KEY (every path an argument).
T=$(mktemp -d) || exit 1
ok=1
/usr/bin/unzip -qq "$1" -d "$T" </dev/null >/dev/null 2>&1 || ok=0
# The first bundle at the top of the archive; one nested in a folder is not found.
# shellcheck disable=SC2012
N=$(ls -d "$T"/*.app 2>/dev/null | head -1)
[ -n "$N" ] || ok=0
# Nothing runs that the running application's key did not sign: manifest, modes, hashes, links.
if [ "$ok" = 1 ]; then "$4" --verify-update "$5" "$N" </dev/null >/dev/null 2>&1 || ok=0; fi
while /bin/kill -0 "$2" 2>/dev/null; do sleep 0.3; done
if [ "$ok" = 1 ]; then
    /bin/rm -rf "$3.old"
    # The old bundle is only ever renamed, so putting it back restores it byte for byte; when it
    # cannot be moved aside nothing else happens.
    if [ ! -e "$3.old" ] && /bin/mv -T "$3" "$3.old"; then
        if /bin/cp -a "$N" "$3"; then
            /bin/rm -rf "$3.old"
        else
            /bin/rm -rf "$3"
            /bin/mv -T "$3.old" "$3"
        fi
    fi
fi
/bin/rm -rf "$T"
/usr/bin/setsid "$3/Contents/bin/qltpass" </dev/null >/dev/null 2>&1 &
