"""Writes the module definition (.def) of python311.dll from CPython's own headers.

Every function the headers declare with PyAPI_FUNC and every variable they declare with
PyAPI_DATA is exported by the interpreter's DLL; dlltool turns the list into the import
library that a Windows extension module links against.

    python3 python_def_from_headers.py INCLUDE_DIR DLL_NAME OUTPUT_DEF
"""
import pathlib
import re
import sys

# The return type may itself hold parentheses (a function pointer), one level deep.
_TYPE = r"\((?:[^()]|\([^()]*\))*\)"
_FUNC = re.compile(r"\bPyAPI_FUNC\s*" + _TYPE + r"\s*(\w+)\s*\(")
_DATA = re.compile(r"\bPyAPI_DATA\s*" + _TYPE + r"\s*(\w+)\s*[\[;]")
_COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)


def exported_names(include_dir):
    functions, data = set(), set()
    for header in sorted(pathlib.Path(include_dir).rglob("*.h")):
        text = _COMMENT.sub(" ", header.read_text(encoding="utf-8", errors="replace"))
        # The macros' own definitions are not declarations.
        text = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))
        functions.update(_FUNC.findall(text))
        data.update(_DATA.findall(text))
    return functions, data - functions


def main(include_dir, dll_name, output):
    functions, data = exported_names(include_dir)
    if "PyModule_Create2" not in functions or "_Py_NoneStruct" not in data:
        sys.exit(f"{include_dir} does not look like CPython's headers")
    lines = [f"LIBRARY {dll_name}", "EXPORTS"]
    lines += [f"    {name}" for name in sorted(functions)]
    lines += [f"    {name} DATA" for name in sorted(data)]
    pathlib.Path(output).write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
