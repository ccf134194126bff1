# Writing rows of customer data as CSV text: cities in capitals, and the fields that hold a comma
# or a quote quoted, their quotes doubled.
import csv
import io

FIRST_NAMES = ["ann", "bob", "cleo", "dev", "eve", "finn", "gus", "hal"]
CITIES = ["leeds", "york", "bath", "ely", "wells", "derby"]
NOTES = ["", "paid", 'said "hi"', "late, again", "new", '"vip", gold', "call back"]


def main(n):
    seed = 5
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["id", "name", "city", "note", "amount"])
    for i in range(1, n + 1):
        seed = (seed * 1103 + 12345) % 65536
        writer.writerow([
            i,
            f"{FIRST_NAMES[seed % 8]}-{seed % 97}",
            CITIES[seed % 6].upper(),
            NOTES[seed % 7],
            seed % 1000 * 3,
        ])
    text = out.getvalue()
    return f"{len(text)} {text[-16:-1]}"


print(main(450000))
