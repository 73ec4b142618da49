# How this machine runs Linux i386 programs, found out by starting one. Sets
#   i386_path: native | binfmt | prefix
# and explains it on one line. Sourced after scripts/deps has installed the
# multilib compilers; installs qemu-user when the kernel refuses i386 code.
#
# native  the kernel runs them itself.
# binfmt  the kernel hands them to qemu-user's qemu-i386 through binfmt_misc;
#         every test runs as it does natively. An entry of our own is
#         registered only when no entry already runs them with word 0 kept,
#         and never twice; entries registered before are left alone.
# prefix  binfmt_misc cannot be used: the test binary runs under qemu-i386
#         and so does the program it starts, but an i386 program started by
#         another one fails (see i386_prefix_untested).
#
# SLOTDUEL_I386_PATH=prefix forces the last path, to check it on a machine
# that could do better.

i386_probe_dir=$(mktemp -d)
i386_probe="$i386_probe_dir/probe"
# Word 0 must reach the program as given: the transcripts print it. With an
# argument the probe lingers, so that the kernel's view of it can be read.
cat >"$i386_probe.c" <<'PROBE'
#include <string.h>
#include <unistd.h>
int main(int c, char **v) {
  if (c > 1) sleep(2);
  return strcmp(v[0], "probe-word0") ? 3 : 0;
}
PROBE
gcc -m32 -o "$i386_probe" "$i386_probe.c"

i386_runs() { (exec -a probe-word0 "$i386_probe") 2>/dev/null; }

# Run by the kernel itself, not by an interpreter that binfmt_misc put in
# between (an earlier run's entry, or qemu-user-binfmt's): the kernel names
# the running executable in /proc, whatever the emulator tells the program.
i386_runs_natively() {
  local pid exe="" i
  (exec -a probe-word0 "$i386_probe" linger) 2>/dev/null &
  pid=$!
  for i in $(seq 100); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || break
    [[ "$exe" == */bash ]] || break
    sleep 0.02
  done
  wait "$pid" 2>/dev/null || return 1
  [ "$exe" = "$i386_probe" ]
}

binfmt_dir=/proc/sys/fs/binfmt_misc
binfmt_entry=slotduel-i386
# An i386 ELF executable of any kind (the same pattern as qemu's own entry).
binfmt_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
binfmt_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

i386_try_binfmt() {
  mountpoint -q "$binfmt_dir" || mount -t binfmt_misc binfmt_misc "$binfmt_dir" 2>/dev/null || return 1
  if i386_runs; then
    if [ -e "$binfmt_dir/$binfmt_entry" ]; then
      i386_how="binfmt_misc entry $binfmt_entry for qemu-i386, registered by an earlier run"
    else
      i386_how="an i386 entry registered by someone else, kept as it is"
    fi
    return 0
  fi
  if [ -e "$binfmt_dir/$binfmt_entry" ]; then
    echo 1 >"$binfmt_dir/$binfmt_entry" 2>/dev/null || return 1  # ours, disabled since it was registered
  else
    # P: the program gets its own word 0, not the interpreter's path.
    # F: the interpreter is opened now, so it works in any mount namespace.
    printf ':%s:M::%s:%s:%s:PF' "$binfmt_entry" "$binfmt_magic" "$binfmt_mask" "$(command -v qemu-i386)" \
      >"$binfmt_dir/register" 2>/dev/null || return 1
  fi
  i386_how="binfmt_misc entry $binfmt_entry for qemu-i386"
  i386_runs
}

if [ "${SLOTDUEL_I386_PATH:-}" != prefix ] && i386_runs && i386_runs_natively; then
  i386_path=native
  echo "linux-i386: runs natively"
else
  command -v qemu-i386 >/dev/null 2>&1 || source scripts/deps qemu-user
  if [ "${SLOTDUEL_I386_PATH:-}" != prefix ] && i386_try_binfmt; then
    i386_path=binfmt
    echo "linux-i386: the kernel refuses i386 programs; every test runs under qemu-user ($i386_how)"
  else
    i386_path=prefix
    echo "linux-i386: neither the kernel nor binfmt_misc runs i386 programs; tests run with a qemu-i386 prefix"
  fi
fi
rm -rf "$i386_probe_dir"
