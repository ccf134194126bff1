# A dependency resolver over packages named by strings: each package's install order found by a
# depth-first walk of its dependencies, and the whole set ordered by Kahn's method, a queue of the
# packages whose dependencies are all in place.
from collections import deque


def package_name(i):
    return f"lib-{i:05d}"


def make_graph(count):
    graph = {}
    seed = 13
    for i in range(1, count + 1):
        deps = []
        if i > 1:
            seed = (seed * 1103 + 12345) % 65536
            for _ in range(seed % 4):
                seed = (seed * 1103 + 12345) % 65536
                name = package_name(i - 1 - seed % min(40, i - 1))
                if name not in deps:
                    deps.append(name)
        graph[package_name(i)] = deps
    return graph


def resolve(graph, name, done, order):
    if name not in done:
        done.add(name)
        for dep in graph[name]:
            resolve(graph, dep, done, order)
        order.append(name)
    return order


def kahn(graph):
    waiting = {}
    users = {}
    for name, deps in graph.items():
        waiting[name] = len(deps)
        for dep in deps:
            users.setdefault(dep, []).append(name)
    ready = deque(name for name, count in waiting.items() if count == 0)
    order = []
    while ready:
        name = ready.popleft()
        order.append(name)
        for user in users.get(name, ()):
            waiting[user] -= 1
            if waiting[user] == 0:
                ready.append(user)
    return order


def main(n):
    graph = make_graph(n)
    total = 0
    for i in range(1, n + 1):
        if i % 10 == 0:
            total += len(resolve(graph, package_name(i), set(), []))
    order = kahn(graph)
    return f"{total} {len(order)} {order[-1]} {order.index(package_name(n)) + 1}"


print(main(7800))
