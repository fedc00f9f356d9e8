#!/usr/bin/env bash
# The Debian package: scripts/package builds it from the tree under test;
# its control fields (every library the program links comes in by
# Depends, the ODBC drivers as Recommends and Suggests), its file list
# (nothing under /etc or /var, so removing it leaves the instances'
# configuration and logs), and, extracted into a throwaway root (a real
# install would change this machine), the program started with --version
# from its installed path, its help beside it, the README with every guide
# of docs/ and the unit's Documentation= naming them, and an instance made by
# the packaged install.sh that uses the packaged template unit.
#
#   deb_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$src/scripts/package" --build "$build" --out "$work/out" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package did not print the package's path (got '$deb')"
[ "$(basename "$deb")" = "norvtamo-r52817_8.0.0_$(dpkg --print-architecture).deb" ] || fail "package name $(basename "$deb")"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# lintian, as Debian's archive checks a package: no error; each warning it
# still reports is overridden in the package with its reason.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-info "$deb" > "$work/lintian" 2>&1 || {
    cat "$work/lintian" >&2; fail "lintian reports errors or warnings"; }
  echo "lintian:"; sed 's/^/  /' "$work/lintian"
else
  echo "lintian is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = norvtamo-r52817 ] || fail "Package"
[ "$(field Version)" = 8.0.0 ] || fail "Version"
depends=$(field Depends)
echo "Depends: $depends"
# The package of every library the program links directly must be a
# dependency (found by the library scan, not listed by hand).
binary=$build/src/norvtamo-r52817
for soname in $(objdump -p "$binary" | awk '/NEEDED/ { print $2 }'); do
  path=$(ldd "$binary" | awk -v n="$soname" '$1 == n { print $3 }')
  [ -n "$path" ] || fail "cannot resolve $soname"
  pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1) || true
  [ -n "$pkg" ] || pkg=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" \
    || fail "$soname comes from $pkg, which is not in Depends"
done
printf '%s\n' "$depends" | grep -q '\badduser\b' || fail "adduser not in Depends"
printf '%s\n' "$depends" | grep -q '\blibqt6svg6\b' || fail "libqt6svg6 (the scalable toolbar images) not in Depends"
[ "$(field Recommends)" = "tdsodbc, qt6-qpa-plugins" ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = "odbc-postgresql, odbc-mariadb, libsqliteodbc" ] || fail "Suggests: $(field Suggests)"
# The description: a summary and lines within 80 columns, no list separator.
field Description | grep -q ';' && fail "Description holds a ';': $(field Description)"
field Description | awk 'length > 80 { exit 1 }' || fail "a Description line is longer than 80 columns"

dpkg-deb -c "$deb" | awk '{ print $1 " " $6 ($7 ? " " $7 " " $8 : "") }' > "$work/list"
for path in ./usr/lib/norvtamo-r52817/norvtamo-r52817 ./usr/lib/norvtamo-r52817/install.sh \
  ./usr/lib/norvtamo-r52817/norvtamo-r52817.service.in ./usr/lib/norvtamo-r52817/odbcinst.ini \
  ./usr/lib/norvtamo-r52817/help/12036.html ./usr/lib/norvtamo-r52817/help/style.css \
  ./usr/lib/systemd/system/norvtamo-r52817@.service ./usr/share/doc/norvtamo-r52817/README.md \
  ./usr/share/doc/norvtamo-r52817/examples/odbcinst.ini ./usr/share/doc/norvtamo-r52817/examples/odbc.ini \
  ./usr/share/doc/norvtamo-r52817/copyright ./usr/share/doc/norvtamo-r52817/changelog.gz \
  ./usr/share/lintian/overrides/norvtamo-r52817 \
  ./usr/share/man/man8/norvtamo-r52817.8.gz \
  $(cd "$src" && printf './usr/share/doc/norvtamo-r52817/%s ' docs/*.md); do
  grep -q " $path\$" "$work/list" || fail "$path is not in the package"
done
grep -q '^lrwxrwxrwx ./usr/bin/norvtamo-r52817 -> ../lib/norvtamo-r52817/norvtamo-r52817$' "$work/list" \
  || fail "/usr/bin/norvtamo-r52817 is not a link to the program"
grep -Eq ' \./(etc|var)/' "$work/list" && fail "the package owns files under /etc or /var: $(grep -E ' \./(etc|var)/' "$work/list")"
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
  [ -x "$work/control/$s" ] || fail "maintainer script $s missing"
  sh -n "$work/control/$s"
done
[ -e "$work/control/conffiles" ] && fail "conffiles: $(cat "$work/control/conffiles")"
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst does not create the service account"
grep -n 'rm \|rmdir\|deluser\|userdel' "$work/control/prerm" "$work/control/postrm" \
  && fail "a maintainer script deletes what removal must leave"
# apt resolves the dependencies against this machine's package lists (a
# simulation: nothing is installed).
if command -v apt-get >/dev/null; then
  # Outputs are read whole before grep -q looks at them: grep ends at its
  # first match, and under pipefail the writer's SIGPIPE would fail the check.
  apt_out=$(apt-get -s install "$deb" 2>&1 || true)
  grep -q '^Inst norvtamo-r52817 ' <<<"$apt_out" \
    || fail "apt cannot install the package: $(tail -n 5 <<<"$apt_out")"
fi

root=$work/root
dpkg -x "$deb" "$root"
libdir=$root/usr/lib/norvtamo-r52817
version=$("$root/usr/bin/norvtamo-r52817" --version)
printf '%s\n' "$version" | grep -qx 'Norv_TAMO_R52817_Interface version 8.0.0 (Build I20211201)' \
  || fail "--version printed: $version"
help_out=$("$libdir/norvtamo-r52817" --help)
grep -q 'definition upload FILE' <<<"$help_out" || fail "--help lacks the administration actions"
# The manual page says what --help says: every action's usage line is in both.
zcat "$root/usr/share/man/man8/norvtamo-r52817.8.gz" > "$work/manual.8"
MANWIDTH=250 man -l "$work/manual.8" 2>/dev/null | col -b > "$work/manual.txt" || fail "the manual page does not render"
for section in NAME SYNOPSIS ACTIONS "EXIT STATUS" FILES ENVIRONMENT; do
  grep -q "^$section" "$work/manual.txt" || fail "the manual page has no $section section"
done
"$libdir/norvtamo-r52817" --help | sed -n 's/^  norvtamo-r52817 \([a-z-]* [a-z-]*\).*/\1/p' | sort -u > "$work/help-actions"
[ -s "$work/help-actions" ] || fail "no actions in --help"
while read -r action; do
  tr -s ' \n' ' ' < "$work/manual.txt" | grep -q "norvtamo-r52817 $action" || fail "the manual page lacks '$action'"
done < "$work/help-actions"
for page in 12036 12069 0P2M5A 7B8T6U 0J2O1P 12200 12068 12033 1I4N6A 12047 12049 12044 12203 12045 12037 \
  12042 12059 12058 12213 12055 12056 12057 12230; do
  [ -f "$libdir/help/$page.html" ] || fail "help page $page.html not installed beside the program"
done
cmp -s "$root/usr/lib/systemd/system/norvtamo-r52817@.service" "$build/packaging/norvtamo-r52817@.service" \
  || fail "the packaged template unit is not the rendered one"
# The unit's documentation: the README and the guides to set up and run the
# service, each a file the package installs, each identical to the tree's.
doc=/usr/share/doc/norvtamo-r52817
docs=$(sed -n 's/^Documentation=//p' "$root/usr/lib/systemd/system/norvtamo-r52817@.service")
[ "$docs" = "file://$doc/README.md file://$doc/docs/installing.md file://$doc/docs/operations.md" ] \
  || fail "Documentation=$docs"
for uri in $docs; do
  [ -f "$root${uri#file://}" ] || fail "the unit's documentation $uri is not installed"
done
for f in $(cd "$src" && echo README.md docs/*.md); do
  cmp -s "$src/$f" "$root$doc/$f" || fail "$doc/$f differs from the tree's $f"
done

# An instance, made by the packaged install.sh with the packaged program.
"$libdir/install.sh" --instance plant1 --user norvtamo --root "$root" > "$work/instance.out"
instance=/var/lib/norvtamo-r52817/plant1
[ -f "$root$instance/norvtamo-r52817.xml" ] || fail "instance configuration missing"
[ -d "$root$instance/log" ] || fail "instance log folder missing"
[ -e "$root/etc/systemd/system/norvtamo-r52817@.service" ] && fail "install.sh wrote a template unit over the package's"
grep -q "program /usr/lib/norvtamo-r52817/norvtamo-r52817" "$work/instance.out" || fail "instance program: $(cat "$work/instance.out")"
NORVTAMO_PROGRAM_DIR=$root$instance "$libdir/norvtamo-r52817" --version | grep -q 'version 8.0.0' \
  || fail "the instance's program does not start"
echo "package ok"
