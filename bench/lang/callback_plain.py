def f(x):
    return x + 1


def g(a, b):
    return (a * b + a) % 100


def main(n):
    s = 0
    for i in range(1, n + 1):
        s = s + g(i, 7)
    return f(s)


print(main(4000000))
