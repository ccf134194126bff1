# Handlers made by factories (each a closure over the factory's arguments), kept in a dict of
# event names to the handlers that each event runs through, in order.
def make_scale(k):
    return lambda x: x * k % 1000003


def make_offset(d):
    return lambda x: x + d


def make_clamp(low, high):
    return lambda x: max(low, min(high, x))


def register(handlers, name, handler):
    handlers.setdefault(name, []).append(handler)


def configure(round):
    handlers = {}
    register(handlers, "click", make_offset(round % 5 + 1))
    register(handlers, "click", make_scale(3))
    register(handlers, "key", make_scale(round % 7 + 2))
    register(handlers, "key", make_clamp(10, 900000))
    register(handlers, "scroll", make_offset(17))
    register(handlers, "scroll", make_clamp(0, 500000))
    register(handlers, "scroll", make_scale(5))
    return handlers


def main(n):
    names = ["click", "key", "scroll", "key"]
    total = 0
    value = 1
    for i in range(1, n + 1):
        if i % 200 == 1:
            handlers = configure(i)
        for handler in handlers[names[i % 4]]:
            value = handler(value)
        total = (total + value) % 1000003
    return f"{value} {total}"


print(main(1900000))
