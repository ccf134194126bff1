# Reading a log: each line taken apart by a regular expression, the lines counted by level, the
# time spent summed by module, and the lines the expression does not match counted apart.
import re

LEVELS = ["INFO", "WARN", "ERROR", "DEBUG"]
MODULES = ["auth", "db", "web", "cache", "mail"]
USERS = ["alice", "bob", "carol", "dave", "erin", "frank"]
LINE = re.compile(r"(\S+) (\S+) (\S+) \[([^\]]*)\] user=(\S+) ms=(\d+)(?: .*)?$")


def make_log(count):
    seed = 9
    lines = []
    for i in range(1, count + 1):
        seed = (seed * 75 + 74) % 65537
        if seed % 50 == 0:
            lines.append("--- log rotated ---")
        else:
            lines.append(f"2026-12-14 {i % 24:02}:{seed % 60:02}:00 {LEVELS[seed % 4]} [{MODULES[seed % 5]}] "
                         f"user={USERS[seed % 6]} ms={seed % 997} request done")
    return lines


def summarise(lines):
    by_level = {}
    by_module = {}
    bad = 0
    slowest = 0
    for line in lines:
        match = LINE.match(line)
        if match:
            date, time, level, module, user, ms = match.groups()
            ms = int(ms)
            by_level[level] = by_level.get(level, 0) + 1
            by_module[module] = by_module.get(module, 0) + ms
            slowest = max(slowest, ms)
        else:
            bad += 1
    return (f"{by_level.get('ERROR', 0)} {by_level.get('WARN', 0)} {by_module.get('db', 0)} "
            f"{by_module.get('web', 0)} {slowest} {bad}")


def main(n):
    return summarise(make_log(n))


print(main(250000))
