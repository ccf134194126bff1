def make_matrix(size, seed):
    return [[(i * j + seed) % 7 / 7.0 + 0.5 for j in range(size)] for i in range(size)]


def matmul(a, b):
    columns = list(zip(*b))
    return [[sum(x * y for x, y in zip(row, column)) for column in columns] for row in a]


def main(size):
    a = make_matrix(size, 1)
    b = make_matrix(size, 3)
    total = 0.0
    for r in range(10):
        c = matmul(a, b)
        total += c[r % size][r * 7 % size]
        b[r % size][r * 3 % size] += 0.25
    return f"{int(total * 1000)} {int(sum(map(sum, c)))}"


print(main(130))
