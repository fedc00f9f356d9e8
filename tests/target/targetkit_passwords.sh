#!/usr/bin/env bash
# target-kit/create keeps passwords off every command line (a command line is
# readable by any local user through ps): a psql that records its arguments
# stands first in PATH and passes every call on to the real one. The kit must
# still accept the KIVDBA password given through the environment or a file,
# quotes and semicolons included. At the end the kit is rebuilt with the
# default account password the other tests expect.
set -euo pipefail
src=${1:?source dir}
create="$src/target-kit/create"
port=${NT_PG_PORT:-55432}
super=${NT_PG_PASSWORD:-ntsuper}
real_psql=$(command -v psql)

work=$(mktemp -d)
restore() {
  env -u NORVTAMO_KIVDBA_PASSWORD PGPASSWORD="$super" PATH="$saved_path" \
    "$create" --host 127.0.0.1 --port "$port" --user postgres --facilities 2 >/dev/null || true
  rm -rf "$work"
}
saved_path=$PATH
trap restore EXIT

mkdir "$work/bin"
cat > "$work/bin/psql" <<WRAP
#!/usr/bin/env bash
printf '%s\n' "\$*" >> "$work/arguments"
exec "$real_psql" "\$@"
WRAP
chmod +x "$work/bin/psql"
export PATH="$work/bin:$PATH"

fail() { echo "FAIL: $*" >&2; exit 1; }

# can_login PASSWORD: KIVDBA logs in to KIVROOT with it.
can_login() {
  PGPASSWORD=$1 "$real_psql" -X -q -At -h 127.0.0.1 -p "$port" -U KIVDBA -d KIVROOT -c 'select 1' 2>/dev/null \
    | grep -qx 1
}

# no_argument_holds TEXT: no recorded psql command line contains it.
no_argument_holds() {
  if grep -qF -- "$1" "$work/arguments"; then
    fail "a psql command line held a password: $(grep -F -- "$1" "$work/arguments" | head -1)"
  fi
}

printf '%s\n' "$super" > "$work/super"
env_pw="kit env pw;'q\"x"
: > "$work/arguments"
env -u PGPASSWORD NORVTAMO_KIVDBA_PASSWORD="$env_pw" \
  "$create" --host 127.0.0.1 --port "$port" --user postgres --password-file "$work/super" --facilities 1 \
  >/dev/null
[ -s "$work/arguments" ] || fail "the recording psql was not used"
no_argument_holds "$env_pw"
no_argument_holds "$super"
can_login "$env_pw" || fail "KIVDBA does not log in with the password from the environment"

file_pw="kit file pw \\ {}"
printf '%s\r\n' "$file_pw" > "$work/kivdba"
: > "$work/arguments"
env -u NORVTAMO_KIVDBA_PASSWORD PGPASSWORD="$super" \
  "$create" --host 127.0.0.1 --port "$port" --user postgres --kivdba-password-file "$work/kivdba" \
  --facilities 1 >/dev/null
no_argument_holds "$file_pw"
can_login "$file_pw" || fail "KIVDBA does not log in with the password from the file"
can_login "$env_pw" && fail "the old password still logs in"

# A password on the command line is refused before anything is done.
status=0
"$create" --host 127.0.0.1 --port "$port" --user postgres --password "$super" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "--password on the command line gave status $status, not 2"

echo "target-kit/create keeps passwords off command lines"
