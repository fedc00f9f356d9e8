#!/usr/bin/env python3
"""Checks that every include under src/ and every library link of src/'s
CMakeLists.txt files points down the floors that the table at the top of
src/CMakeLists.txt gives. Prints one line per arrow that goes against the
order (file, line, the two folders and their floors) and exits 1; exits 0
when there is none.

    check_layers.py SRC_DIR
"""
import os
import re
import sys

FLOOR_RE = re.compile(r'^#\s*floor\s+(\d+):\s*(.+?)\s*$')
USES_RE = re.compile(r'^#\s*uses:\s*(\S+)\s*->\s*(\S+)\s*$')
WIDGETS_RE = re.compile(r'^#\s*widgets:\s*(.+?)\s*$')
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CALL_RE = re.compile(r'\b(nt_glob_library|nt_add_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)',
                     re.S)
KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'DEPS', 'SOURCES', 'STATIC', 'SHARED', 'OBJECT'}


class Table:
    def __init__(self, src_dir):
        self.floor = {}      # folder -> floor number
        self.uses = set()    # (folder, folder) allowed on one floor
        self.widgets = set()  # folders that may link Qt Widgets
        path = os.path.join(src_dir, 'CMakeLists.txt')
        with open(path, encoding='utf-8') as f:
            for line in f:
                if not line.startswith('#'):
                    break
                m = FLOOR_RE.match(line)
                if m:
                    for folder in m.group(2).split():
                        self.floor[folder] = int(m.group(1))
                    continue
                m = USES_RE.match(line)
                if m:
                    self.uses.add((m.group(1), m.group(2)))
                    continue
                m = WIDGETS_RE.match(line)
                if m:
                    self.widgets.update(m.group(1).split())
        if not self.floor:
            raise SystemExit(f'{path}: no "# floor N: folders" lines at the top')

    def folder_of(self, relpath):
        """The table's folder that holds a path relative to src/ (the longest match)."""
        best = None
        for folder in self.floor:
            if relpath == folder or relpath.startswith(folder + '/'):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def allowed(self, user, used):
        if user == used:
            return True
        if self.floor[used] < self.floor[user]:
            return True
        return (user, used) in self.uses

    def describe(self, user, used):
        return f'{user} (floor {self.floor[user]}) may not use {used} (floor {self.floor[used]})'


def source_files(src_dir):
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(('.h', '.cpp', '.hpp', '.cc')):
                yield os.path.join(root, name)


def check_includes(src_dir, table, errors):
    for path in source_files(src_dir):
        rel = os.path.relpath(path, src_dir)
        user = table.folder_of(os.path.dirname(rel))
        if user is None:
            errors.append(f'src/{rel}: the folder {os.path.dirname(rel) or "src"} is not in the floor table '
                          'of src/CMakeLists.txt')
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m or '/' not in m.group(1):
                    continue
                used = table.folder_of(os.path.dirname(m.group(1)))
                if used is None or table.allowed(user, used):
                    continue
                errors.append(f'src/{rel}:{number}: includes "{m.group(1)}": {table.describe(user, used)}')


def cmake_files(src_dir):
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        if 'CMakeLists.txt' in files and os.path.abspath(root) != os.path.abspath(src_dir):
            yield os.path.join(root, 'CMakeLists.txt')


def strip_comments(text):
    return '\n'.join(line.split('#', 1)[0] for line in text.split('\n'))


def check_links(src_dir, table, errors):
    defined = {}   # target -> folder
    links = []     # (cmake file, line, target, dependency)
    for path in cmake_files(src_dir):
        rel_dir = os.path.relpath(os.path.dirname(path), src_dir)
        folder = table.folder_of(rel_dir)
        rel = 'src/' + os.path.relpath(path, src_dir)
        if folder is None:
            errors.append(f'{rel}: the folder {rel_dir} is not in the floor table of src/CMakeLists.txt')
            continue
        with open(path, encoding='utf-8') as f:
            text = strip_comments(f.read())
        for m in CALL_RE.finditer(text):
            words = m.group(2).split()
            if not words:
                continue
            command, target = m.group(1), words[0]
            if command != 'target_link_libraries':
                if target in defined and defined[target] != folder:
                    errors.append(f'{rel}: {target} is defined in {folder} and in {defined[target]}')
                defined[target] = folder
            if command in ('nt_glob_library', 'nt_add_library'):
                if 'DEPS' not in words:
                    continue
                deps = words[words.index('DEPS') + 1:]
            elif command == 'target_link_libraries':
                deps = words[1:]
            else:
                continue
            line = text.count('\n', 0, m.start()) + 1
            for dep in deps:
                if dep not in KEYWORDS:
                    links.append((rel, line, folder, target, dep))
    for rel, line, folder, target, dep in links:
        if dep == 'Qt6::Widgets' and folder not in table.widgets:
            errors.append(f'{rel}:{line}: {target} links Qt6::Widgets: {folder} (floor {table.floor[folder]}) '
                          'is a core floor')
        used = defined.get(dep)
        if used is None or table.allowed(folder, used):
            continue
        errors.append(f'{rel}:{line}: {target} links {dep}: {table.describe(folder, used)}')


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src_dir = argv[1]
    table = Table(src_dir)
    errors = []
    check_includes(src_dir, table, errors)
    check_links(src_dir, table, errors)
    for e in errors:
        print(e)
    if errors:
        print(f'{len(errors)} arrow(s) against the floor order of src/CMakeLists.txt')
        return 1
    print(f'every include and link of {len(table.floor)} folders points down')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
