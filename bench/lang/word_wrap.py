# A text formatter: paragraphs of words wrapped greedily to a width and justified, the spaces of
# each full line spread over its gaps (the first gaps taking one more), the last line of each
# paragraph left ragged; done at four widths, the lines counted and measured.
VOCABULARY = ["the", "a", "quick", "lazy", "river", "mountain", "of", "and", "under", "is", "light",
              "northern", "sleeps", "through", "village", "in", "extraordinarily", "old", "map", "to"]


def make_text(paragraphs):
    seed = 21
    text = []
    for _ in range(paragraphs):
        seed = (seed * 1103 + 12345) % 65536
        words = []
        for _ in range(seed % 100 + 20):
            seed = (seed * 1103 + 12345) % 65536
            words.append(VOCABULARY[(seed >> 3) % 20])
        text.append(words)
    return text


def wrap(words, width):
    lines = []
    line = []
    size = -1
    for word in words:
        if line and size + 1 + len(word) > width:
            lines.append(line)
            line = []
            size = -1
        line.append(word)
        size += 1 + len(word)
    lines.append(line)
    return lines


def justify(line, width):
    if len(line) == 1:
        return line[0]
    chars = sum(len(word) for word in line)
    gaps = len(line) - 1
    each, extra = divmod(width - chars, gaps)
    parts = []
    for i in range(gaps):
        parts.append(line[i])
        parts.append(" " * (each + 1 if i < extra else each))
    parts.append(line[-1])
    return "".join(parts)


def format_text(paragraphs, width):
    out = []
    for words in paragraphs:
        lines = wrap(words, width)
        for line in lines[:-1]:
            out.append(justify(line, width))
        out.append(" ".join(lines[-1]))
    return out


def main(n):
    text = make_text(n)
    count = chars = wide = 0
    last_line = ""
    for width in (30, 45, 60, 72):
        for line in format_text(text, width):
            count += 1
            chars += len(line)
            if "   " in line:
                wide += 1
            last_line = line
    return f"{count} {chars} {wide} {last_line}"


print(main(3300))
