# A text adventure played from a script of commands: rooms and their exits, things to take and
# drop, a locked study and a dark cellar. Each command is split into a verb and a noun and
# dispatched on the verb; what a move does is chosen by a chain of conditions.
EXITS = {
    "hall": {"north": "library", "east": "kitchen", "south": "garden"},
    "library": {"south": "hall", "east": "study"},
    "study": {"west": "library"},
    "kitchen": {"west": "hall", "down": "cellar"},
    "cellar": {"up": "kitchen"},
    "garden": {"north": "hall", "east": "shed"},
    "shed": {"west": "garden"},
}
WORTH = {"lamp": 5, "key": 10, "gem": 100, "coin": 1, "book": 3}
VERBS = ["go", "go", "go", "take", "take", "drop", "look", "inventory", "dance"]
NOUNS = ["north", "south", "east", "west", "up", "down", "lamp", "key", "gem", "coin", "book"]


def make_script(count):
    seed = 5
    script = []
    for _ in range(count):
        seed = (seed * 1103 + 12345) % 65536
        script.append(f"{VERBS[(seed >> 3) % 9]} {NOUNS[(seed >> 8) % 11]}")
    return script


def play(script, moves):
    room = "hall"
    carrying = []
    items = {"hall": ["coin"], "library": ["book", "key"], "study": ["coin", "book"],
             "kitchen": ["lamp"], "cellar": ["gem"], "garden": ["coin"], "shed": []}
    score = bumps = locked = stumbles = missed = unknown = seen = 0
    for i in range(moves):
        verb, noun = script[i % len(script)].split(" ")
        here = items[room]
        if room == "cellar" and "lamp" not in carrying and verb != "go":
            stumbles += 1
        elif verb == "go":
            target = EXITS[room].get(noun)
            if target is None:
                bumps += 1
            elif target == "study" and "key" not in carrying:
                locked += 1
            else:
                room = target
        elif verb == "take":
            if noun in here:
                here.remove(noun)
                carrying.append(noun)
                score += WORTH[noun]
            else:
                missed += 1
        elif verb == "drop":
            if noun not in carrying:
                missed += 1
            elif noun == "gem" and room == "hall":
                carrying.remove(noun)
                score += 50
                items["cellar"].append(noun)
            else:
                carrying.remove(noun)
                here.append(noun)
        elif verb == "look":
            seen += len(here)
        elif verb == "inventory":
            seen += len(carrying)
        else:
            unknown += 1
    return f"{room} {score} {bumps} {locked} {stumbles} {missed} {unknown} {seen} {len(carrying)}"


def main(n):
    return play(make_script(min(997, n)), n)


print(main(1800000))
