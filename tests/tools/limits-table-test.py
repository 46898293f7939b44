#!/usr/bin/env python3
"""Checks docs/limits.md against the code: every row's constant exists where the row says, with
the row's value.

    usage: limits-table-test.py [ROOT]     (ROOT: the repository, by default the one holding this test)

A row of the table is `| `NAME` | VALUE | `SCOPE` | why |`. SCOPE is where NAME is declared, as
C++ spells it below `zarured::` (`wire::DockerClient::Settings`, `guard`); anonymous namespaces do
not count. NAME is looked for in every source below src/ and guard/, so a file may move within its
scope. VALUE is a number with an optional unit: a time (ns, us, ms, s, min, h) or a size (B, KiB,
MiB, GiB); "1,000" and "1.5" are read as written. The code's value is read from the declaration's
initializer: integers, `*`, `+`, `-`, `/`, parentheses, `std::chrono::UNIT(N)` and `UNIT{N}`,
a declared std::chrono unit with a braced or assigned number, and other constants by name. A
number declared without a unit is a count, unless its name ends in `_ms` or `_s`.

One line per difference, then exit status 1.
"""

import os
import re
import sys
from fractions import Fraction

SEARCHED = ("src", "guard")
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".ipp")
# Fewer rows than this means the table was not read, not that it is short.
LEAST_ROWS = 40

TIME_UNITS = {"ns": Fraction(1, 10**9), "us": Fraction(1, 10**6), "µs": Fraction(1, 10**6),
              "ms": Fraction(1, 1000), "s": Fraction(1), "min": Fraction(60), "h": Fraction(3600)}
SIZE_UNITS = {"B": 1, "KiB": 1024, "MiB": 1024**2, "GiB": 1024**3}
CHRONO_UNITS = {"nanoseconds": "ns", "microseconds": "us", "milliseconds": "ms", "seconds": "s",
                "minutes": "min", "hours": "h"}


class Quantity:
    """A count (bytes, lines, connections) or a time in seconds."""

    def __init__(self, amount, time=False):
        self.amount, self.time = Fraction(amount), time

    def __eq__(self, other):
        return self.amount == other.amount and self.time == other.time

    def __str__(self):
        text = str(self.amount.numerator) if self.amount.denominator == 1 else str(float(self.amount))
        return text + (" s" if self.time else "")


def combine(a, b, op):
    if op in "+-":
        if a.time != b.time:
            raise ValueError("a time and a count added")
        return Quantity(a.amount + b.amount if op == "+" else a.amount - b.amount, a.time)
    if op == "*":
        if a.time and b.time:
            raise ValueError("two times multiplied")
        return Quantity(a.amount * b.amount, a.time or b.time)
    if b.time and not a.time:
        raise ValueError("a count divided by a time")
    return Quantity(a.amount / b.amount, a.time and not b.time)


def strip_comments(text):
    """The text with comments and string literals blanked, newlines kept (positions stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith('R"', i) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_end = text.find("(", i)
            delimiter = ")" + text[i + 2:open_end] + '"'
            end = text.find(delimiter, open_end)
            end = n if end < 0 else end + len(delimiter)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            # A quote inside a number (1'000) is a digit separator, not a character literal.
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(quote + " " * (min(j, n) - i - 1) + (quote if j < n else ""))
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    # A preprocessor line ends whatever statement came before it.
    return re.sub(r"(?m)^[ \t]*#.*$", lambda line: ";" + " " * (len(line.group(0)) - 1), "".join(out))


def scopes_at(code):
    """For each position of `code`, the scope it lies in: a tuple of names of namespaces and
    classes below zarured, or None inside any other block (a function, an initializer)."""
    scope_of = [None] * (len(code) + 1)
    stack = [()]
    statement_start = 0
    for i, c in enumerate(code):
        scope_of[i] = stack[-1]
        if c == "{":
            head = code[statement_start:i]
            parent = stack[-1]
            ns = re.search(r"\bnamespace\s+([\w:]*)\s*$", head)
            cls = re.search(r"\b(?:struct|class)\s+(\w+)(?:\s+final)?\s*(?::[^;{}]*)?$", head)
            if parent is None:
                stack.append(None)
            elif ns:
                names = [part for part in ns.group(1).split("::") if part]
                if names[:1] == ["zarured"]:
                    names = names[1:]
                stack.append(parent + tuple(names))
            elif cls and not re.search(r"\benum\s+(?:class|struct)\s+\w+", head):
                stack.append(parent + (cls.group(1),))
            else:
                stack.append(None)
            statement_start = i + 1
        elif c == "}":
            if len(stack) > 1:
                stack.pop()
            statement_start = i + 1
        elif c == ";":
            statement_start = i + 1
    scope_of[len(code)] = stack[-1]
    return scope_of


# A declaration with an initializer, at the start of a statement (after an access specifier too).
DECLARATION = re.compile(
    r"(?:^|(?<=[;{}]))\s*(?:(?:public|protected|private)\s*:\s*)?(?:(?:inline|static|constexpr|const|constinit)\s+)*"
    r"(?P<type>[\w:]+(?:<[^;{}=]*>)?(?:\s+[\w:]+(?:<[^;{}=]*>)?)*?)\s+(?P<name>\w+)\s*"
    r"(?:=\s*(?P<assigned>[^;]+?)|\{(?P<braced>[^;{}]*)\})\s*;")


class Definition:
    def __init__(self, scope, name, type_, expression, path):
        self.scope, self.name, self.type, self.expression, self.path = scope, name, type_, expression, path

    def qualified(self):
        return "::".join(self.scope + (self.name,))


def definitions(root):
    """Every constant or member default declared at namespace or class level below SEARCHED."""
    found = {}
    for top in SEARCHED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, file_name)
                with open(path, encoding="utf-8") as source:
                    code = strip_comments(source.read())
                scope_of = scopes_at(code)
                for match in DECLARATION.finditer(code):
                    scope = scope_of[match.start("type")]
                    if scope is None or match.group("type") in ("return", "using", "namespace", "typedef"):
                        continue
                    expression = match.group("assigned") if match.group("assigned") is not None else match.group("braced")
                    definition = Definition(scope, match.group("name"), match.group("type"), expression.strip(),
                                            os.path.relpath(path, root))
                    found.setdefault(definition.name, []).append(definition)
    return found


TOKEN = re.compile(r"\s*(?:(?P<number>\d[\d']*(?:\.\d+)?)(?:[uUlLfF]*)|(?P<name>[A-Za-z_][\w]*(?:::[A-Za-z_]\w*)*)"
                   r"|(?P<op>[-+*/(){}]))")


class Evaluator:
    def __init__(self, index):
        self.index = index
        self.active = set()

    def lookup(self, qualified, near):
        """The definition `qualified` names (NAME, or CLASS::NAME), seen from scope `near`."""
        parts = qualified.split("::")
        candidates = [d for d in self.index.get(parts[-1], []) if tuple(parts[:-1]) == d.scope[len(d.scope) - len(parts) + 1:]]
        if len(candidates) > 1:
            # The nearest enclosing scope wins, as in C++.
            best = max(len(os.path.commonprefix([d.scope, near])) for d in candidates)
            candidates = [d for d in candidates if len(os.path.commonprefix([d.scope, near])) == best]
        if len(candidates) != 1:
            raise ValueError(f"cannot tell which {qualified} is meant ({len(candidates)} found)")
        return candidates[0]

    def value(self, definition):
        key = (definition.scope, definition.name)
        if key in self.active:
            raise ValueError(f"{definition.qualified()} is defined by itself")
        self.active.add(key)
        try:
            quantity = self.parse(definition.expression, definition.scope)
        finally:
            self.active.discard(key)
        unit = CHRONO_UNITS.get(definition.type.removeprefix("std::chrono::"))
        if unit and not quantity.time:
            quantity = Quantity(quantity.amount * TIME_UNITS[unit], True)
        elif not quantity.time and re.search(r"_(ms|s)$", definition.name):
            quantity = Quantity(quantity.amount * TIME_UNITS[definition.name.rsplit("_", 1)[1]], True)
        return quantity

    def parse(self, expression, scope):
        tokens = []
        position = 0
        while position < len(expression):
            match = TOKEN.match(expression, position)
            if not match or match.end() == position:
                if expression[position:].strip() == "":
                    break
                raise ValueError(f"cannot read {expression!r}")
            tokens.append(match)
            position = match.end()
        self.tokens, self.at, self.scope = tokens, 0, scope
        result = self.sum()
        if self.at != len(self.tokens):
            raise ValueError(f"cannot read {expression!r}")
        return result

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take_op(self, ops):
        token = self.peek()
        if token is not None and token.group("op") is not None and token.group("op") in ops:
            self.at += 1
            return token.group("op")
        return None

    def sum(self):
        result = self.product()
        while op := self.take_op("+-"):
            result = combine(result, self.product(), op)
        return result

    def product(self):
        result = self.atom()
        while op := self.take_op("*/"):
            result = combine(result, self.atom(), op)
        return result

    def atom(self):
        token = self.peek()
        if token is None:
            raise ValueError("an expression ends early")
        self.at += 1
        if token.group("number"):
            return Quantity(Fraction(token.group("number").replace("'", "")))
        if token.group("op") == "-":
            return combine(Quantity(0), self.atom(), "-")
        if token.group("op") in ("(", "{"):
            inner = self.sum()
            if not self.take_op(")}"):
                raise ValueError("a parenthesis is not closed")
            return inner
        name = token.group("name")
        if name is None:
            raise ValueError(f"unexpected {token.group(0).strip()!r}")
        unit = CHRONO_UNITS.get(name.removeprefix("std::chrono::"))
        if unit and self.take_op("({"):
            inner = self.sum()
            if not self.take_op(")}"):
                raise ValueError("a parenthesis is not closed")
            return Quantity(inner.amount * TIME_UNITS[unit], True)
        scope = self.tokens, self.at, self.scope
        found = self.value(self.lookup(name, self.scope))
        self.tokens, self.at, self.scope = scope
        return found


def table_value(text):
    match = re.fullmatch(r"([\d,]+(?:\.\d+)?)\s*(\S*)", text.strip())
    if not match:
        raise ValueError(f"the value {text!r} is not a number with a unit")
    amount = Fraction(match.group(1).replace(",", ""))
    unit = match.group(2)
    if unit in TIME_UNITS:
        return Quantity(amount * TIME_UNITS[unit], True)
    if unit in SIZE_UNITS:
        return Quantity(amount * SIZE_UNITS[unit])
    if unit == "":
        return Quantity(amount)
    raise ValueError(f"the unit {unit!r} of {text!r} is unknown")


def table_rows(path):
    """(line number, name, value text, scope text) of each row of the table."""
    rows = []
    in_table = False
    with open(path, encoding="utf-8") as doc:
        for number, line in enumerate(doc, 1):
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if not line.startswith("|"):
                in_table = False
                continue
            if [c.lower() for c in cells[:4]] == ["constant", "value", "where", "why"]:
                in_table = True
                continue
            if not in_table or set(cells[0]) <= set("-: "):
                continue
            name = re.fullmatch(r"`(\w+)`", cells[0])
            scope = re.fullmatch(r"`([\w:]+)`", cells[2]) if len(cells) > 2 else None
            rows.append((number, name.group(1) if name else None, cells[1], scope.group(1) if scope else None, line))
    return rows


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    doc = os.path.join(root, "docs", "limits.md")
    index = definitions(root)
    evaluator = Evaluator(index)
    problems = []
    rows = table_rows(doc)
    if len(rows) < LEAST_ROWS:
        problems.append(f"docs/limits.md: {len(rows)} rows read, fewer than {LEAST_ROWS}: is the table's header "
                        "still | constant | value | where | why |?")
    seen = set()
    for number, name, value_text, scope_text, line in rows:
        where = f"docs/limits.md:{number}"
        if name is None or scope_text is None:
            problems.append(f"{where}: a row needs `NAME` in its first cell and `SCOPE` in its third: {line.strip()}")
            continue
        scope = tuple(scope_text.split("::"))
        if (scope, name) in seen:
            problems.append(f"{where}: {scope_text}::{name} is in the table twice")
        seen.add((scope, name))
        defined = index.get(name, [])
        matching = [d for d in defined if d.scope == scope]
        if not matching:
            elsewhere = ", ".join(f"{d.qualified()} ({d.path})" for d in defined)
            problems.append(f"{where}: {scope_text}::{name} is defined nowhere below src/ or guard/"
                            + (f"; the name is defined as {elsewhere}" if elsewhere else ""))
            continue
        if len(matching) > 1:
            problems.append(f"{where}: {scope_text}::{name} is defined more than once: "
                            + ", ".join(d.path for d in matching))
            continue
        try:
            expected = table_value(value_text)
        except ValueError as error:
            problems.append(f"{where}: {error}")
            continue
        try:
            actual = evaluator.value(matching[0])
        except ValueError as error:
            problems.append(f"{where}: {scope_text}::{name} in {matching[0].path}: {error}")
            continue
        if expected != actual:
            problems.append(f"{where}: {scope_text}::{name} is {actual} in {matching[0].path} "
                            f"({matching[0].expression}), the table says {value_text} ({expected})")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"docs/limits.md: {len(rows)} rows agree with the code")
    return 0


if __name__ == "__main__":
    sys.exit(main())
