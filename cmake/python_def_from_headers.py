"""Writes the module definition (.def) of python311.dll from CPython's own headers.

The headers are run through the Windows cross-compiler's preprocessor as an extension
module sees them (Python.h and every public header beside it, MS_WIN64, no Py_BUILD_CORE),
and every name they then declare with __declspec(dllimport) (what PyAPI_FUNC and PyAPI_DATA
become) is an export of the interpreter's DLL. So names behind #if conditions that do not
hold on 64-bit Windows, and the interpreter's internal ones, stay out; dlltool turns the
list into the import library that a Windows extension module links against.

    python3 python_def_from_headers.py COMPILER INCLUDE_DIR DLL_NAME OUTPUT_DEF
"""
import pathlib
import re
import subprocess
import sys

# Needs the curses library's own headers, which an extension for curses brings itself.
_SKIPPED_HEADERS = {"py_curses.h"}
_DLLIMPORT = re.compile(r"__attribute__\s*\(\(\s*(?:__)?dllimport(?:__)?\s*\)\)")
_LINE_MARKER = re.compile(r'# \d+ "([^"]+)"')


def preprocessed_api(compiler, include_dir):
    """The preprocessed text that comes from the interpreter's own headers."""
    headers = ["Python.h"] + sorted(h.name for h in include_dir.glob("*.h") if h.name not in _SKIPPED_HEADERS)
    source = "".join(f"#include <{name}>\n" for name in headers)
    run = subprocess.run([compiler, "-E", "-x", "c", "-DMS_WIN64", f"-I{include_dir}", "-"],
                         input=source, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"the preprocessor failed on CPython's headers:\n{run.stderr}")
    lines, ours = [], False
    for line in run.stdout.splitlines():
        marker = _LINE_MARKER.match(line)
        if marker:
            path = pathlib.Path(marker.group(1))
            ours = path.is_absolute() and (path == include_dir or include_dir in path.parents)
        elif ours:
            lines.append(line)
    return "\n".join(lines)


def without_attributes(text):
    while (start := text.find("__attribute__")) >= 0:
        at, depth = text.index("(", start), 0
        while True:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
            if depth == 0:
                break
        text = text[:start] + " " + text[at:]
    return text


def exported_names(text):
    functions, data = set(), set()
    for statement in text.split(";"):
        imported = _DLLIMPORT.search(statement)
        if not imported:
            continue
        declaration = without_attributes(statement[imported.start():]).strip()
        # The first parenthesis tells: "(*name)(...)" is a pointer variable, "name(...)" a
        # function; no parenthesis at all is a variable or an array.
        first = declaration.find("(")
        pointer = re.match(r"\(\s*\*\s*(\w+)\s*\)", declaration[first:]) if first >= 0 else None
        if first < 0 or pointer:
            name = pointer or re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", declaration)
            data.add(name.group(1))
        else:
            functions.add(re.search(r"(\w+)\s*$", declaration[:first]).group(1))
    return functions, data - functions


def main(compiler, include_dir, dll_name, output):
    include_dir = pathlib.Path(include_dir).resolve()
    functions, data = exported_names(preprocessed_api(compiler, include_dir))
    if not {"PyModule_Create2", "Py_FatalError"} <= functions or "_Py_NoneStruct" not in data:
        sys.exit(f"{include_dir} does not look like CPython's headers")
    lines = [f"LIBRARY {dll_name}", "EXPORTS"]
    lines += [f"    {name}" for name in sorted(functions)]
    lines += [f"    {name} DATA" for name in sorted(data)]
    pathlib.Path(output).write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
