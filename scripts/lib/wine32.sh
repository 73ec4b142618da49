# How this machine tests the Windows i386 build, found from how it runs Linux
# i386 programs ($i386_path, from scripts/lib/i386.sh, sourced before). Sets
#   win32_path: native | emulated | untested
# says on one line how the win32 stage runs, and installs Wine's 32-bit side
# where it can start. The win32 stage then calls win32_tests.
#
# native    Wine's 32-bit loader runs like any i386 program: every case of
#           tests/platform/run-wine, through ctest.
# emulated  the kernel refuses i386 programs and binfmt_misc hands them to
#           qemu-user: Wine's 32-bit loader runs there too, and so does every
#           32-bit program it starts. The prefix is a win64 one, so that the
#           wineserver, the launcher of each case and most of the prefix's
#           set-up run natively and only 32-bit code is emulated (about 4 s a
#           program start). The same cases and the console transcripts run, as
#           many at once as there are cores.
# untested  no binfmt_misc either: Wine's 32-bit loader cannot be started by
#           another program, so the build is only checked for its DLLs.

case "$i386_path" in
  native)
    win32_path=native
    echo "windows-i386: tested under Wine's 32-bit loader, run natively"
    ;;
  binfmt)
    win32_path=emulated
    echo "windows-i386: tested under Wine's 32-bit loader emulated by qemu-user through binfmt_misc, in a win64 prefix (run-wine's cases and the console transcripts, $(nproc) at once; the emulator's address space is probed at the stage)"
    ;;
  *)
    win32_path=untested
    echo "windows-i386: built and checked only (Wine's 32-bit loader is started by other programs, which needs i386 code to run natively or through binfmt_misc)"
    ;;
esac
if [ "$win32_path" != untested ]; then
  source scripts/deps wine32:i386
fi

# The prefix run-wine uses, beside the build: a second run reuses it.
wine32_prefix="$PWD/build/win32/wine-prefix"

# Wine maps its 32-bit address space with MAP_FIXED_NOREPLACE, which qemu 7.2
# takes as a mere hint while its own libraries sit where Wine reserves:
# "failed to map the shared user data". QEMU_RESERVED_VA gives the guest an
# address space of its own, and its size decides the cost of every start, as
# Wine's reservation walks all of it. The values, cheapest first (measured
# with qemu 7.2 and Wine 8.0: about 4.6 s, 5.8 s, 17 s and a minute a start;
# 0x80100000 and below fail); another version may need another one.
wine32_reserved_va_candidates=(0x80400000 0x80800000 0x81000000 0x90000000 0xffff0000)

# Runs the prefix's own tools and the probe natively where they are 64-bit.
wine32_env() {
  env -u DISPLAY WINEPREFIX="$wine32_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" "$@"
}

# Sets QEMU_RESERVED_VA to the first candidate under which a tiny i386
# Windows program starts and prints, creating the prefix on the way if there
# is none. A prefix created under a value that then fails is removed: its
# 32-bit half was set up by programs that could not start.
wine32_probe_reserved_va() {
  local dir va created output started
  dir=$(mktemp -d)
  printf '#include <stdio.h>\nint main(void) { puts("slotduel-probe"); return 0; }\n' >"$dir/probe.c"
  i686-w64-mingw32-gcc -o "$dir/probe.exe" "$dir/probe.c"
  mkdir -p "$wine32_prefix"
  for va in "${wine32_reserved_va_candidates[@]}"; do
    started=$SECONDS
    created=false
    if [ ! -f "$wine32_prefix/system.reg" ]; then
      created=true
      # The first use of a prefix sets it up (about 50 s), 32-bit half included.
      QEMU_RESERVED_VA=$va wine32_env timeout 600 /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
    fi
    output=$(QEMU_RESERVED_VA=$va wine32_env timeout 300 /usr/lib/wine/wine64 "$dir/probe.exe" </dev/null 2>/dev/null) || true
    wine32_env wineserver -k 2>/dev/null || true
    if [[ "$output" == slotduel-probe* ]]; then
      echo "windows-i386: QEMU_RESERVED_VA=$va starts a program ($((SECONDS - started)) s$($created && echo ", the prefix set up"))"
      export QEMU_RESERVED_VA=$va
      rm -rf "$dir"
      return 0
    fi
    echo "windows-i386: QEMU_RESERVED_VA=$va does not start a program"
    if $created; then
      rm -rf "$wine32_prefix"
      mkdir -p "$wine32_prefix"
    fi
  done
  rm -rf "$dir"
  echo "windows-i386: no address space of ${wine32_reserved_va_candidates[*]} starts Wine's 32-bit loader under qemu-user"
  return 1
}

win32_tests() {
  case "$win32_path" in
    native) ctest --preset win32 ;;
    emulated)
      # Each case's launcher is the x86-64 one: the cases then start only
      # 32-bit programs of the test (the referee, its cmd.exe, the players).
      cmake --preset win64 >/dev/null
      cmake --build --preset win64 --target platform_launch
      (
        wine32_probe_reserved_va
        python3 tests/platform/run-wine --build build/win32 --transcripts build/default/tests/slotduel_tests \
          --launcher build/win64/tests/platform/platform_launch.exe --jobs "$(nproc)" --timeout 600
      )
      ;;
    untested) ;;
  esac
}
