def make_tree(depth):
    if depth == 0:
        return [None, None]
    return [make_tree(depth - 1), make_tree(depth - 1)]


def check(tree):
    left, right = tree
    if left is None:
        return 1
    return 1 + check(left) + check(right)


def main(max_depth):
    min_depth = 4
    stretch = check(make_tree(max_depth + 1))
    long_lived = make_tree(max_depth)
    total = 0
    for depth in range(min_depth, max_depth + 1, 2):
        iterations = 2 ** (max_depth - depth + min_depth)
        for _ in range(iterations):
            total += check(make_tree(depth))
    return f"{stretch} {check(long_lived)} {total}"


print(main(15))
