# What a built executable needs at run time, for the scripts that ship or test
# the release builds. Each check prints one line and returns non-zero when the
# executable needs more than it may.

# A Linux executable that starts on any Linux of its architecture: no program
# interpreter, no shared library.
check_linux_static() {
  local file="$1" needs
  needs=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  if [ -n "$needs" ] || readelf -l "$file" | grep -q 'INTERP'; then
    echo "$file: dynamically linked, needs ${needs:-a program interpreter}"
    return 1
  fi
  echo "$file: statically linked, needs nothing"
}

# A Windows executable that needs only the system's own DLLs, none of the
# toolchain's (libstdc++, libgcc, winpthread).
check_windows_system_dlls() {
  local file="$1" objdump="$2" dll status=0 needs=()
  while read -r dll; do
    needs+=("$dll")
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll | ucrtbase.dll | api-ms-win-*) ;;
      *) status=1 ;;
    esac
  done < <("$objdump" -p "$file" | sed -n 's/.*DLL Name: //p')
  if [ $status -ne 0 ]; then
    echo "$file: needs a DLL that Windows does not ship: ${needs[*]}"
  else
    echo "$file: needs only system DLLs: ${needs[*]}"
  fi
  return $status
}
