# A text report of sales grouped by region: records sorted on the region, and each group's
# products totalled and laid out in padded columns.
from itertools import groupby

REGIONS = ["north", "south", "east", "west", "centre", "islands"]
PRODUCTS = ["tea", "coffee", "cocoa", "juice", "water", "milk", "soda"]


def make_sales(count):
    seed = 11
    sales = []
    for _ in range(count):
        seed = (seed * 1103 + 12345) % 65536
        sales.append((REGIONS[seed % 6], PRODUCTS[seed % 7], seed % 500 + 1))
    return sales


def group_lines(out, region, totals):
    names = sorted(totals)
    out.append(f"{region.upper():<10}{sum(totals.values()):>10}\n")
    for name in names:
        out.append(f"  {name:<8}{totals[name]:>10}\n")


def report(sales):
    sales.sort(key=lambda sale: sale[0])
    out = []
    for region, group in groupby(sales, key=lambda sale: sale[0]):
        totals = {}
        for _, what, amount in group:
            totals[what] = totals.get(what, 0) + amount
        group_lines(out, region, totals)
    return "".join(out)


def main(n):
    text = report(make_sales(n))
    lines = text.split("\n")
    return f"{len(text)} {len(lines)} {lines[0].strip()}"


print(main(600000))
