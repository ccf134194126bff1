def collatz_length(n, cache):
    if n in cache:
        return cache[n]
    length = 1 + collatz_length(n // 2 if n % 2 == 0 else 3 * n + 1, cache)
    cache[n] = length
    return length


def partitions(n, k, cache):
    """Partitions of n into parts of at most k, modulo 1000003."""
    if n == 0:
        return 1
    if n < 0 or k == 0:
        return 0
    key = (n, k)
    if key not in cache:
        cache[key] = (partitions(n, k - 1, cache) + partitions(n - k, k, cache)) % 1000003
    return cache[key]


def main(limit):
    # The same search six times over, each from an empty cache.
    for _ in range(6):
        cache = {1: 1}
        best, best_start = 0, 0
        for start in range(1, limit):
            length = collatz_length(start, cache)
            if length > best:
                best, best_start = length, start
        ways = partitions(limit // 250, limit // 250, {})
    return f"{best_start} {best} {len(cache)} {ways}"


print(main(100000))
