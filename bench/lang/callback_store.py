def f(x):
    return x + 1


def g(a, b):
    return (a * b + a) % 100


cb = None


def main(n):
    global cb
    s = 0
    for i in range(1, n + 1):
        cb = f
        s = s + g(i, 7)
    return cb(s)


print(main(4000000))
