from functools import reduce


def square(x):
    return x * x


def is_even(x):
    return x % 2 == 0


def add_mod(a, b):
    return (a + b) % 1000003


def apply_twice(f, x):
    return f(f(x))


def main(n):
    xs = list(range(n))
    total = 0
    for r in range(100):
        squares = list(map(square, xs))
        evens = list(filter(is_even, squares))
        total = reduce(add_mod, evens, total)
        shifted = [apply_twice(lambda y: y + r, x) for x in xs[:n // 5]]
        total = reduce(add_mod, shifted, total)
    return total


print(main(40000))
