# Sourced by scripts that need a PostgreSQL 15 server of their own for a few
# minutes (demo/run --target, scripts/screenshots):
#
#   . scripts/lib/throwaway-postgres.sh
#   start_throwaway_postgres      # sets pg_port and PGPASSWORD, removes it all on exit
#   pg_sql DATABASE <<<"SQL"      # runs SQL as the superuser postgres
#   odbc_driver psqlodbcw.so      # the path of an installed ODBC driver library
#
# The cluster lives in a temporary folder, runs as this user (as the user
# postgres when this is root) on a free port of 127.0.0.1, and is stopped and
# removed when the calling script exits (an EXIT trap).

pg_bin=/usr/lib/postgresql/15/bin

odbc_driver() {
  local f
  for f in /usr/lib/*/odbc/"$1" /usr/lib/odbc/"$1"; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
  echo "the ODBC driver $1 is not installed (scripts/install-deps installs it)" >&2
  exit 1
}

start_throwaway_postgres() {
  [ -x "$pg_bin/initdb" ] || { echo "PostgreSQL 15 is not installed (scripts/install-deps installs it)" >&2; exit 1; }
  pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/norvtamo-pg.XXXXXX")
  pg_as=()
  trap stop_throwaway_postgres EXIT
  PGPASSWORD=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
  export PGPASSWORD
  (umask 077 && printf '%s\n' "$PGPASSWORD" >"$pg_dir/pw")
  if [ "$(id -u)" = 0 ]; then
    chown -R postgres: "$pg_dir"
    pg_as=(runuser -u postgres --)
  fi
  "${pg_as[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U postgres --auth=scram-sha-256 --pwfile="$pg_dir/pw" \
    -E UTF8 >"$pg_dir/initdb.log" 2>&1 || { cat "$pg_dir/initdb.log" >&2; exit 1; }
  pg_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1" start >/dev/null \
    || { cat "$pg_dir/server.log" >&2; exit 1; }
  echo "PostgreSQL 15 on 127.0.0.1:$pg_port"
}

stop_throwaway_postgres() {
  if [ -f "$pg_dir/data/postmaster.pid" ]; then
    "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$pg_dir"
}

pg_sql() {
  local db=$1
  shift
  psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d "$db" "$@"
}
