#!/usr/bin/env python3
"""Checks that every library includes only headers of its own and of the
libraries built before it.

The order is the list ORV_SUBSYSTEMS of the top CMakeLists.txt. A file belongs
to the library of its first folder. Besides the order, the non-visual part of
a library (anything outside its gui/ and browser/ folders) never includes a
visual header ("<folder>/gui/..." or "<folder>/browser/...") of any library,
so worker threads, the HTTP server and the script engine never need Widgets
(test programs may include both).

Usage: check_layers.py ROOT        exit 1 and one line per offence
       check_layers.py --self-test a bad tree is refused, a good one passes
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Folders that hold non-visual code apart from their gui/ subfolder.
SPLIT_FOLDERS = {"core", "db", "settings", "datamodule", "scripting", "reports", "refbooks", "goods"}
VISUAL_PARTS = {"gui", "browser"}
# Test programs may drive a library's windows beside its non-visual code.
TEST_PARTS = {"tests", "dbtests"}


def subsystem_order(root):
    text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    m = re.search(r"set\(ORV_SUBSYSTEMS\s+([^)]*)\)", text)
    if not m:
        raise SystemExit("CMakeLists.txt: no ORV_SUBSYSTEMS list")
    return m.group(1).split()


def is_visual(parts):
    return any(p in VISUAL_PARTS for p in parts[1:-1])


def check(root):
    order = subsystem_order(root)
    rank = {name: i for i, name in enumerate(order)}
    offences = []
    for folder in order:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for name in filenames:
                if not name.endswith((".cpp", ".h", ".c", ".hpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                parts = rel.split("/")
                visual = is_visual(parts) or any(p in TEST_PARTS for p in parts[1:-1])
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    inc = m.group(1)
                    iparts = inc.split("/")
                    target = iparts[0]
                    if len(iparts) < 2 or target not in rank:
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    if rank[target] > rank[folder]:
                        offences.append(f"{rel}:{line}: {folder} includes \"{inc}\" of {target}, "
                                        f"a library built after it")
                    elif (folder in SPLIT_FOLDERS and not visual and is_visual(iparts)):
                        offences.append(f"{rel}:{line}: non-visual code includes the visual header \"{inc}\"")
    return offences


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def put(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        put("CMakeLists.txt", "set(ORV_SUBSYSTEMS\n  core db gridviews\n  shell)\n")
        put("core/A.h", '#include "core/B.h"\n')
        put("db/gui/W.cpp", '#include "core/gui/X.h"\n#include "db/A.h"\n')
        put("shell/Main.cpp", '#include "gridviews/G.h"\n#include <QWidget>\n')
        if check(root):
            print("self-test: a sound tree was refused", file=sys.stderr)
            return 1
        put("db/Up.cpp", '#include "gridviews/G.h"\n')
        put("core/Plain.cpp", '// first line\n#include "core/gui/X.h"\n')
        found = check(root)
        want = {"db/Up.cpp:1", "core/Plain.cpp:2"}
        got = {o.split(": ")[0] for o in found}
        if got != want:
            print(f"self-test: expected offences {sorted(want)}, got {found}", file=sys.stderr)
            return 1
    print("self-test passed")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    offences = check(argv[1])
    for o in offences:
        print(o)
    if offences:
        print(f"{len(offences)} include(s) break the order of the libraries", file=sys.stderr)
        return 1
    print("the libraries include only what is built before them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
