NAMES = ["alpha", "beta", "gamma-ray", "delta", "epsilon-x"]


def clean(line):
    text = line.strip().upper().replace("-", "_")
    colon = text.find(":")
    return text[:colon], text[colon + 1:].strip()


def main(count):
    lines = [f"  item-{i}: {NAMES[i % 5]}-{i % 17} ({i % 100})  " for i in range(count)]
    total = 0
    for _ in range(10):
        for line in lines:
            key, value = clean(line)
            if value.startswith("GAMMA"):
                total += len(key)
            parts = value.split("_")
            out = f"{key}={parts[-1].lower()}"
            total += len(parts) + value.find("(") + 1 + len(out)
    return total


print(main(100000))
