#!/bin/sh
# The installer for Windows, silently under wine: setup.exe /S /D=C:\folder
# must lay down exactly the given files, unchanged, with Uninstall.exe, a
# Start-menu shortcut "Tessivane (BITS-bit)" to the installed program and
# the uninstaller's entry in the list of programs; Uninstall.exe /S must
# then remove all of it.
# Usage: installer_test.sh SETUP WINE_RUN BITS INSTALLED=BUILT...
#   (INSTALLED relative to the chosen folder, with / between folders)
set -eu
setup=$1
wine_run=$2
bits=$3
shift 3
name="Tessivane ($bits-bit)"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivane'

fail() {
  printf 'FAILED: %s\n' "$*"
  exit 1
}

drive_c=$("$wine_run" winepath -u 'C:\' | tr -d '\r')
[ -d "$drive_c" ] || fail "wine gives no folder for C:, but '$drive_c'"
folder=velumo-setup-test-$$
target="${drive_c%/}/$folder"
start_menu="${drive_c%/}/ProgramData/Microsoft/Windows/Start Menu/Programs"
shortcut="$start_menu/$name.lnk"
# The entry as the installer's own view of the registry holds it.
entry() {
  listing=$("$wine_run" reg query "$key" "/reg:$bits" 2>/dev/null) || return 1
  printf '%s\n' "$listing" | tr -d '\r'
}

# After a failure, what an installation may have left in the prefix.
cleanup() {
  status=$?
  if [ $status -ne 0 ]; then
    rm -rf "$target" "$shortcut"
    "$wine_run" reg delete "$key" "/reg:$bits" /f >/dev/null 2>&1 || true
  fi
  exit $status
}
trap cleanup EXIT

"$wine_run" "$setup" /S "/D=C:\\$folder" || fail "setup.exe /S exited with status $?"

# Every file laid down, and nothing else.
expected=Uninstall.exe
for pair in "$@"; do
  installed=${pair%%=*}
  built=${pair#*=}
  cmp -s "$built" "$target/$installed" || fail "$installed is missing or differs from $built"
  expected="$expected
$installed"
done
found=$(cd "$target" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "$expected" | sort)
[ "$found" = "$expected" ] || fail "installed files:
$found
expected:
$expected"
printf 'installed into C:\\%s: %s\n' "$folder" "$(printf '%s' "$found" | tr '\n' ' ')"

[ -f "$shortcut" ] || fail "no shortcut $name.lnk in the Start menu"
grep -aq "$folder\\\\Tessivane.exe" "$shortcut" || fail "the shortcut does not point to the installed Tessivane.exe"
listed=$(entry) || fail "no entry $key"
for value in "DisplayName *REG_SZ *$name\$" \
             "UninstallString *REG_SZ *\"C:\\\\$folder\\\\Uninstall.exe\"\$" \
             "InstallLocation *REG_SZ *C:\\\\$folder\$"; do
  printf '%s\n' "$listed" | grep -q "$value" || fail "the entry lacks $value:
$listed"
done
echo "shortcut $name.lnk and the entry in the list of programs are there"

# The uninstaller runs from a copy of itself in the user's temporary folder,
# which goes on after the one started has exited; as a running program
# cannot delete itself, the copy leaves itself and its folder to be deleted
# at the system's next start. Wait up to 30 s for the folder and the entry
# to be gone and for every such copy to be so scheduled.
pending_deletions() {
  "$wine_run" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
    /v PendingFileRenameOperations 2>/dev/null | tr -d '\r'
}
unscheduled_copies() {
  pending=$(pending_deletions)
  find "${drive_c%/}/users" -path '*/~nsu*' -type f 2>/dev/null | while read -r copy; do
    windows_copy="C:\\$(printf '%s' "${copy#"${drive_c%/}/"}" | tr / '\\')"
    case $pending in
      *"$windows_copy"*) ;;
      *) printf '%s\n' "$windows_copy" ;;
    esac
  done
}
"$wine_run" "$target/Uninstall.exe" /S || fail "Uninstall.exe /S exited with status $?"
tries=0
while [ -e "$target" ] || entry >/dev/null || [ -n "$(unscheduled_copies)" ]; do
  tries=$((tries + 1))
  [ $tries -lt 60 ] || fail "30 s after Uninstall.exe /S, left: $(find "$target" 2>/dev/null | tr '\n' ' ')" \
                            "$(entry | head -n 2)" "$(unscheduled_copies)"
  sleep 0.5
done
[ ! -e "$shortcut" ] || fail "the shortcut is left after uninstalling"
echo "uninstalled: no file, no shortcut, no entry left; the uninstaller's copy goes at the next start"
