VOCAB = ("the quick brown fox jumps over lazy dog and then runs far away from hunters who "
         "never catch it because forest is deep dark quiet while rivers flow under old "
         "bridges near small villages").split()


def make_text(lines):
    seed = 42
    text = []
    for _ in range(lines):
        words = []
        for _ in range(10):
            seed = (seed * 1103 + 12345) % 65536
            word = VOCAB[seed % len(VOCAB)]
            if seed % 7 == 0:
                word = word.capitalize()
            if seed % 11 == 0:
                word += ","
            words.append(word)
        text.append(" ".join(words) + ".")
    return text


def count_words(text):
    counts = {}
    for line in text:
        for word in line.lower().split():
            word = word.strip(".,")
            counts[word] = counts.get(word, 0) + 1
    return counts


def main(lines):
    text = make_text(lines)
    total = 0
    for _ in range(10):
        counts = count_words(text)
        top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:3]
        total += sum(count for _, count in top)
    return f"{len(counts)} {' '.join(word for word, _ in top)} {total}"


print(main(36000))
