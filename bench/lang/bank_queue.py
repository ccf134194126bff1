# A bank with three tellers: customers arrive, wait in line and are served, as events kept in a
# binary heap ordered by time (ties by the order they were scheduled).
import heapq
from collections import deque


class Customer:
    def __init__(self, id, arrived, needs):
        self.id = id
        self.arrived = arrived
        self.needs = needs


def simulate(customers, tellers):
    events = []
    seq = 0
    seed = 7
    now = 0
    for i in range(1, customers + 1):
        seed = (seed * 1103 + 12345) % 65536
        now += seed % 7
        seq += 1
        heapq.heappush(events, (now, seq, "arrive", Customer(i, now, seed % 11 + 2)))
    line = deque()
    free = tellers
    waited = 0
    served = 0
    while events:
        now, _, kind, who = heapq.heappop(events)
        if kind == "arrive":
            if free > 0:
                free -= 1
                seq += 1
                heapq.heappush(events, (now + who.needs, seq, "leave", who))
            else:
                line.append(who)
        elif kind == "leave":
            served += 1
            if not line:
                free += 1
            else:
                who = line.popleft()
                waited += now - who.arrived
                seq += 1
                heapq.heappush(events, (now + who.needs, seq, "leave", who))
    return f"{served} {waited} {now}"


def main(n):
    return simulate(n, 3)


print(main(130000))
