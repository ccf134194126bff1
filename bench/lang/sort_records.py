def make_records(count):
    seed = 1
    records = []
    for i in range(count):
        seed = (seed * 1103 + 12345) % 65536
        records.append((f"name{i}", seed % 90 + 10, seed % 1000))
    return records


def main(n):
    records = make_records(n)
    by_age = sorted(records, key=lambda r: (r[1], r[0]))
    by_score = sorted(records, key=lambda r: (-r[2], r[0]))
    checksum = sum(r[2] for r in by_age[::100]) + sum(r[1] for r in by_score[::100])
    return f"{by_age[0][0]} {by_age[-1][0]} {by_score[0][0]} {checksum}"


print(main(350000))
