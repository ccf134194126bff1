# Breadth-first search from forty places over a graph of n nodes, held in a dict from node names
# to the names of their neighbours.
from collections import deque


def make_graph(count):
    graph = {}
    seed = 3
    for i in range(1, count + 1):
        name = f"n{i}"
        graph[name] = []
        for _ in range(3):
            seed = (seed * 1103 + 12345) % 65536
            graph[name].append(f"n{seed % count + 1}")
        if i > 1:
            graph[name].append(f"n{i - 1}")
    return graph


def distances(graph, start):
    seen = {start: 0}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for neighbour in graph[node]:
            if neighbour not in seen:
                seen[neighbour] = seen[node] + 1
                queue.append(neighbour)
    return seen


def main(n):
    graph = make_graph(n)
    total = 0
    far = 0
    for i in range(1, 41):
        seen = distances(graph, f"n{i * 37 % n + 1}")
        for d in seen.values():
            total += d
            far = max(far, d)
    return f"{total} {far}"


print(main(14000))
