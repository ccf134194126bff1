# A calculator: arithmetic expressions written as text, cut into tokens by a regular expression and
# valued by a recursive-descent parser (an object holding its place in the tokens), modulo 46337 so
# every product stays a small integer.
import re

MODULUS = 46337
TOKEN = re.compile(r"\d+|[-+*()]")
seed = 1


def generate(depth):
    global seed
    seed = (seed * 1103 + 12345) % 65536
    if depth == 0 or seed % 5 == 0:
        return str(seed % 100)
    if seed % 7 == 0:
        return "-" + generate(depth - 1)
    op = "+-*"[seed % 3]
    left = generate(depth - 1)
    right = generate(depth - 1)
    return f"({left} {op} {right})"


def tokenize(text):
    return [int(t) if t.isdigit() else t for t in TOKEN.findall(text)]


class Calc:
    def __init__(self):
        self.tokens = []
        self.pos = 0

    def look(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def advance(self):
        token = self.look()
        self.pos += 1
        return token

    def expression(self):
        value = self.term()
        while self.look() in ("+", "-"):
            if self.advance() == "+":
                value = value + self.term()
            else:
                value = value - self.term()
            value %= MODULUS
        return value

    def term(self):
        value = self.factor()
        while self.look() == "*":
            self.advance()
            value = value * self.factor() % MODULUS
        return value

    def factor(self):
        token = self.advance()
        if isinstance(token, int):
            return token
        if token == "(":
            value = self.expression()
            self.advance()
            return value
        if token == "-":
            return -self.factor() % MODULUS
        return None

    def evaluate(self, text):
        self.tokens = tokenize(text)
        self.pos = 0
        return self.expression()


def main(n):
    calc = Calc()
    total = count = 0
    for _ in range(n):
        text = generate(7)
        count += len(text)
        total = (total + calc.evaluate(text)) % MODULUS
    return f"{total} {count}"


print(main(11000))
