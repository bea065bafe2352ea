#!/bin/sh
# Checks a Windows build of the tool: a 64-bit executable that needs no
# DLL beyond Windows' own (the C++ runtime, libgcc and the threads are
# linked in).
#
#   tools/check_windows.sh PATH/varnek.exe
set -u
exe=$1
objdump=x86_64-w64-mingw32-objdump
status=0
dlls=$($objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "check_windows: $exe names no DLL: not a Windows executable?"; exit 1; }
for dll in $dlls; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
  kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll | \
    bcrypt.dll | shell32.dll | ws2_32.dll) ;;
  *)
    echo "check_windows: $exe needs $dll, which Windows does not have"
    status=1
    ;;
  esac
done
$objdump -f "$exe" | grep -q 'file format pei-x86-64' || {
  echo "check_windows: $exe is not a 64-bit Windows executable"
  status=1
}
[ "$status" = 0 ] && echo "check_windows: $exe needs only" $dlls
exit $status
