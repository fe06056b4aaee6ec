#!/usr/bin/env bash
# The Windows setup program under wine, silent throughout: a first install (of an older version,
# made here from the build's script), an upgrade refused while the installed hub runs and changing
# nothing, the upgrade itself (the files, the Start menu shortcut, every value of the uninstall
# entry, the installed command line's version), then the quiet uninstall, which leaves the user's
# plug-ins and data where they are. scripts/test-windows.sh runs it in its wine prefix; by hand,
# set WINEPREFIX first.
#
#   installer_run.sh SETUP_EXE   (the build's VARN-Hub-Setup-<version>.exe; the programs it packs
#                                 and its script are in native/installer/ of the same build)
set -euo pipefail
setup=$1
installer=$(dirname "$setup")/native/installer
version=$(basename "$setup" .exe)
version=${version##*-Setup-}
work=$(mktemp -d "${TMPDIR:-/tmp}/varn-installer-run.XXXXXX")
hub_pid=""
cleanup() {
    if [[ -n $hub_pid ]]; then
        kill -KILL "$hub_pid" 2>/dev/null || true
        wait "$hub_pid" 2>/dev/null || true
    fi
    exec 7>&-
    rm -rf "$work"
}
trap cleanup EXIT
# Shortcuts made here need no menu entries on the Linux side.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

fail() {
    echo "installer_run: $*" >&2
    exit 1
}
[[ -f $setup ]] || fail "there is no $setup: the Windows build makes it where makensis (nsis) is installed"
windows_folder() { wine cmd /c echo "%$1%" | tr -d '\r'; }
local_w=$(windows_folder LOCALAPPDATA)
local_u=$(winepath -u "$local_w")
appdata_u=$(winepath -u "$(windows_folder APPDATA)")
dir_w="$local_w\\Programs\\VARN Hub"
dir=$local_u/Programs/VARN\ Hub
shortcut=$appdata_u/Microsoft/Windows/Start\ Menu/Programs/VARN\ Hub.lnk
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VARN Hub'

# One value of the uninstall entry as "TYPE DATA".
entry_value() {
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^    $1    \(REG_[A-Z]*\)    /\1 /p"
}
expect_value() {
    local got
    got=$(entry_value "$1")
    [[ $got == "$2" ]] || fail "the uninstall entry's $1 is '$got', expected '$2'"
}
# What an install leaves: its files, the shortcut and the uninstall entry.
installed_state() {
    (cd "$dir" && sha256sum -- *) 2>&1
    sha256sum "$shortcut" 2>&1
    wine reg query "$key" 2>&1 | tr -d '\r'
}
expect_programs() {
    cmp -s "$dir/varn-hub.exe" "$1/varn-hub.exe" && cmp -s "$dir/varn-hub-cli.exe" "$1/varn-hub-cli.exe" ||
        fail "the programs in $dir are not the ones of $2"
}

# An older version: the same script with another version number, packing programs that differ
# from the build's by a trailing marker, so that the upgrade can be seen to replace them.
old_version=0.1.0
mkdir "$work/old"
for program in varn-hub.exe varn-hub-cli.exe; do
    cp "$installer/payload/$program" "$work/old/"
    printf 'older build' >>"$work/old/$program"
done
old_setup=$work/VARN-Hub-Setup-$old_version.exe
makensis -V2 -INPUTCHARSET UTF8 "-XSetCompressor /FINAL zlib" -DVERSION=$old_version \
    "-DHUB_EXE=$work/old/varn-hub.exe" "-DCLI_EXE=$work/old/varn-hub-cli.exe" "-DOUTFILE=$old_setup" \
    "$installer/varn-hub-setup.nsi" >/dev/null || fail "makensis could not make $old_setup"

wine "$old_setup" /S || fail "the silent install of $old_version failed"
expect_programs "$work/old" "$old_version"
[[ -f $dir/uninstall.exe && -f $shortcut ]] || fail "$old_version installed no uninstaller or no shortcut"
expect_value DisplayVersion "REG_SZ $old_version"
echo "ok: a silent install of $old_version"

# A running hub holds its program; the upgrade must refuse and leave everything as it was.
mkfifo "$work/input"
wine "$dir/varn-hub-cli.exe" sign-in <"$work/input" >/dev/null 2>"$work/sign-in.err" &
hub_pid=$!
exec 7>"$work/input"
for _ in $(seq 1 300); do
    grep -q 'E-mail:' "$work/sign-in.err" && break
    kill -0 "$hub_pid" 2>/dev/null || fail "the installed varn-hub-cli.exe ended: $(cat "$work/sign-in.err")"
    sleep 0.1
done
grep -q 'E-mail:' "$work/sign-in.err" || fail "the installed varn-hub-cli.exe did not ask for the e-mail address"
before=$(installed_state)
status=0
wine "$setup" /S || status=$?
((status != 0)) || fail "the silent install went ahead while varn-hub-cli.exe was running"
((status == 2)) || fail "the silent install exits with $status while the hub runs, not 2"
[[ $(installed_state) == "$before" ]] || fail "the refused install changed the installed hub"
echo "ok: refused while the hub runs (exit code 2), nothing changed"
# SIGKILL: wine takes SIGTERM as the end of one thread, not always of the program. The wine
# server learns of the end only afterwards, so wait for it to let go of the program's file too.
kill -KILL "$hub_pid"
wait "$hub_pid" 2>/dev/null || true
hub_pid=""
exec 7>&-
wineserver -w

wine "$setup" /S || fail "the silent upgrade to $version failed"
expect_programs "$installer/payload" "$version"
echo "ok: upgraded in place from $old_version to $version"
listing=$(cd "$dir" && ls)
[[ $listing == $'uninstall.exe\nvarn-hub-cli.exe\nvarn-hub.exe' ]] || fail "$dir holds: $listing"
printed=$(wine "$dir/varn-hub-cli.exe" --version | tr -d '\r')
[[ $printed == "varn-hub-cli $version" ]] || fail "the installed varn-hub-cli.exe --version prints '$printed'"
echo "ok: the installed varn-hub-cli.exe prints its version, $version"

# The shortcut starts the installed hub: its target is the local path, in the ANSI code page and
# ended by a NUL, of the link's location information (the icon's path is stored as UTF-16).
python3 - "$shortcut" "$dir_w\\varn-hub.exe" <<'EOF' || fail "$shortcut does not start $dir_w\\varn-hub.exe"
import sys
link = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode("cp1252") + b"\0" in link else 1)
EOF
echo "ok: the Start menu shortcut starts the installed hub"

expect_value DisplayName "REG_SZ VARN Hub"
expect_value DisplayVersion "REG_SZ $version"
expect_value Publisher "REG_SZ ombrel"
expect_value DisplayIcon "REG_SZ $dir_w\\varn-hub.exe"
expect_value InstallLocation "REG_SZ $dir_w"
expect_value UninstallString "REG_SZ \"$dir_w\\uninstall.exe\""
expect_value QuietUninstallString "REG_SZ \"$dir_w\\uninstall.exe\" /S"
expect_value NoModify "REG_DWORD 0x1"
expect_value NoRepair "REG_DWORD 0x1"
bytes=$(cat "$dir"/* | wc -c)
expect_value EstimatedSize "REG_DWORD $(printf '0x%x' $(((bytes + 1023) / 1024)))"
echo "ok: every value of the uninstall entry"

# What is the user's stays: a plug-in in the VST3 folder and the hub's data in both data folders.
kept=("$local_u/Programs/Common/VST3/VARN Kept.vst3/Contents/x86_64-win/VARN Kept.vst3"
    "$appdata_u/VARN Hub/kept.json" "$local_u/VARN Hub/WebView/kept")
for file in "${kept[@]}"; do
    mkdir -p "$(dirname "$file")"
    echo kept >"$file"
done
quiet=$(entry_value QuietUninstallString)
[[ $quiet =~ ^REG_SZ\ \"(.*)\"\ /S$ ]] || fail "QuietUninstallString reads '$quiet'"
wine "${BASH_REMATCH[1]}" /S || fail "the quiet uninstall failed"
# The uninstaller runs on from a copy of itself in the temporary folder: wait for every program.
wineserver -w
[[ ! -e $dir ]] || fail "$dir is still there: $(ls "$dir")"
[[ ! -e $shortcut ]] || fail "the shortcut is still there"
if wine reg query "$key" >/dev/null 2>&1; then
    fail "the uninstall entry is still there"
fi
for file in "${kept[@]}"; do
    [[ $(cat "$file" 2>/dev/null) == kept ]] || fail "the uninstall took $file"
done
echo "ok: the quiet uninstall removed the hub and left the user's plug-ins and data"
echo "The Windows setup program installed, upgraded and uninstalled."
