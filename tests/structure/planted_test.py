#!/usr/bin/env python3
"""The floor check must fail on arrows that point up. Copies src/ into a
scratch folder, plants one upward include, one include between the two faces
of floor 9, one upward link and a Qt Widgets link on a core floor, and
expects the check to name each with its file and line."""
import os
import shutil
import subprocess
import sys
import tempfile


def plant(path, old, new):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    if old not in text:
        raise SystemExit(f'{path}: cannot plant, "{old}" not found')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text.replace(old, new, 1))


def main():
    src, checker = sys.argv[1], os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')
    clean = subprocess.run([sys.executable, checker, src], capture_output=True, text=True)
    if clean.returncode != 0:
        print(clean.stdout, clean.stderr)
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, 'src')
        shutil.copytree(src, tree)
        plant(os.path.join(tree, 'runtime', 'KivDate.cpp'), '#include "runtime/KivDate.h"\n',
              '#include "runtime/KivDate.h"\n#include "engine/CommonImport.h"\n')
        plant(os.path.join(tree, 'cli', 'AdminCommandLine.cpp'), '#include "cli/AdminCommandLine.h"\n',
              '#include "cli/AdminCommandLine.h"\n#include "ui/CommonUI.h"\n')
        plant(os.path.join(tree, 'config', 'CMakeLists.txt'), 'DEPS ', 'DEPS nt_csvcloud Qt6::Widgets ')
        run = subprocess.run([sys.executable, checker, tree], capture_output=True, text=True)
        out = run.stdout
        expected = [
            'src/runtime/KivDate.cpp:2: includes "engine/CommonImport.h": runtime (floor 1) may not use engine (floor 4)',
            'src/cli/AdminCommandLine.cpp:2: includes "ui/CommonUI.h": cli (floor 9) may not use ui (floor 9)',
            'src/config/CMakeLists.txt:1: nt_config links nt_csvcloud: config (floor 2) may not use csvcloud (floor 5)',
            'src/config/CMakeLists.txt:1: nt_config links Qt6::Widgets: config (floor 2) is a core floor',
        ]
        missing = [e for e in expected if e not in out]
        if run.returncode != 1 or missing:
            print(f'exit status {run.returncode}; output:\n{out}')
            for e in missing:
                print(f'missing: {e}')
            return 1
    print('the planted arrows were all reported')
    return 0


if __name__ == '__main__':
    sys.exit(main())
