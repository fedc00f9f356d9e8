#!/usr/bin/env bash
# The one test of the installed unit files (systemd cannot run here): a
# staged install.sh (--root) of one collector and of template instances, the
# text of the units it renders, the read-write drop-in, the names it refuses,
# that the package's template unit (rendered by CMake from the same source)
# is the same text, and the unit's exposure as systemd-analyze measures it.
#
#   packaging_check.sh SOURCE_DIR [PACKAGED_TEMPLATE_UNIT]
set -euo pipefail
src=${1:?source dir}
packaged_unit=${2:-}
script="$src/packaging/install.sh"
bash -n "$script"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/build"
printf '#!/bin/sh\nexit 0\n' > "$stage/build/norvtamo-r52817"
chmod +x "$stage/build/norvtamo-r52817"
cat > "$stage/build/config.xml" <<'XML'
<kivconfigurationxml><spec version="1" encrypted="False"/><data><OPTIONS><INSTANCE_SERVICE_NAME>NT_Plant_North</INSTANCE_SERVICE_NAME></OPTIONS><CSV><CSV_OUT_PATH>/srv/csv/out/</CSV_OUT_PATH></CSV></data></kivconfigurationxml>
XML

fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qFx -- "$2" "$1" || fail "$1 lacks the line '$2'"; }
install_() { "$script" --program "$stage/build/norvtamo-r52817" --user ntsvc --root "$stage/root" "$@" >/dev/null; }

# One collector: the unit is named after the configured service name.
install_ --dir /srv/nt --config "$stage/build/config.xml" --rw /var/lib/prometheus/node-exporter
units=$stage/root/etc/systemd/system
unit=$units/NT_Plant_North.service
[ -f "$unit" ] || fail "unit not named after the configured service name"
for line in 'ExecStart=/srv/nt/norvtamo-r52817 NTSERVICE' 'User=ntsvc' 'Group=ntsvc' 'Type=notify' \
  'NotifyAccess=main' 'WatchdogSec=150' \
  'WorkingDirectory=/srv/nt' 'Environment=NORVTAMO_PROGRAM_DIR=/srv/nt' 'Environment=ODBCSYSINI=/srv/nt/odbc' \
  'Environment=ODBCINI=/srv/nt/odbc/odbc.ini' 'EnvironmentFile=-/srv/nt/service.env' 'Restart=on-failure' \
  'RestartPreventExitStatus=78' 'UMask=0027' 'LimitCORE=0' 'ProtectSystem=strict' 'ProtectHome=yes' \
  'PrivateTmp=yes' 'PrivateDevices=yes' 'NoNewPrivileges=yes' 'CapabilityBoundingSet=' \
  'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' 'SystemCallFilter=@system-service' \
  'ReadWritePaths=/srv/nt/log -/srv/nt/norvtamo-r52817.log_handle' \
  'Description=Norv TAMO R52817 collector (NT_Plant_North)'; do
  has "$unit" "$line"
done
[ "$(grep -c '^ReadWritePaths=' "$unit")" = 1 ] || fail "the unit grants more than the log and the pointer file"
grep -q '^Environment=.*\(PASSWORD\|KEY\)' "$unit" && fail "a secret in an Environment= line"
grep -Eq '@[A-Z_]+@' "$unit" && fail "unrendered placeholder: $(grep -E '@[A-Z_]+@' "$unit")"
dropin=$units/NT_Plant_North.service.d/50-read-write-paths.conf
has "$dropin" '[Service]'
has "$dropin" 'ReadWritePaths=-/srv/csv/out'
has "$dropin" 'ReadWritePaths=-/var/lib/prometheus/node-exporter'
[ -x "$stage/root/srv/nt/norvtamo-r52817" ] || fail "program not installed"
[ -d "$stage/root/srv/nt/log" ] || fail "log folder missing"
[ -f "$stage/root/srv/nt/norvtamo-r52817.log_handle" ] || fail "log pointer file missing"
cmp -s "$stage/build/config.xml" "$stage/root/srv/nt/norvtamo-r52817.xml" || fail "configuration not installed"
grep -q '^\[PostgreSQL Unicode\]' "$stage/root/srv/nt/odbc/odbcinst.ini" || fail "driver list"
[ "$(stat -c %a "$stage/root/srv/nt/service.env")" = 600 ] || fail "secrets file not private"
# A re-run without the folders takes the drop-in away again.
sed -i 's:<CSV_OUT_PATH>[^<]*<:<CSV_OUT_PATH><:' "$stage/root/srv/nt/norvtamo-r52817.xml"
install_ --dir /srv/nt
[ -e "$dropin" ] && fail "a drop-in without folders stayed"

# An explicit name wins; a name systemd cannot take is refused.
install_ --dir /srv/nt2 --name Other_Name
[ -f "$units/Other_Name.service" ] || fail "--name not used"
grep -q '<INSTANCE_SERVICE_NAME>Other_Name<' "$stage/root/srv/nt2/norvtamo-r52817.xml" \
  || fail "a new configuration does not hold the service name"
for bad in 'bad name' 'x;y' 'a:b' 'a\x2db' 'norvtamo-r52817@../x' 'norvtamo-r52817@.hidden' 'norvtamo-r52817@a/b' \
  'norvtamo-r52817@' 'norvtamo-r52817@.' 'norvtamo-r52817@..'; do
  if install_ --dir /srv/nt3 --name "$bad" 2>/dev/null; then fail "the service name '$bad' was accepted"; fi
done
[ -e "$stage/root/srv/nt3" ] && fail "a refused name left a folder behind"

# A name whose unit or drop-in belongs to another program is never written
# over, in any of systemd's unit folders; this program's own unit is.
for d in /etc/systemd/system /run/systemd/system /usr/lib/systemd/system /lib/systemd/system; do
  rm -rf "$stage/taken"
  for kind in unit dropin; do
    mkdir -p "$stage/taken$d/ssh.service.d"
    if [ "$kind" = unit ]; then
      printf '[Service]\nExecStart=/usr/sbin/sshd -D\n' > "$stage/taken$d/ssh.service"
    else
      printf '[Service]\nExecStart=\nExecStart=/usr/sbin/sshd -D\n' > "$stage/taken$d/ssh.service.d/override.conf"
    fi
    if "$script" --program "$stage/build/norvtamo-r52817" --user ntsvc --root "$stage/taken" --dir /srv/ssh \
      --name ssh >/dev/null 2>"$stage/err"; then
      fail "the name of $d/ssh.service ($kind) was taken over"
    fi
    grep -q "is taken" "$stage/err" || fail "no reason for refusing ssh ($kind in $d): $(cat "$stage/err")"
    [ -e "$stage/taken/etc/systemd/system/ssh.service.d/50-read-write-paths.conf" ] && fail "a drop-in for ssh.service"
    [ -e "$stage/taken/srv/ssh" ] && fail "a refused name left a folder behind"
    rm -rf "$stage/taken$d/ssh.service" "$stage/taken$d/ssh.service.d"
  done
done
install_ --dir /srv/nt2 --name Other_Name
printf '[Service]\nEnvironment=TZ=UTC\n' > "$stage/tz.conf"
mkdir -p "$units/Other_Name.service.d" && cp "$stage/tz.conf" "$units/Other_Name.service.d/10-tz.conf"
install_ --dir /srv/nt2 --name Other_Name || fail "a re-install over this program's own unit was refused"

# Read-write folders: one spelling each; the root, a climb out with ".." and
# the system trees are refused.
install_ --dir /srv/nt4 --name NT_Rw --rw //srv//csv/./out/ --rw /var/lib/prometheus/node-exporter/
has "$units/NT_Rw.service.d/50-read-write-paths.conf" 'ReadWritePaths=-/srv/csv/out'
has "$units/NT_Rw.service.d/50-read-write-paths.conf" 'ReadWritePaths=-/var/lib/prometheus/node-exporter'
for bad in / // /. /srv/.. /srv/../etc ../../etc /etc /etc/cron.d /usr/local/bin /boot /proc/self /sys /dev/shm; do
  if install_ --dir /srv/nt4 --name NT_Rw --rw "$bad" 2>/dev/null; then fail "the folder '$bad' was granted"; fi
done
grep -Eq '^ReadWritePaths=-/(etc|usr|boot|proc|sys|dev)?$' "$units/NT_Rw.service.d/50-read-write-paths.conf" \
  && fail "a system tree in the drop-in"
if install_ --dir '/srv/a&b' 2>/dev/null; then fail "a folder with '&' was accepted"; fi

# Template instances: --instance NAME and --name norvtamo-r52817@NAME.
install_ --dir /opt/nt --instance plant1
install_ --dir /opt/nt --name norvtamo-r52817@plant2
template=$units/norvtamo-r52817@.service
[ -f "$template" ] || fail "template unit missing"
for line in 'ExecStart=/opt/nt/norvtamo-r52817 NTSERVICE' 'Description=Norv TAMO R52817 collector (%i)' \
  'WorkingDirectory=/var/lib/norvtamo-r52817/%i' 'Environment=NORVTAMO_PROGRAM_DIR=/var/lib/norvtamo-r52817/%i' \
  'EnvironmentFile=-/var/lib/norvtamo-r52817/%i/service.env' 'RestartPreventExitStatus=78' \
  'Type=notify' 'NotifyAccess=main' 'WatchdogSec=150' \
  'ReadWritePaths=/var/lib/norvtamo-r52817/%i/log -/var/lib/norvtamo-r52817/%i/norvtamo-r52817.log_handle'; do
  has "$template" "$line"
done
for i in plant1 plant2; do
  folder=$stage/root/var/lib/norvtamo-r52817/$i
  for f in norvtamo-r52817.xml norvtamo-r52817.log_handle service.env odbc/odbcinst.ini odbc/odbc.ini; do
    [ -f "$folder/$f" ] || fail "instance $i lacks $f"
  done
  [ -d "$folder/log" ] || fail "instance $i lacks its log folder"
  grep -q "<INSTANCE_SERVICE_NAME>norvtamo-r52817@$i<" "$folder/norvtamo-r52817.xml" \
    || fail "instance $i: the configuration does not name its unit"
  [ -e "$folder/norvtamo-r52817" ] && fail "instance $i got a copy of the program"
done
[ -x "$stage/root/opt/nt/norvtamo-r52817" ] || fail "instance program not installed"

# The package's template unit is the same text as install.sh's rendering of
# the package's layout.
if [ -n "$packaged_unit" ]; then
  mkdir -p "$stage/pkg/usr/lib/norvtamo-r52817"
  cp "$stage/build/norvtamo-r52817" "$stage/pkg/usr/lib/norvtamo-r52817/"
  "$script" --program "$stage/build/norvtamo-r52817" --dir /usr/lib/norvtamo-r52817 --user norvtamo \
    --instance x --root "$stage/pkg" >/dev/null
  diff -u "$packaged_unit" "$stage/pkg/etc/systemd/system/norvtamo-r52817@.service" \
    || fail "the package's template unit differs from install.sh's"
fi

# The unit texts as systemd reads them: both forms verified (their program
# pointed at the staged copy, which systemd-analyze wants to exist).
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$stage/verify"
  sed "s|^ExecStart=/srv/nt/|ExecStart=$stage/root/srv/nt/|" "$unit" > "$stage/verify/NT_Plant_North.service"
  sed "s|^ExecStart=/opt/nt/|ExecStart=$stage/root/opt/nt/|" "$template" > "$stage/verify/norvtamo-r52817@plant1.service"
  for u in "$stage/verify"/*.service; do
    out=$(cd "$stage/verify" && systemd-analyze verify --man=no "./${u##*/}" 2>&1) || fail "systemd-analyze verify ${u##*/}: $out"
    [ -z "$out" ] || fail "systemd-analyze verify ${u##*/}: $out"
  done
fi

# The hardening, measured: systemd-analyze rates the unit (no running systemd
# is needed) and fails above the threshold.
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1) \
    || fail "exposure above 2.0: $(printf '%s\n' "$out" | tail -n 1)"
  printf '%s\n' "$out" | tail -n 1
fi
echo "packaging ok"
