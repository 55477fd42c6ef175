#!/usr/bin/env python3
"""Reads the library's public headers as the compiler does and writes what the public-call sweep
checks its table against and draws its values from.

Every header under the folder (sub-folders included) is compiled by clang++ in one unit
(-fsyntax-only, the AST as JSON), so a declaration counts however it is written: inside
extern "C" or a namespace, after an attribute, with any parameter names, as an overload. What is
written out (a C++ header, or with --list plain lines):
  - every function declared in a file of the folder: its name (qualified by its namespaces), the
    file relative to the folder, its type, its parameters' names, the names of those that are
    pointers, and the pointers its comment says must be valid;
  - the values of every enumeration declared there, under the enumeration's name or, for an
    unnamed one, its constants' common prefix ("BLEND_MODE_");
  - with --methods, also every virtual method of a class declared there, as "Class::Method" (the
    platform's COM-style interfaces).
--exclude leaves a file of the folder out (the platform's test door); --namespace names the C++
namespace the header is written in.

  read_public_headers.py FOLDER --include DIR... --out FILE.h
  read_public_headers.py FOLDER --include DIR... --list

A declaration's comment is the run of comment lines nearest above it (over the declarations it
stands in a block with), the comment that opens its paragraph (the lines between two blank ones),
and the comments on its own lines. A parameter is
said to be one that must be valid when it is named in backticks in a sentence of that comment
with the word "must" ("`color` must point to the record to fill"): a pointer the caller may not
give as null.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile


def compile_to_ast(headers, includes, compiler):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as unit:
        unit.write("".join('#include "%s"\n' % os.path.abspath(header) for header in headers))
    try:
        command = [compiler, "-std=c++20", "-fsyntax-only", "-Xclang", "-ast-dump=json"]
        command += ["-I" + path for path in includes] + [unit.name]
        run = subprocess.run(command, capture_output=True, text=True)
    finally:
        os.unlink(unit.name)
    if run.returncode != 0:
        sys.exit("read_public_headers: the headers do not compile:\n%s" % run.stderr)
    return json.loads(run.stdout)


class AstWalk:
    """Walks the JSON in the order clang wrote it. A location names its file only when the file
    differs from the one before, so the walk carries the file along."""

    def __init__(self, folder, methods=False):
        self.folder = os.path.realpath(folder)
        self.methods = methods
        self.file = ""
        # (qualified name, relative file, type, [parameter names], [pointer parameter names],
        #  file, begin offset, end offset)
        self.functions = []
        self.enums = []  # (name or prefix, [(constant, value)])

    def note_location(self, location):
        if not isinstance(location, dict):
            return
        if "expansionLoc" in location:
            self.note_location(location.get("spellingLoc"))
            self.note_location(location["expansionLoc"])
            return
        if "file" in location:
            self.file = location["file"]

    def note_locations(self, node):
        self.note_location(node.get("loc"))
        declared_in = self.file
        if isinstance(node.get("range"), dict):
            self.note_location(node["range"].get("begin"))
            self.note_location(node["range"].get("end"))
        return declared_in

    def in_folder(self, path):
        real = os.path.realpath(path)
        return real.startswith(self.folder + os.sep)

    def relative(self, path):
        return os.path.relpath(os.path.realpath(path), self.folder)

    def walk(self, node, scope):
        if not isinstance(node, dict):
            return
        kind = node.get("kind")
        declared_in = self.note_locations(node)
        if kind in ("FunctionDecl",) and not node.get("isImplicit"):
            if self.in_folder(declared_in):
                self.functions.append(self.function_record("::".join(scope + [node["name"]]), node, declared_in))
            self.walk_inner(node, scope)
            return
        if kind == "EnumDecl" and self.in_folder(declared_in):
            self.enums.append(self.read_enum(node))
            return
        if kind == "NamespaceDecl":
            self.walk_inner(node, scope + [node.get("name", "")])
            return
        if kind in ("CXXRecordDecl", "RecordDecl"):
            # Members are no free functions; the walk goes through them only for their locations,
            # and for the interfaces' virtual methods when they are asked for.
            record = node.get("name", "")
            for inner in node.get("inner", []):
                inner_file = self.note_locations(inner) if isinstance(inner, dict) else ""
                if (self.methods and isinstance(inner, dict) and inner.get("kind") == "CXXMethodDecl"
                        and inner.get("virtual") and record and self.in_folder(inner_file)):
                    self.functions.append(self.function_record("%s::%s" % (record, inner["name"]), inner, inner_file))
                self.skip_inner(inner)
            return
        self.walk_inner(node, scope)

    def function_record(self, name, node, declared_in):
        """A function's or method's name, file, type, parameters' names, pointer parameters' names,
        and where its declaration lies (for the comment above it)."""
        parameters = [inner for inner in node.get("inner", []) if inner.get("kind") == "ParmVarDecl"]
        names = [parameter.get("name", "") for parameter in parameters]
        # Arrays are pointers here (the compiler gives a parameter its decayed type); an argument
        # list (va_list) is none.
        pointers = [parameter.get("name", "") for parameter in parameters
                    if "*" in parameter["type"]["qualType"] and "va_list" not in parameter["type"]["qualType"]]
        extent = node.get("range", {})
        return (name, self.relative(declared_in), node["type"]["qualType"], names, pointers, declared_in,
                offset_of(extent.get("begin")), offset_of(extent.get("end")))

    def walk_inner(self, node, scope, collect=True):
        for inner in node.get("inner", []):
            if collect:
                self.walk(inner, scope)
            else:
                self.skip(inner)

    def skip_inner(self, node):
        if isinstance(node, dict):
            for inner in node.get("inner", []):
                self.skip(inner)

    def skip(self, node):
        if isinstance(node, dict):
            self.note_locations(node)
            for inner in node.get("inner", []):
                self.skip(inner)

    def read_enum(self, node):
        constants = []
        value = -1
        for inner in node.get("inner", []):
            self.skip(inner)
            if inner.get("kind") != "EnumConstantDecl":
                continue
            given = constant_value(inner)
            value = given if given is not None else value + 1
            constants.append((inner["name"], value))
        name = node.get("name")
        if not name:
            names = [c for c, _ in constants]
            prefix = os.path.commonprefix(names)
            name = prefix[: prefix.rfind("_") + 1] if "_" in prefix else prefix
        return name, constants


def offset_of(location):
    """A location's byte offset in its file (where a macro was expanded, for one from a macro)."""
    if not isinstance(location, dict):
        return None
    if "expansionLoc" in location:
        return offset_of(location["expansionLoc"])
    return location.get("offset")


def declaration_comment(text, begin, end):
    """The comment of the declaration at bytes begin..end of a header (see the banner)."""
    lines = [line.strip() for line in text.split(b"\n")]
    first = text.count(b"\n", 0, begin)
    last = text.count(b"\n", 0, end)
    own = [line[line.find(b"//") + 2:] for line in lines[first:last + 1] if b"//" in line]
    # Up through the paragraph: the comment runs between its declarations, the nearest above this
    # one being its own and the first one the paragraph's opening.
    runs, row = [], first - 1
    while row >= 0 and lines[row]:
        if lines[row].startswith(b"//"):
            run = []
            while row >= 0 and lines[row].startswith(b"//"):
                run.insert(0, lines[row][2:])
                row -= 1
            runs.append(run)
        else:
            row -= 1
    opening = runs[-1] if len(runs) > 1 and (row < 0 or not lines[row]) else []
    nearest = runs[0] if runs else []
    return b" ".join(part.strip() for part in opening + nearest + own).decode("utf-8", "replace")


def parameters_that_must_be_valid(comment, parameters):
    """The parameters named in backticks in a sentence of the comment that says "must"."""
    named = set()
    for sentence in re.split(r"(?<=[.;:])\s+", comment):
        if re.search(r"\bmust\b", sentence):
            named.update(re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)`", sentence))
    return [parameter for parameter in parameters if parameter in named]


def constant_value(node):
    """The value the compiler worked out for an enumerator's initializer, None without one."""
    for inner in node.get("inner", []):
        if inner.get("kind") == "ConstantExpr" and "value" in inner:
            return int(inner["value"])
        found = constant_value(inner)
        if found is not None:
            return found
    return None


def read(folder, includes, compiler, methods=False, exclude=()):
    walk = AstWalk(folder, methods)
    headers = []
    for root, _, files in os.walk(folder):
        headers += [os.path.join(root, f) for f in files if f.endswith(".h") and f not in exclude]
    walk.walk(compile_to_ast(sorted(headers), includes, compiler), [])
    # A redeclaration is one function; an overload (another type) is a declaration of its own.
    functions, seen, texts = [], set(), {}
    for name, header, type_, parameters, pointers, path, begin, end in walk.functions:
        if (name, header, type_) in seen:
            continue
        seen.add((name, header, type_))
        if path not in texts:
            with open(path, "rb") as file:
                texts[path] = file.read()
        comment = declaration_comment(texts[path], begin, end) if begin is not None and end is not None else ""
        functions.append((name, header, type_, parameters, pointers, parameters_that_must_be_valid(comment, pointers)))
    return functions, walk.enums


def write_header(functions, enums, out, folder, namespace):
    lines = [
        "// Made by tests/public_calls/read_public_headers.py from the compiler's reading of",
        "// %s; made again with every build in which a header changed." % folder,
        "#pragma once",
        "",
        '#include "public_header_types.h"',
        "",
        "namespace %s {" % namespace,
        "",
        "using public_calls::DeclaredFunction;",
        "using public_calls::HeaderEnum;",
        "",
        "inline constexpr DeclaredFunction kDeclaredFunctions[] = {",
    ]
    for name, header, type_, parameters, pointers, must_be_valid in functions:
        lines.append('  {"%s", "%s", "%s", "%s", "%s", "%s"},' % (
            name, header, type_, ",".join(parameters), ",".join(pointers), ",".join(must_be_valid)))
    lines += ["};", ""]
    for index, (name, constants) in enumerate(enums):
        lines.append("inline constexpr int32_t kEnumValues%d[] = {%s};  // %s" % (
            index, ", ".join(str(v) for _, v in constants), ", ".join(c for c, _ in constants)))
    lines += ["", "inline constexpr HeaderEnum kHeaderEnums[] = {"]
    for index, (name, constants) in enumerate(enums):
        lines.append('  {"%s", kEnumValues%d, %d},' % (name, index, len(constants)))
    lines += ["};", "", "}  // namespace %s" % namespace, ""]
    text = "\n".join(lines)
    # Written only when it changed, so that a touched header rebuilds nothing that reads the same.
    if os.path.exists(out) and open(out).read() == text:
        return
    with open(out, "w") as file:
        file.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--compiler", default="clang++")
    parser.add_argument("--out")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--methods", action="store_true")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--namespace", default="public_calls")
    arguments = parser.parse_args()
    functions, enums = read(arguments.folder, arguments.include, arguments.compiler, arguments.methods,
                            arguments.exclude)
    if arguments.list:
        for name, header, type_, parameters, pointers, must_be_valid in functions:
            print("function\t%s\t%s\t%s\t%s\t%s\t%s" % (
                name, header, type_, ",".join(parameters), ",".join(pointers), ",".join(must_be_valid)))
        for name, constants in enums:
            print("enum\t%s\t%s" % (name, ",".join("%s=%d" % c for c in constants)))
    if arguments.out:
        write_header(functions, enums, arguments.out, os.path.relpath(arguments.folder, os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..")), arguments.namespace)


if __name__ == "__main__":
    main()
