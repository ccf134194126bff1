# A log of sessions, one line each (start date and time, user, minutes), generated and then read
# back: each line split and its start read as a datetime, and the sessions counted by weekday,
# their minutes summed by month and by user, those that run past midnight counted, and the latest
# end found.
from datetime import datetime, timedelta

USERS = ["alice", "bob", "carol", "dave", "erin", "frank", "grace"]


def make_log(count):
    seed = 3
    stamp = datetime(2026, 1, 1)
    lines = []
    for _ in range(count):
        seed = (seed * 1103 + 12345) % 65536
        stamp += timedelta(minutes=seed % 240)
        lines.append(f"{stamp:%Y-%m-%d %H:%M} {USERS[seed % 7]} {(seed >> 5) % 300 + 1}")
    return lines


def summarise(lines):
    by_day = [0] * 7
    by_month = [0] * 12
    by_user = {}
    overnight = 0
    latest = None
    for line in lines:
        day, clock, user, minutes = line.split(" ")
        start = datetime.fromisoformat(f"{day} {clock}")
        minutes = int(minutes)
        finish = start + timedelta(minutes=minutes)
        by_day[start.weekday()] += 1
        by_month[start.month - 1] += minutes
        by_user[user] = by_user.get(user, 0) + minutes
        if finish.date() > start.date():
            overnight += 1
        if latest is None or finish > latest:
            latest = finish
    best = USERS[0]
    for user in USERS:
        if by_user.get(user, 0) > by_user.get(best, 0):
            best = user
    month = by_month.index(max(by_month)) + 1
    return f"{' '.join(map(str, by_day))} {month} {overnight} {best} {latest:%Y-%m-%d %H:%M}"


def main(n):
    return summarise(make_log(n))


print(main(100000))
