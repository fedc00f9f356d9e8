#!/usr/bin/env bash
# Installs the collector as a systemd service, in one of two forms:
#
#  - one collector (a service name without "@"): the program goes into its
#    own folder (default /opt/norvtamo-r52817), which is also its program
#    folder (configuration, log/, log pointer file, odbc/, service.env); the
#    unit is /etc/systemd/system/<service name>.service, the name being the
#    configuration's "OPTIONS\INSTANCE_SERVICE_NAME" (default
#    Norv_TAMO_R52817_Interface) so that the service views find it;
#  - one instance of the template unit (a service name "norvtamo-r52817@NAME",
#    or --instance NAME): the instance's program folder is
#    /var/lib/norvtamo-r52817/NAME; the program and the template unit
#    norvtamo-r52817@.service come from the package, or, with --program, are
#    installed here (program into --dir, unit into /etc/systemd/system).
#
# Ownership: everything is root's and not writable by the service user but
# log/ (USER:GROUP 0750) and the log pointer file (USER:GROUP 0640). The
# configuration is root:GROUP 0640, odbc/ root:GROUP, service.env (the
# secrets: NORVTAMO_KIVDBA_PASSWORD=..., NORVTAMO_CONFIG_KEY=...) root 0600.
# A re-run (an upgrade) puts these owners and modes back and refuses to
# install over a symbolic link. A one-collector folder copied from a source
# tree also gets the README and its guides (docs/*.md), root's and readable
# by all, which the unit's Documentation= names.
#
# usage: install.sh [--program PATH] [--dir DIR] [--name NAME | --instance NAME]
#                   [--user USER] [--config FILE] [--rw DIR]... [--root STAGE]
#                   [--enable] [--start]
#   --program   the built executable (build/src/norvtamo-r52817); without it
#               the program beside this script (the package's) is used in place
#   --dir       the program's folder for a copied program (/opt/norvtamo-r52817)
#   --config    a configuration file to install (an existing one is kept);
#               without one a new program folder gets a configuration that
#               holds only the service name, every other key at its default
#   --rw        a further folder the service may write (the metrics folder,
#               another CSV folder); the CSV output folder of the
#               configuration is added by itself. Goes into the drop-in
#               <unit>.d/50-read-write-paths.conf.
#   --root      install below STAGE instead of / (checks): creates no user and
#               calls no systemctl; owners are set when the user exists
#   --enable    enable the unit at boot; --start also starts it now
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=""
dir=/opt/norvtamo-r52817
instance_base=/var/lib/norvtamo-r52817
user=norvtamo
name=""
config=""
root=""
rw_dirs=()
enable=0
start=0
default_name=Norv_TAMO_R52817_Interface

die() { echo "install.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=${2:?}; shift 2 ;;
    --dir) dir=${2:?}; shift 2 ;;
    --user) user=${2:?}; shift 2 ;;
    --name) name=${2:?}; shift 2 ;;
    --instance) name=norvtamo-r52817@${2:?}; shift 2 ;;
    --config) config=${2:?}; shift 2 ;;
    --rw) rw_dirs+=("${2:?}"); shift 2 ;;
    --root) root=${2:?}; shift 2 ;;
    --enable) enable=1; shift ;;
    --start) enable=1; start=1; shift ;;
    -h|--help) sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
done

# The program: given, or the one installed beside this script (the package).
in_place=0
if [ -z "$program" ]; then
  [ -x "$here/norvtamo-r52817" ] || die "--program is required (no installed program beside $0)"
  program=$here/norvtamo-r52817
  in_place=1
fi
[ -f "$program" ] && [ -x "$program" ] || die "'$program' is not an executable file"
case "$dir" in /*) ;; *) die "--dir must be an absolute path" ;; esac
dir=${dir%/}
exe=$(basename "$program")
# These go into the unit file and sed expressions as they are.
for v in "$dir" "$exe" "$program" "$user" "$root"; do
  case "$v" in *[!A-Za-z0-9/_.@:-]*) die "'$v': only letters, digits and '/_.@:-' are supported in paths and names" ;; esac
done
[ -n "$config" ] && { [ -f "$config" ] || die "no configuration file '$config'"; }

# The service name: given, else the one in the configuration that will be
# used, else the program's default. A name with "@" is an instance of the
# template unit named by its part before the "@".
if [ -z "$name" ]; then
  for f in "$root$dir/$exe.xml" "$config"; do
    if [ -n "$f" ] && [ -f "$f" ]; then
      name=$(sed -n 's:.*<INSTANCE_SERVICE_NAME>\([^<]*\)</INSTANCE_SERVICE_NAME>.*:\1:p' "$f" | head -n 1)
      [ -n "$name" ] && break
    fi
  done
fi
name=${name:-$default_name}
case "$name" in
  *@*)
    template=${name%%@*}
    instance=${name#*@}
    # The instance name is also a folder name: no "/", no leading dot.
    printf '%s' "$instance" | grep -Eq '^[A-Za-z0-9_-][A-Za-z0-9_.-]*$' \
      || die "instance name '$instance' may hold letters, digits and '_.-' only (not starting with '.')"
    printf '%s' "$template" | grep -Eq '^[A-Za-z0-9_.-]+$' \
      || die "service name '$name' may hold letters, digits and '_-.@' only"
    data_dir=$instance_base/$instance
    ;;
  *)
    template=""
    instance=""
    # Letters, digits and "_-." only (systemd's ":" and "\\" are not taken).
    printf '%s' "$name" | grep -Eq '^[A-Za-z0-9_.-]+$' \
      || die "service name '$name' may hold letters, digits and '_-.@' only; pass --name or change OPTIONS\\INSTANCE_SERVICE_NAME"
    [ "$in_place" = 0 ] || [ "$(dirname "$program")" = "$dir" ] \
      || die "give --program (the program to copy into $dir), or --instance NAME to run the installed program"
    data_dir=$dir
    ;;
esac
target=$root$data_dir

# The unit as the program's own: a unit or drop-in of that name that any of
# systemd's unit folders already holds must run this program (its ExecStart's
# first word), or the name belongs to another service (ssh.service) and is
# refused. Our own read-write drop-in has no ExecStart and passes.
foreign_exec() { # FILE PROGRAM_PATH: the first ExecStart command that is not this program's service
  sed -n 's/^[[:space:]]*ExecStart[[:space:]]*=[[:space:]]*//p' "$1" | while read -r word rest; do
    [ -z "$word" ] && continue # "ExecStart=" resets the list
    word=${word#[-@:+!]}; word=${word#[-@:+!]}; word=${word#!}
    # This program, or another copy of it (the package's, a build's).
    if { [ "$word" = "$2" ] || [ "${word##*/}" = "$exe" ]; } && [ "$rest" = NTSERVICE ]; then continue; fi
    printf '%s %s\n' "$word" "$rest"
    break
  done
}
check_unit_name() { # UNIT PROGRAM_PATH
  local d f found
  for d in /etc/systemd/system /run/systemd/system /usr/lib/systemd/system /lib/systemd/system; do
    for f in "$root$d/$1" "$root$d/$1".d/*.conf; do
      [ -e "$f" ] || [ -L "$f" ] || continue
      found=$(foreign_exec "$f" "$2")
      if [ "$f" = "$root$d/$1" ] && ! grep -Eq '^[[:space:]]*ExecStart[[:space:]]*=' "$f"; then
        found="(no ExecStart)"
      fi
      [ -z "$found" ] || die "the unit name '$1' is taken: $f runs '$found', not this program; choose another name"
    done
  done
}
# The program as the unit will run it: a copy in --dir, or the one in place.
if [ -z "$instance" ] || [ "$in_place" = 0 ]; then unit_program=$dir/$exe; else unit_program=${program#"$root"}; fi
# Checked before anything is written.
if [ -n "$instance" ]; then check_unit_name "$template@.service" "$unit_program"; fi
check_unit_name "$name.service" "$unit_program"

# The service user: created for a real install; a staged one sets owners
# only when the user exists.
set_owners=0
if [ -z "$root" ]; then
  [ "$(id -u)" = 0 ] || die "run as root (or stage with --root)"
  if ! id -u "$user" >/dev/null 2>&1; then
    home=$dir
    [ -n "$instance" ] && home=$instance_base
    useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$user"
  fi
  set_owners=1
elif [ "$(id -u)" = 0 ] && id -u "$user" >/dev/null 2>&1; then
  set_owners=1
fi
group=$user
[ "$set_owners" = 1 ] && group=$(id -gn "$user")

# owner MODE OWNER:GROUP PATH...: mode always, owner when owners are set;
# never through a symbolic link.
own() {
  local mode=$1 owner=$2; shift 2
  local p
  for p in "$@"; do
    [ -L "$p" ] && die "refusing to change '$p': it is a symbolic link"
    if [ "$set_owners" = 1 ]; then chown -h "$owner" "$p"; fi
    chmod "$mode" "$p"
  done
}
no_link() {
  local p
  for p in "$@"; do
    [ -L "$p" ] && die "refusing to install over '$p': it is a symbolic link"
  done
  return 0
}

# The program folder first: once it is root's, nothing in it can be swapped
# by the service user any more (an older install gave it the folder).
no_link "$target"
mkdir -p "$target"
own 0750 "root:$group" "$target"
config_file=$target/$exe.xml
pointer=$target/$exe.log_handle
no_link "$target/log" "$target/odbc" "$target/odbc/odbcinst.ini" "$target/odbc/odbc.ini" \
  "$target/service.env" "$config_file" "$pointer" "$target/README.md" "$target/docs" "$target/$exe"

if [ -z "$instance" ] || [ "$in_place" = 0 ]; then
  # A copied program: root's, in its own folder (for an instance the
  # program's folder is --dir, apart from the instance's folder).
  prog_dir=$root$dir
  no_link "$prog_dir" "$prog_dir/$exe"
  mkdir -p "$prog_dir"
  if [ "$prog_dir" != "$target" ]; then own 0755 root:root "$prog_dir"; fi
  install -m 0755 "$program" "$prog_dir/$exe"
  own 0755 root:root "$prog_dir/$exe"
  program_path=$dir/$exe
else
  # The installed program, as the unit sees it (without a staging root).
  program_path=${program#"$root"}
fi

mkdir -p "$target/log"
own 0750 "$user:$group" "$target/log"
# odbc/ is root's before its entries are looked at: an older install gave it
# to the service user, who could otherwise plant a link between the check
# and the file's creation. Files are created by install, which replaces a
# link instead of writing through it.
mkdir -p "$target/odbc"
own 0750 "root:$group" "$target/odbc"
no_link "$target/odbc/odbcinst.ini" "$target/odbc/odbc.ini"
odbcinst=$here/odbcinst.ini
[ -f "$odbcinst" ] || odbcinst=$here/../cmake/odbcinst.ini.in
install -m 0640 "$odbcinst" "$target/odbc/odbcinst.ini"
[ -f "$target/odbc/odbc.ini" ] || install -m 0640 /dev/null "$target/odbc/odbc.ini"
own 0640 "root:$group" "$target/odbc/odbcinst.ini" "$target/odbc/odbc.ini"
# Secrets for the unit's EnvironmentFile; systemd reads it as root.
[ -f "$target/service.env" ] || install -m 0600 /dev/null "$target/service.env"
own 0600 root:root "$target/service.env"

# The configuration: root's, readable by the service's group.
if [ ! -f "$config_file" ]; then
  if [ -n "$config" ]; then
    install -m 0640 "$config" "$config_file"
  else
    # A new configuration reads through the source cache: it gives the
    # values the slots' own queries give, and reads the sources it cannot
    # serve slot by slot anyway.
    printf '<?xml version="1.0"?>\n<kivconfigurationxml><spec version="1" encrypted="False"/><data><OPTIONS><INSTANCE_SERVICE_NAME>%s</INSTANCE_SERVICE_NAME></OPTIONS><SOURCE><CACHE><ENABLED>TRUE</ENABLED></CACHE></SOURCE></data></kivconfigurationxml>\n' \
      "$name" > "$config_file"
  fi
fi
own 0640 "root:$group" "$config_file"
configured=$(sed -n 's:.*<INSTANCE_SERVICE_NAME>\([^<]*\)</INSTANCE_SERVICE_NAME>.*:\1:p' "$config_file" | head -n 1)
if [ -n "$configured" ] && [ "$configured" != "$name" ]; then
  echo "install.sh: note: the configuration names the service '$configured', the unit is '$name';" \
       "set OPTIONS\\INSTANCE_SERVICE_NAME to '$name' so that the service views find it" >&2
fi

# The log pointer file: the one file of the folder the service rewrites.
[ -f "$pointer" ] || install -m 0640 /dev/null "$pointer"
own 0640 "$user:$group" "$pointer"
# The README and its guides (docs/), where the README's links point.
if [ -z "$instance" ] && [ -f "$here/../README.md" ]; then
  install -m 0644 "$here/../README.md" "$target/README.md"
  own 0644 root:root "$target/README.md"
  if [ -d "$here/../docs" ]; then
    # The folder is root's before anything goes into it, so that nothing in
    # it can be swapped meanwhile (an older folder may hold one of the
    # service user's).
    mkdir -p "$target/docs"
    own 0755 root:root "$target/docs"
    for guide in "$here/../docs"/*.md; do
      [ -f "$guide" ] || continue
      no_link "$target/docs/${guide##*/}"
      install -T -m 0644 "$guide" "$target/docs/${guide##*/}"
      own 0644 root:root "$target/docs/${guide##*/}"
    done
  fi
fi

# The unit, rendered from the one unit source.
unit_dir=$root/etc/systemd/system
mkdir -p "$unit_dir"
render() { # OUT LABEL DATA_DIR DOC
  sed -e "s|@SERVICE_LABEL@|$2|g" -e "s|@DATA_DIR@|$3|g" -e "s|@PROGRAM_PATH@|$program_path|g" \
      -e "s|@PROGRAM_NAME@|$exe|g" -e "s|@SERVICE_USER@|$user|g" -e "s|@SERVICE_GROUP@|$group|g" \
      -e "s|@DOC_URL@|$4|g" "$here/norvtamo-r52817.service.in" > "$1.tmp"
  chmod 0644 "$1.tmp"
  mv -f "$1.tmp" "$1"
}
if [ -n "$instance" ]; then
  # The package's template unit serves the installed program.
  unit_file=$root/usr/lib/systemd/system/$template@.service
  if [ "$in_place" = 0 ] || [ ! -f "$unit_file" ]; then
    unit_file=$unit_dir/$template@.service
    no_link "$unit_file"
    doc=/usr/share/doc/norvtamo-r52817
    render "$unit_file" "%i" "$instance_base/%i" "file://$doc/README.md file://$doc/docs/installing.md file://$doc/docs/operations.md"
  fi
else
  unit_file=$unit_dir/$name.service
  no_link "$unit_file"
  render "$unit_file" "$name" "$data_dir" \
    "file://$data_dir/README.md file://$data_dir/docs/installing.md file://$data_dir/docs/operations.md"
fi

# Folders the service writes besides its log: the configuration's CSV output
# folder (when the file is not encrypted) and the --rw folders. A folder that
# does not exist yet does not stop the unit ("-").
csv_out=$(sed -n 's:.*<CSV_OUT_PATH>\([^<]*\)</CSV_OUT_PATH>.*:\1:p' "$config_file" | head -n 1)
paths=()
for p in ${csv_out:+"$csv_out"} "${rw_dirs[@]}"; do
  case "$p" in /*) ;; *) p=$data_dir/$p ;; esac
  case "$p" in *[[:space:]\"\'\\]*) die "cannot grant the folder '$p': blanks, quotes and backslashes are not supported" ;; esac
  case "/$p/" in */../*) die "cannot grant the folder '$p': it climbs out with '..'" ;; esac
  # One spelling of it: no "//", no "/./", no trailing "/" (links are kept).
  p=$(realpath -m -s "$p")
  case "$p" in
    / | /etc | /etc/* | /usr | /usr/* | /boot | /boot/* | /proc | /proc/* | /sys | /sys/* | /dev | /dev/*)
      die "cannot grant the folder '$p' to the service: it is the root or a system tree; choose a folder of its own" ;;
  esac
  paths+=("$p")
done
dropin_dir=$unit_dir/$name.service.d
dropin=$dropin_dir/50-read-write-paths.conf
if [ ${#paths[@]} -gt 0 ]; then
  no_link "$dropin_dir" "$dropin"
  mkdir -p "$dropin_dir"
  {
    echo "# Written by install.sh: folders the collector writes besides its log."
    echo "[Service]"
    for p in "${paths[@]}"; do echo "ReadWritePaths=-$p"; done
  } > "$dropin"
  chmod 0644 "$dropin"
elif [ -f "$dropin" ]; then
  rm -f "$dropin"
fi

if [ -z "$root" ]; then
  systemctl daemon-reload
  if [ "$enable" = 1 ]; then systemctl enable "$name.service"; fi
  if [ "$start" = 1 ]; then systemctl start "$name.service"; fi
fi

echo "Installed service '$name' (unit $unit_file, user $user, program $program_path)."
echo "Program folder: $data_dir (configuration $exe.xml, secrets service.env, logs log/)"
