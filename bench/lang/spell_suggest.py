# A spelling suggester: words misspelt by a random edit or two (a letter changed, dropped, doubled
# or two swapped), each matched against a dictionary by Levenshtein distance, the table of the
# dynamic programme kept a row at a time in lists; the nearest dictionary word, first on ties, is
# the suggestion. The dictionary holds sixty words, fewer at the small sizes the check runs.
SYLLABLES = ["ka", "lo", "mi", "ren", "sto", "va", "tri", "pe", "dun", "sha", "or", "quel"]
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def make_words(count):
    seed = 41
    words = []
    for _ in range(count):
        word = ""
        seed = (seed * 1103 + 12345) % 65536
        for _ in range(seed % 3 + 2):
            seed = (seed * 1103 + 12345) % 65536
            word += SYLLABLES[(seed >> 2) % 12]
        words.append(word)
    return words


def misspell(word, seed):
    at = (seed >> 3) % len(word)
    kind = (seed >> 9) % 4
    if kind == 0:
        return word[:at] + LETTERS[(seed >> 5) % 26] + word[at + 1:]
    if kind == 1:
        return word[:at] + word[at + 1:]
    if kind == 2:
        return word[:at] + word[at] + word[at:]
    if at < len(word) - 1:
        return word[:at] + word[at + 1] + word[at] + word[at + 2:]
    return word


def distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            cost = 0 if ca == cb else 1
            current.append(min(previous[j - 1] + cost, previous[j] + 1, current[j - 1] + 1))
        previous = current
    return previous[-1]


def suggest(word, dictionary):
    best, best_distance = None, 1000
    for candidate in dictionary:
        d = distance(word, candidate)
        if d < best_distance:
            best, best_distance = candidate, d
    return best, best_distance


def main(n):
    dictionary = make_words(min(60, n * 2))
    seed = 7
    total = right = 0
    for _ in range(n):
        seed = (seed * 1103 + 12345) % 65536
        word = dictionary[seed % len(dictionary)]
        typo = misspell(word, seed)
        seed = (seed * 1103 + 12345) % 65536
        if (seed >> 9) % 2 == 0:
            typo = misspell(typo, seed)
        found = suggest(typo, dictionary)
        total += found[1]
        if found[0] == word:
            right += 1
    return f"{total} {right} {typo} {found[0]}"


print(main(800))
