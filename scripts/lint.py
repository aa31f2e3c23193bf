#!/usr/bin/env python3
"""Two rules of the house that the compiler does not keep, checked in seconds.

1. Layers: a file may include only the folders its layer is built on. The
   layers and what each is built on are read from the zz_layer() lines of
   CMakeLists.txt; a test folder also has what its deps.cmake links, the
   benchmarks and the fuzz targets what their CMake files link; tools/ is the
   top and may include any layer.
2. Results: a Status or Result is never dropped with a cast to void
   ((void)f() or static_cast<void>(f())): where dropping is really meant,
   .ignore_error() says so. The functions that return one are found by their
   declarations in the tree; a cast whose expression ends in a call of one of
   those names is refused.

Usage: lint.py [SOURCE-DIR]. Prints each finding as file:line: text and exits 1
when there is any.
"""
import os
import re
import sys

CODE_DIRS = ("src", "tools", "tests", "bench", "fuzz")
SUFFIXES = (".cc", ".h")


def strip_code(text):
    """The text with comments, string and character literals blanked (line
    breaks kept, so that offsets still give line numbers)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delim + '"', open_paren + 1) if open_paren >= 0 else -1
            j = n if end < 0 else end + len(delim) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A quote after a digit or letter is a digit separator (1'000).
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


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


def linked_layers(cmake_text, layers, office_tool_layers):
    """The layers a CMake file links (zz_<layer> and the office tool)."""
    found = set()
    for name in re.findall(r"\bzz_(\w+)", cmake_text):
        if name in layers:
            found |= layers[name]
        elif name == "office_tool":
            found |= office_tool_layers
    return found


def allowed_includes(root, layers):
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
            folder = parts[1]
            if folder not in tests:
                if folder not in layers and folder != "tools":
                    tests[folder] = None  # shared test helpers
                else:
                    own = set(layers.get(folder, set()))
                    if folder == "tools":
                        own |= layers["app"] | office_tool
                    tests[folder] = own | linked_layers(read("tests", folder, "deps.cmake"), layers, office_tool)
            return tests[folder]
        return None

    return rule


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)


def check_layers(root, files, layers):
    rule = allowed_includes(root, layers)
    known = set(layers) | {"tools"}
    findings = []
    for rel, raw, _ in files:
        allowed = rule(rel)
        if allowed is None:
            continue
        for m in INCLUDE.finditer(raw):
            folder = m.group(1)
            if folder in known and folder not in allowed:
                findings.append(f"{rel}:{line_of(raw, m.start())}: includes {folder}/, a layer that "
                                f"this file's is not built on (see CMakeLists.txt)")
    return findings


def skip_template_args(code, i):
    """The offset after the <...> that starts at code[i] ('<')."""
    depth = 0
    n = len(code)
    while i < n:
        if code[i] == "<":
            depth += 1
        elif code[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif code[i] in ";{}":
            return i
        i += 1
    return i


RESULT_TYPE = re.compile(r"\b(?:core::)?(Status|Result)\b")
DECLARED_NAME = re.compile(r"\s*[&*]?\s*((?:\w+::)*)(~?\w+)\s*\(")


def result_functions(files):
    """Names of the functions declared to return a Status or a Result."""
    names = set()
    for _, _, code in files:
        for m in RESULT_TYPE.finditer(code):
            i = m.end()
            if m.group(1) == "Result":
                k = i
                while k < len(code) and code[k] in " \t":
                    k += 1
                if k >= len(code) or code[k] != "<":
                    continue
                i = skip_template_args(code, k)
            d = DECLARED_NAME.match(code, i)
            if d and d.group(2) not in ("operator", "Status", "Result"):
                names.add(d.group(2))
    return names


VOID_CAST = re.compile(r"(?<![\w)\]])\(\s*void\s*\)|\bstatic_cast\s*<\s*void\s*>\s*\(")


def cast_expression(code, start, in_parens):
    """The expression a cast to void applies to: up to the end of the
    statement, or to the closing parenthesis of static_cast<void>(...)."""
    depth = 0
    i = start
    n = len(code)
    while i < n:
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and c in ";," and not in_parens:
            break
        i += 1
    return code[start:i]


LAST_CALL = re.compile(r"(~?\w+)\s*(?:<[^<>()]*>)?\s*\($")


def last_called(expr):
    """The name of the function whose call ends the expression, or None."""
    expr = expr.rstrip()
    if not expr.endswith(")"):
        return None
    depth = 0
    for i in range(len(expr) - 1, -1, -1):
        if expr[i] == ")":
            depth += 1
        elif expr[i] == "(":
            depth -= 1
            if depth == 0:
                m = LAST_CALL.search(expr[: i + 1])
                return m.group(1) if m else None
    return None


def check_void_casts(files):
    names = result_functions(files)
    findings = []
    for rel, raw, code in files:
        for m in VOID_CAST.finditer(code):
            in_parens = m.group(0).startswith("static_cast")
            expr = cast_expression(code, m.end(), in_parens)
            name = last_called(expr)
            if name in names:
                findings.append(f"{rel}:{line_of(code, m.start())}: the result of {name}() is cast to void; "
                                f"look at it, or say .ignore_error() where dropping it is meant")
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
                files.append((rel, raw, strip_code(raw)))
    return files


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    layers = cmake_layers(root)
    if not layers:
        print(f"lint: no zz_layer() lines in {root}/CMakeLists.txt", file=sys.stderr)
        return 2
    files = source_files(root)
    findings = check_layers(root, files, layers) + check_void_casts(files)
    for f in findings:
        print(f)
    if findings:
        print(f"lint: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
