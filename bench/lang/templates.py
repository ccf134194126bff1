# String templating: order letters rendered from a template with placeholders ({{name}}), a filter
# ({{status|upper}}) and a section repeated for each item of a list ({{#items}} .. {{/items}}),
# the template read by regular expressions and the values taken from dicts.
import re

TEMPLATE = """Dear {{name}},
Your order {{id}} is {{status|upper}} and holds:
{{#items}}  - {{title}} x{{qty}} at {{price}} each
{{/items}}Total: {{total}} ({{count}} items), sent to {{city}}.
"""

NAMES = ["Ann Lee", "Bo Park", "Cy Diaz", "Di Moss", "Ed Roy"]
CITIES = ["Oslo", "Lima", "Kyiv", "Pune", "Cork", "Baku"]
STATUSES = ["paid", "packed", "shipped", "held"]
TITLES = ["lamp", "kettle", "chair", "rug", "clock", "mirror", "vase"]

SECTION = re.compile(r"\{\{#(\w+)\}\}(.*?)\{\{/\1\}\}", re.S)
PLACEHOLDER = re.compile(r"\{\{(\w+)(?:\|(\w+))?\}\}")


def render(template, values):
    def section(match):
        return "".join(render(match.group(2), item) for item in values[match.group(1)])

    def placeholder(match):
        value = str(values[match.group(1)])
        return value.upper() if match.group(2) == "upper" else value

    return PLACEHOLDER.sub(placeholder, SECTION.sub(section, template))


def make_order(id, seed):
    items = []
    total = 0
    for _ in range(seed % 4 + 1):
        seed = (seed * 1103 + 12345) % 65536
        price = (seed >> 3) % 90 + 10
        quantity = (seed >> 5) % 3 + 1
        total += price * quantity
        items.append({"title": TITLES[seed % 7], "qty": quantity, "price": price})
    return {"name": NAMES[seed % 5], "id": id, "status": STATUSES[(seed >> 4) % 4], "items": items,
            "total": total, "count": len(items), "city": CITIES[(seed >> 6) % 6]}


def main(n):
    seed = 19
    chars = lines = 0
    for i in range(1, n + 1):
        seed = (seed * 1103 + 12345) % 65536
        letter = render(TEMPLATE, make_order(i, seed))
        chars += len(letter)
        lines += letter.count("\n")
    total_line = letter[letter.index("Total"):]
    return f"{chars} {lines} {total_line[:total_line.index(chr(10))]}"


print(main(34000))
