# Conway's life on a wrapping grid of n by n cells held as a list of rows, each a list of 0s and
# 1s, for twenty generations.
def make_grid(size):
    seed = 42
    grid = []
    for _ in range(size):
        row = []
        for _ in range(size):
            seed = (seed * 1103 + 12345) % 65536
            row.append(1 if seed % 3 == 0 else 0)
        grid.append(row)
    return grid


def step(grid, size):
    result = []
    for r in range(size):
        up, down = grid[r - 1], grid[(r + 1) % size]
        row = grid[r]
        new_row = []
        for c in range(size):
            left, right = c - 1, (c + 1) % size
            alive = (up[left] + up[c] + up[right]
                     + row[left] + row[right]
                     + down[left] + down[c] + down[right])
            new_row.append(1 if alive == 3 or (alive == 2 and row[c] == 1) else 0)
        result.append(new_row)
    return result


def main(n):
    grid = make_grid(n)
    for _ in range(20):
        grid = step(grid, n)
    count = sum(sum(row) for row in grid)
    return f"{count} {sum(grid[0])}"


print(main(440))
