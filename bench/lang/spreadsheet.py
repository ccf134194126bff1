# A spreadsheet: cells named by column letter and row (A1 .. J<n>) holding numbers or formulas
# written as text (=SUM(B2:B6), =ADD(A3,C4), =MUL(D2,7), =MAX(A4:J4)), each formula taken apart by
# a regular expression and valued on demand through a cache of the round; ten rounds, each
# changing some numbers, clearing the cache and totalling the whole sheet. Values are kept modulo
# 10007.
import re

COLUMNS = "ABCDEFGHIJ"
KINDS = ["SUM", "ADD", "MUL", "MAX"]
FORMULA = re.compile(r"=(\w+)\((\w+)[:,](\w+)\)")


def cell_name(column, row):
    return f"{COLUMNS[column - 1]}{row}"


def cells_between(first, last):
    c1, r1 = COLUMNS.index(first[0]) + 1, int(first[1:])
    c2, r2 = COLUMNS.index(last[0]) + 1, int(last[1:])
    return [cell_name(c, r) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]


def make_sheet(rows):
    sheet = {}
    seed = 29
    for r in range(1, rows + 1):
        for c in range(1, 11):
            seed = (seed * 1103 + 12345) % 65536
            up = r - 1
            if r == 1 or seed % 6 < 2:
                content = seed % 100
            else:
                kind = KINDS[seed % 6 - 2]
                if kind == "SUM":
                    content = f"=SUM({cell_name(c, max(1, r - 5))}:{cell_name(c, up)})"
                elif kind == "ADD":
                    content = f"=ADD({cell_name((seed >> 4) % 10 + 1, up)},{cell_name(c, max(1, r - 2))})"
                elif kind == "MUL":
                    content = f"=MUL({cell_name((seed >> 4) % 10 + 1, up)},{(seed >> 8) % 9 + 2})"
                else:
                    content = f"=MAX(A{up}:J{up})"
            sheet[cell_name(c, r)] = content
    return sheet


def value_of(sheet, cache, name):
    if name in cache:
        return cache[name]
    content = sheet[name]
    if isinstance(content, int):
        value = content
    else:
        kind, a, b = FORMULA.match(content).groups()
        if kind == "SUM":
            value = sum(value_of(sheet, cache, cell) for cell in cells_between(a, b)) % 10007
        elif kind == "ADD":
            value = (value_of(sheet, cache, a) + value_of(sheet, cache, b)) % 10007
        elif kind == "MUL":
            value = value_of(sheet, cache, a) * int(b) % 10007
        else:
            value = max(value_of(sheet, cache, cell) for cell in cells_between(a, b))
    cache[name] = value
    return value


def main(n):
    sheet = make_sheet(n)
    names = [cell_name(c, r) for r in range(1, n + 1) for c in range(1, 11)]
    cache = {}
    seed = 5
    total = 0
    for _ in range(10):
        for _ in range(40):
            seed = (seed * 1103 + 12345) % 65536
            name = names[seed % len(names)]
            if isinstance(sheet[name], int):
                sheet[name] = (seed >> 3) % 100
        cache.clear()
        for name in names:
            total = (total + value_of(sheet, cache, name)) % 1000003
    return f"{total} {value_of(sheet, cache, names[-1])}"


print(main(1400))
