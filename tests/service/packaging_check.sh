#!/usr/bin/env bash
# Checks the service packaging without systemd (which cannot run here): the
# install script's syntax, and a staged install (--root) that must place the
# program, its folders and a unit named after the configured service name
# whose ExecStart runs the program with NTSERVICE.
set -euo pipefail
src=${1:?source dir}
script="$src/packaging/install.sh"
bash -n "$script"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/build"
printf '#!/bin/sh\nexit 0\n' > "$stage/build/norvtamo-r52817"
chmod +x "$stage/build/norvtamo-r52817"
cat > "$stage/build/config.xml" <<'XML'
<kivconfigurationxml><spec version="1" encrypted="False"/><data><OPTIONS><INSTANCE_SERVICE_NAME>NT_Plant_North</INSTANCE_SERVICE_NAME></OPTIONS></data></kivconfigurationxml>
XML

fail() { echo "FAIL: $*" >&2; exit 1; }

"$script" --program "$stage/build/norvtamo-r52817" --dir /srv/nt --user ntsvc \
  --config "$stage/build/config.xml" --root "$stage/root" >/dev/null
unit="$stage/root/etc/systemd/system/NT_Plant_North.service"
[ -f "$unit" ] || fail "unit not named after the configured service name"
grep -qx 'ExecStart=/srv/nt/norvtamo-r52817 NTSERVICE' "$unit" || fail "ExecStart"
grep -qx 'User=ntsvc' "$unit" || fail "User"
grep -qx 'Restart=on-failure' "$unit" || fail "Restart"
grep -qx 'WorkingDirectory=/srv/nt' "$unit" || fail "WorkingDirectory"
grep -q '@' "$unit" && fail "unrendered placeholder: $(grep '@' "$unit")"
[ -x "$stage/root/srv/nt/norvtamo-r52817" ] || fail "program not installed"
[ -d "$stage/root/srv/nt/log" ] || fail "log folder missing"
[ -f "$stage/root/srv/nt/norvtamo-r52817.xml" ] || fail "configuration not installed"
grep -q '^\[PostgreSQL Unicode\]' "$stage/root/srv/nt/odbc/odbcinst.ini" || fail "driver list"
[ "$(stat -c %a "$stage/root/srv/nt/service.env")" = 600 ] || fail "secrets file not private"
grep -qx 'EnvironmentFile=-/srv/nt/service.env' "$unit" || fail "EnvironmentFile"

# An explicit name wins; a name systemd cannot take is refused.
"$script" --program "$stage/build/norvtamo-r52817" --dir /srv/nt2 --name Other_Name \
  --root "$stage/root" >/dev/null
[ -f "$stage/root/etc/systemd/system/Other_Name.service" ] || fail "--name not used"
if "$script" --program "$stage/build/norvtamo-r52817" --dir /srv/nt3 --name 'bad name' \
  --root "$stage/root" >/dev/null 2>&1; then
  fail "a service name with a blank was accepted"
fi
echo "packaging ok"
