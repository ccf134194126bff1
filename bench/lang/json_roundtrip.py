# A round trip through JSON: records made, written as JSON text, read back, walked for totals, and
# written again to see that the text comes back the same.
import json

COLOURS = ["red", "green", "blue", "black"]


def make_records(count):
    records = []
    for i in range(1, count + 1):
        records.append({
            "active": i % 3 == 0,
            "id": i,
            "name": f"user-{i}",
            "scores": [i * k % 101 for k in range(1, 5)],
            "tags": [COLOURS[(i + k) % 4] for k in range(1, i % 3 + 2)],
        })
    return records


def main(n):
    text = json.dumps(make_records(n), separators=(",", ":"))
    data = json.loads(text)
    total = 0
    active = 0
    red = 0
    for record in data:
        total += sum(record["scores"])
        if record["active"]:
            active += 1
        if "red" in record["tags"]:
            red += 1
    same = "true" if text == json.dumps(data, separators=(",", ":")) else "false"
    return f"{len(text)} {total} {active} {red} {same}"


print(main(40000))
