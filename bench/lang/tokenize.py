import re

TOKEN = re.compile(r"(?P<number>\d+)|(?P<name>[A-Za-z_][A-Za-z_0-9]*)|(?P<op>[-+*/=<>!]=?)"
                   r"|(?P<punct>[();,{}])|(?P<space>\s+)")


def make_source(lines):
    seed = 7
    out = []
    for i in range(lines):
        seed = (seed * 1103 + 12345) % 65536
        if i % 3 == 0:
            out.append(f"if (x{seed % 40} <= {seed % 1000}) {{ total = total + v{i}; }}")
        else:
            out.append(f"let v{i} = (a{seed % 50} + {seed % 997}) * b{seed % 13} - count / {seed % 9 + 1};")
    return "\n".join(out)


def tokenize(source):
    tokens = []
    for match in TOKEN.finditer(source):
        kind = match.lastgroup
        if kind != "space":
            tokens.append((kind, match.group()))
    return tokens


def main(lines):
    source = make_source(lines)
    counts = {}
    total = 0
    for _ in range(10):
        for kind, text in tokenize(source):
            counts[kind] = counts.get(kind, 0) + 1
            if kind == "number":
                total = (total + int(text)) % 1000003
    return f"{counts['name']} {counts['number']} {counts['op']} {counts['punct']} {total}"


print(main(7200))
