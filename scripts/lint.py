#!/usr/bin/env python3
"""The rule of the house that neither the compiler nor the types keep,
checked in seconds.

Layers: a file may include only the folders its layer is built on. The
layers and what each is built on are read from the zz_layer() lines of
CMakeLists.txt; a test folder also has what its deps.cmake links, the
benchmarks and the fuzz targets what their CMake files link; tools/ is the
top and may include any layer. A helper in tests/support/ may include only
what every test folder that uses it may (one that includes it, directly or
through another helper, or compiles it: its deps.cmake names the file; a
.cc is used where its header is), so that no suite reaches above its layer
through a helper. An include names a layer folder as "layer/...",
<layer/...> or a path relative to the file ("../layer/...").

Parts: a layer split into folders of its own (src/<layer>/<part>/, read
from the zz_part() lines) keeps every source in one of them, and a file
there includes of its own layer only its part and the parts that part is
built on, named "layer/part/..." or relative to the file as above.

(A Status or Result dropped unseen is the types' to catch: core/status.h.)

Usage: lint.py [SOURCE-DIR]. Prints each finding as file:line: text and exits 1
when there is any.
"""
import os
import re
import sys

CODE_DIRS = ("src", "tools", "tests", "bench", "fuzz")
SUFFIXES = (".cc", ".h")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def cmake_layers(root):
    """Layer name -> the layers it is built on (itself included), in the
    order CMakeLists.txt declares them."""
    text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    layers = {}
    for m in re.finditer(r"^\s*zz_layer\(([^)]*)\)", text, re.M):
        words = m.group(1).split()
        layers[words[0]] = {words[0], *words[1:]}
    return layers


def cmake_parts(root):
    """Layer name -> {part name -> the parts it is built on (itself
    included)}, for the layers CMakeLists.txt splits into parts."""
    text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    parts = {}
    for m in re.finditer(r"^\s*zz_part\(([^)]*)\)", text, re.M):
        words = m.group(1).split()
        parts.setdefault(words[0], {})[words[1]] = {words[1], *words[2:]}
    return parts


def linked_layers(cmake_text, layers, office_tool_layers):
    """The layers a CMake file links (zz_<layer> and the office tool)."""
    found = set()
    for name in re.findall(r"\bzz_(\w+)", cmake_text):
        if name in layers:
            found |= layers[name]
        elif name == "office_tool":
            found |= office_tool_layers
    return found


def support_users(root, files):
    """The path (relative to root) of each file in tests/support/ -> the test
    folders that use it."""
    support = {rel for rel, _ in files if rel.startswith("tests/support/")}
    users = {rel: set() for rel in support}
    includers = {rel: set() for rel in support}  # helpers that include it
    for rel, raw in files:
        parts = rel.split("/")
        if parts[0] != "tests" or len(parts) < 3:
            continue
        for m in INCLUDE.finditer(raw):
            name = m.group(1)
            if name is None:
                continue
            if name.startswith("tests/"):
                target = name
            else:
                target = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
            if target not in users:
                continue
            if parts[1] == "support":
                includers[target].add(rel)
            else:
                users[target].add(parts[1])
    tests_dir = os.path.join(root, "tests")
    for folder in sorted(os.listdir(tests_dir)) if os.path.isdir(tests_dir) else []:
        path = os.path.join(tests_dir, folder, "deps.cmake")
        if folder != "support" and os.path.exists(path):
            text = open(path, encoding="utf-8").read()
            for rel in support:
                if rel in text:
                    users[rel].add(folder)
    changed = True
    while changed:  # through helpers that include helpers
        changed = False
        for rel in support:
            for via in includers[rel]:
                if not users[via] <= users[rel]:
                    users[rel] |= users[via]
                    changed = True
    for rel in support:
        if rel.endswith(".cc"):
            header = rel[:-len(".cc")] + ".h"
            users[rel] |= users.get(header, set())
    return users


def allowed_includes(root, layers, files):
    """A function from a file's path (relative to root) to the set of layer
    folders it may include, or None when every layer is allowed."""
    def read(*parts):
        path = os.path.join(root, *parts)
        return open(path, encoding="utf-8").read() if os.path.exists(path) else ""

    office_tool = linked_layers(read("tools", "programs.cmake"), layers, set()) | {"tools"}

    def cmake_of(folder):
        texts = []
        base = os.path.join(root, folder)
        if os.path.isdir(base):
            for name in sorted(os.listdir(base)):
                if name == "CMakeLists.txt" or name.endswith(".cmake"):
                    texts.append(read(folder, name))
        return "\n".join(texts)

    bench = linked_layers(cmake_of("bench"), layers, office_tool)
    fuzz = linked_layers(cmake_of("fuzz"), layers, office_tool)
    tests = {}
    helpers = support_users(root, files)

    def suite(folder):
        if folder not in tests:
            if folder not in layers and folder != "tools":
                tests[folder] = None
            else:
                own = set(layers.get(folder, set()))
                if folder == "tools":
                    own |= layers["app"] | office_tool
                tests[folder] = own | linked_layers(read("tests", folder, "deps.cmake"), layers, office_tool)
        return tests[folder]

    def rule(rel):
        parts = rel.split("/")
        top = parts[0]
        if top == "src" and len(parts) > 2:
            return layers.get(parts[1])
        if top == "tools":
            return None
        if top == "bench":
            return bench
        if top == "fuzz":
            return fuzz
        if top == "tests" and len(parts) > 2:
            if parts[1] == "support":
                rules = [r for r in (suite(f) for f in sorted(helpers.get(rel, ()))) if r is not None]
                return set.intersection(*rules) if rules else None
            return suite(parts[1])
        return None

    return rule


INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def included_path(rel, name, quoted):
    """The path an include names, from its top folder: "a/b.h" and <a/b.h>
    name a/b.h (found from src/ or tools/'s root); a path with ".." is taken
    from the including file's folder ("../a/b.h" in src/x/ names a/b.h),
    None when it leads out of src/, tools/ and tests/ or names a file only."""
    if quoted and name.startswith("."):
        parts = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/").split("/")
        if len(parts) >= 3 and parts[0] in ("src", "tests"):
            return parts[1:]
        if len(parts) >= 2 and parts[0] == "tools":
            return parts
        return None
    parts = name.split("/")
    return parts if len(parts) >= 2 else None


def included_folder(rel, name, quoted):
    """The top folder an include names (included_path())."""
    path = included_path(rel, name, quoted)
    return path[0] if path else None


def check_layers(root, files, layers):
    rule = allowed_includes(root, layers, files)
    known = set(layers) | {"tools"}
    findings = []
    for rel, raw in files:
        allowed = rule(rel)
        if allowed is None:
            continue
        for m in INCLUDE.finditer(raw):
            quoted = m.group(1) is not None
            folder = included_folder(rel, m.group(1) if quoted else m.group(2), quoted)
            if folder in known and folder not in allowed:
                whose = ("not every test folder that uses this helper is" if rel.startswith("tests/support/")
                         else "this file's is not")
                findings.append(f"{rel}:{line_of(raw, m.start())}: includes {folder}/, a layer that "
                                f"{whose} built on (see CMakeLists.txt)")
    return findings


def check_parts(files, parts):
    findings = []
    for rel, raw in files:
        path = rel.split("/")
        if path[0] != "src" or len(path) < 3 or path[1] not in parts:
            continue
        layer, own = path[1], parts[path[1]]
        if len(path) == 3:
            findings.append(f"{rel}: lies in {layer}/ outside its parts (see CMakeLists.txt)")
            continue
        part = path[2]
        if part not in own:
            findings.append(f"{rel}: {layer}/{part}/ is no part of {layer}/ (see CMakeLists.txt)")
            continue
        for m in INCLUDE.finditer(raw):
            quoted = m.group(1) is not None
            named = included_path(rel, m.group(1) if quoted else m.group(2), quoted)
            if named and len(named) >= 3 and named[0] == layer and named[1] not in own[part]:
                findings.append(f"{rel}:{line_of(raw, m.start())}: includes {layer}/{named[1]}/, a part "
                                f"that this file's part ({part}) is not built on (see CMakeLists.txt)")
    return findings


def source_files(root):
    files = []
    for top in CODE_DIRS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                raw = open(path, encoding="utf-8", errors="replace").read()
                files.append((rel, raw))
    return files


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    layers = cmake_layers(root)
    if not layers:
        print(f"lint: no zz_layer() lines in {root}/CMakeLists.txt", file=sys.stderr)
        return 2
    files = source_files(root)
    findings = check_layers(root, files, layers) + check_parts(files, cmake_parts(root))
    for f in findings:
        print(f)
    if findings:
        print(f"lint: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
