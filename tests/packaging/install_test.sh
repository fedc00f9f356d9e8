#!/usr/bin/env bash
# install.sh as root into a scratch root with a real (throwaway) service
# user: the owner and mode of every installed path, for one collector (with
# the README and every guide of docs/) and for a template instance; the
# units' Documentation= naming the README and the guides; an older install's
# folder taken back from the service user; a planted symbolic link refused on
# re-install (its target unchanged);
# and the built program run as the service user in service mode in the
# installed folder, with the unit's umask: it writes its log and rewrites the
# pointer file in place, and can change nothing else there.
#
#   install_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
src=${1:?source dir}
program=${2:?built program}
script=$src/packaging/install.sh
if [ "$(id -u)" != 0 ] || ! command -v useradd >/dev/null || ! command -v runuser >/dev/null; then
  echo "needs root, useradd and runuser: skipped"
  exit 77
fi

user=ntpk$$
stage=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -9 "$service_pid" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT
useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
chmod 0755 "$stage"
root=$stage/root
fail() { echo "FAIL: $*" >&2; exit 1; }

# A configuration whose target is a closed local port: the scheduled import
# at start fails at once instead of waiting for a server.
cat > "$stage/config.xml" <<'XML'
<?xml version="1.0"?>
<kivconfigurationxml><spec version="1" encrypted="False"/><data><OPTIONS><INSTANCE_SERVICE_NAME>NT_Scratch</INSTANCE_SERVICE_NAME><LOG_VERBOSITY>2</LOG_VERBOSITY></OPTIONS><NORVTAMO><NORVTAMO_CONNECTION_DBTYPE>2</NORVTAMO_CONNECTION_DBTYPE><NORVTAMO_CONNECTION_PROVIDER>PostgreSQL Unicode</NORVTAMO_CONNECTION_PROVIDER><NORVTAMO_CONNECTION_DATASOURCE>127.0.0.1,1</NORVTAMO_CONNECTION_DATASOURCE><NORVTAMO_CONNECTION_TIMEOUT>3</NORVTAMO_CONNECTION_TIMEOUT></NORVTAMO></data></kivconfigurationxml>
XML

# What install.sh leaves in every program folder (sorted by path, after log/).
data_entries() {
  printf '%s\n' "-rw-r----- $user:$g norvtamo-r52817.log_handle" "-rw-r----- root:$g norvtamo-r52817.xml" \
    "drwxr-x--- root:$g odbc" "-rw-r----- root:$g odbc/odbc.ini" "-rw-r----- root:$g odbc/odbcinst.ini" \
    "-rw------- root:root service.env"
}
# A one-collector folder: the README, its guides and the program besides; the
# arguments are the log folder's files.
plain_folder() {
  printf '%s\n' "-rw-r--r-- root:root README.md" "drwxr-xr-x root:root docs"
  (cd "$src" && printf -- "-rw-r--r-- root:root %s\n" docs/*.md)
  printf '%s\n' "drwxr-x--- $user:$g log" "$@" "-rwxr-xr-x root:root norvtamo-r52817"
  data_entries
}
# A unit's Documentation= line: the README and the guides to set up and run
# the service, below DOC.
expect_docs() { # UNIT DOC
  local got; got=$(sed -n 's/^Documentation=//p' "$1")
  [ "$got" = "file://$2/README.md file://$2/docs/installing.md file://$2/docs/operations.md" ] \
    || fail "$1: Documentation=$got"
}
listing() { (cd "$1" && find . -mindepth 1 -printf '%M %u:%g %P\n' | sort -k3); }
expect_listing() { # FOLDER EXPECTED
  local got; got=$(listing "$1")
  [ "$got" = "$2" ] || { diff <(echo "$2") <(echo "$got") >&2; fail "owners and modes of $1"; }
}
g=$(id -gn "$user")

# One collector.
"$script" --program "$program" --dir /srv/nt --user "$user" --config "$stage/config.xml" --root "$root" >/dev/null
folder=$root/srv/nt
[ "$(stat -c '%A %U:%G' "$folder")" = "drwxr-x--- root:$g" ] || fail "program folder: $(stat -c '%A %U:%G' "$folder")"
expect_listing "$folder" "$(plain_folder)"
for f in $(cd "$src" && echo README.md docs/*.md); do
  cmp -s "$src/$f" "$folder/$f" || fail "$f differs from the tree's"
done
[ "$(stat -c '%a %U' "$root/etc/systemd/system/NT_Scratch.service")" = "644 root" ] || fail "unit file mode"
expect_docs "$root/etc/systemd/system/NT_Scratch.service" /srv/nt

# A template instance.
"$script" --program "$program" --dir /opt/nt --user "$user" --instance plant1 --root "$root" >/dev/null
instance=$root/var/lib/norvtamo-r52817/plant1
[ "$(stat -c '%A %U:%G' "$instance")" = "drwxr-x--- root:$g" ] || fail "instance folder"
expect_listing "$instance" "$(printf '%s\n' "drwxr-x--- $user:$g log"; data_entries)"
[ "$(stat -c '%A %U:%G' "$root/opt/nt/norvtamo-r52817")" = "-rwxr-xr-x root:root" ] || fail "instance program"
expect_docs "$root/etc/systemd/system/norvtamo-r52817@.service" /usr/share/doc/norvtamo-r52817

# The program as the service user, as the unit runs it.
pointer=$folder/norvtamo-r52817.log_handle
inode=$(stat -c %i "$pointer")
run_service() { # USER: service mode until its first scheduled run is over, then SIGTERM
  ( umask 0027
    exec runuser -u "$1" -- env ODBCSYSINI="$folder/odbc" ODBCINI="$folder/odbc/odbc.ini" \
      NORVTAMO_PROGRAM_DIR="$folder" "$folder/norvtamo-r52817" NTSERVICE ) >"$stage/service.out" 2>&1 &
  service_pid=$!
  local before; before=$(cat "$folder"/log/*_ntservice.log 2>/dev/null | grep -c 'Going to Sleep mode' || true)
  for _ in $(seq 1 100); do
    [ "$(cat "$folder"/log/*_ntservice.log 2>/dev/null | grep -c 'Going to Sleep mode')" -gt "$before" ] && break
    sleep 0.2
  done
  kill -TERM "$service_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$service_pid" 2>/dev/null && fail "the service did not end on SIGTERM"
  wait "$service_pid" || true
  service_pid=""
}
run_service "$user"
logfile=$(find "$folder/log" -name '*_ntservice.log')
[ -n "$logfile" ] || fail "no service log written: $(cat "$stage/service.out")"
grep -q "Unable to read configuration" "$logfile" && fail "the service could not read its configuration"
grep -q "Going to Sleep mode" "$logfile" || fail "the service's first run did not end: $(cat "$logfile")"
[ "$(tr -d '\r\n' < "$pointer")" = "$logfile" ] || fail "pointer file: '$(cat "$pointer")', log '$logfile'"
[ "$(stat -c %i "$pointer")" = "$inode" ] || fail "the pointer file was replaced, not rewritten in place"
[ "$(stat -c '%a %U' "$logfile")" = "640 $user" ] || fail "log file mode: $(stat -c '%a %U' "$logfile")"
# Beside the log, the metrics file of the failed first run: readable by all
# although the unit's umask keeps the program's other files from others.
expect_listing "$folder" "$(plain_folder "-rw-r----- $user:$g log/$(basename "$logfile")" \
  "-rw-r--r-- $user:$g log/norvtamo-r52817.prom")"
grep -qx 'norvtamo_runs_total{result="failure"} 1' "$folder/log/norvtamo-r52817.prom" \
  || fail "metrics file: $(cat "$folder/log/norvtamo-r52817.prom")"
# An administrator's run as root (the folder is writable for root) keeps the
# pointer file the service user's: it is rewritten, not created anew.
run_service root
[ "$(stat -c '%i %U:%G %a' "$pointer")" = "$inode $user:$g 640" ] || fail "a run as root took the pointer file: $(stat -c '%i %U:%G %a' "$pointer")"
for f in "$folder/x" "$folder/norvtamo-r52817" "$folder/norvtamo-r52817.xml" "$folder/odbc/odbcinst.ini"; do
  runuser -u "$user" -- sh -c "echo x >> '$f'" 2>/dev/null && fail "the service user can write $f"
done
runuser -u "$user" -- cat "$folder/service.env" >/dev/null 2>&1 && fail "the service user can read the secrets"

# An older install gave the folder and the configuration to the service
# user: a re-run takes them back.
chown "$user:$g" "$folder" "$folder/norvtamo-r52817.xml"
chmod 0755 "$folder"
"$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null
[ "$(stat -c '%A %U:%G' "$folder")" = "drwxr-x--- root:$g" ] || fail "folder not taken back"
[ "$(stat -c '%A %U:%G' "$folder/norvtamo-r52817.xml")" = "-rw-r----- root:$g" ] || fail "configuration not taken back"

# Planted symbolic links: the re-install stops and the link's target keeps
# its owner and mode.
victim=$stage/victim
mkdir "$victim"
touch "$victim/file"
chmod 0700 "$victim"
for planted in log norvtamo-r52817.log_handle norvtamo-r52817.xml odbc odbc/odbc.ini service.env norvtamo-r52817 \
  docs docs/operations.md; do
  rm -rf "$root/srv/nt"
  "$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null
  rm -rf "${folder:?}/$planted"
  if [ "$planted" = log ] || [ "$planted" = odbc ] || [ "$planted" = docs ]; then
    ln -s "$victim" "$folder/$planted"
  else
    ln -s "$victim/file" "$folder/$planted"
  fi
  if "$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >"$stage/out" 2>&1; then
    fail "re-install over a link at $planted succeeded"
  fi
  grep -q "symbolic link" "$stage/out" || fail "no reason given for $planted: $(cat "$stage/out")"
  [ "$(stat -c '%a %U:%G' "$victim")" = "700 root:root" ] || fail "$planted: the link's target folder changed"
  [ "$(stat -c '%a %U:%G' "$victim/file")" = "644 root:root" ] || fail "$planted: the link's target file changed"
done

# The same links planted by the service user itself in the folder an older
# install gave it: in the folder, and in a docs/ folder of its own (taken
# back before a guide goes into it).
for planted in log docs/installing.md; do
  rm -rf "$root/srv/nt"
  "$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null
  chown "$user:$g" "$folder"
  rm -rf "${folder:?}/${planted%%/*}"
  chmod 0755 "$victim"
  if [ "$planted" = log ]; then
    runuser -u "$user" -- ln -s "$victim" "$folder/log"
  else
    runuser -u "$user" -- mkdir "$folder/docs"
    runuser -u "$user" -- ln -s "$victim/file" "$folder/$planted"
  fi
  chmod 0700 "$victim"
  if "$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null 2>&1; then
    fail "re-install over the service user's link at $planted succeeded"
  fi
  [ "$(stat -c '%a %U:%G' "$victim")" = "700 root:root" ] || fail "$planted: the service user's link changed its target"
  [ "$(stat -c '%a %U:%G' "$victim/file")" = "644 root:root" ] || fail "$planted: the service user's link changed its file"
  [ "$(stat -c '%U' "$folder")" = root ] || fail "$planted: the folder stayed the service user's"
done
[ "$(stat -c '%U' "$folder/docs")" = root ] || fail "the service user's docs folder stayed its own"

# A re-run over an odbc/ folder an older install gave to the service user:
# the user plants a dangling link in the window between install.sh's look
# at the folder and its creation of odbc.ini (a mkdir on PATH that plants it
# just before install.sh's own mkdir of odbc/ runs). The link's target must
# not come into being.
rm -rf "$root/srv/nt"
"$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null
chown "$user:$g" "$folder/odbc"
rm -f "$folder/odbc/odbc.ini"
created=$stage/created-by-root
chmod 0755 "$stage"
hooks=$stage/hooks
mkdir -p "$hooks"
cat > "$hooks/mkdir" <<SH
#!/bin/sh
for a in "\$@"; do
  case "\$a" in */odbc) [ -d "\$a" ] && runuser -u "$user" -- ln -sfn "$created" "\$a/odbc.ini" ;; esac
done
exec /bin/mkdir "\$@"
SH
chmod 0755 "$hooks/mkdir"
PATH="$hooks:$PATH" "$script" --program "$program" --dir /srv/nt --user "$user" --root "$root" >/dev/null 2>&1 || true
[ -e "$created" ] && fail "a link planted in odbc/ made install.sh create its target as root"
[ "$(stat -c '%U' "$folder/odbc")" = root ] || fail "odbc/ stayed the service user's"
echo "install ok"
