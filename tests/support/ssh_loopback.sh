# Sourced by the tests of the GNU parallel/ssh recipes (the arena's and the
# ladder's), after they define `fail`, `on_exit`, `free_port` and $work:
# starts an sshd of the test's own on the loopback address, with its own
# host key, letting in a key made here, and two ssh aliases of it, worker1
# and worker2. Sets $ssh_dir, $ssh_cmd (ssh with that configuration) and
# writes $work/hosts, the --slf file of this machine (`:`) and the two
# aliases, one job each.
source "$repo/scripts/deps" parallel rsync openssh-server openssh-client jq

ssh_dir="$work/ssh"
mkdir -m 700 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -C slotduel-test-host -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C slotduel-test-client -f "$ssh_dir/client_key"
cp "$ssh_dir/client_key.pub" "$ssh_dir/authorized_keys"
port=$(free_port)
cat >"$ssh_dir/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile none
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PrintMotd no
MaxStartups 100
CONF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >"$ssh_dir/known_hosts"
cat >"$ssh_dir/config" <<CONF
Host worker1 worker2
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $ssh_dir/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh_dir/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
CONF
# sshd running as root wants its privilege separation folder.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" 2>"$ssh_dir/sshd.log" &
sshd_pid=$!
on_exit "kill $sshd_pid; wait $sshd_pid"
for _ in $(seq 50); do
  ssh -F "$ssh_dir/config" worker1 true 2>/dev/null && break
  kill -0 "$sshd_pid" 2>/dev/null || { cat "$ssh_dir/sshd.log" >&2; fail "sshd did not start"; }
  sleep 0.2
done
ssh -F "$ssh_dir/config" worker2 true || { cat "$ssh_dir/sshd.log" >&2; fail "cannot log in through sshd on 127.0.0.1:$port"; }

printf '1/:\n1/worker1\n1/worker2\n' >"$work/hosts"
ssh_cmd="ssh -F $ssh_dir/config"
