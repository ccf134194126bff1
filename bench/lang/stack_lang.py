# A small stack language of the Forth kind: words defined from others, conditionals, recursion.
# Each number's Collatz steps are counted by a word of the language.
SOURCE = """
    : nip swap drop ;
    : even? 2 mod 0 = ;
    : step ( n -- n' ) dup even? if 2 / else 3 * 1 + then ;
    : steps ( n count -- count ) over 1 = if nip else swap step swap 1 + steps then ;
"""

stack = []
words = {}


def compile(text):
    tokens = text.split()
    i = 0
    while i < len(tokens):
        if tokens[i] != ":":
            raise SyntaxError(f"expected a definition at {tokens[i]}")
        name = tokens[i + 1]
        i += 2
        body = []
        while tokens[i] != ";":
            if tokens[i] == "(":
                i = tokens.index(")", i) + 1
            else:
                body.append(int(tokens[i]) if tokens[i].isdigit() else tokens[i])
                i += 1
        words[name] = body
        i += 1


def branch_end(code, i, stop_at_else):
    """The place after the else or then that closes the branch starting at i, skipping nested ones."""
    depth = 0
    while True:
        token = code[i]
        i += 1
        if token == "if":
            depth += 1
        elif token == "then":
            if depth == 0:
                return i
            depth -= 1
        elif token == "else" and depth == 0 and stop_at_else:
            return i


def run(code):
    i = 0
    while i < len(code):
        token = code[i]
        i += 1
        if isinstance(token, int):
            stack.append(token)
        elif token == "dup":
            stack.append(stack[-1])
        elif token == "drop":
            stack.pop()
        elif token == "swap":
            stack[-1], stack[-2] = stack[-2], stack[-1]
        elif token == "over":
            stack.append(stack[-2])
        elif token == "+":
            b = stack.pop()
            stack.append(stack.pop() + b)
        elif token == "-":
            b = stack.pop()
            stack.append(stack.pop() - b)
        elif token == "*":
            b = stack.pop()
            stack.append(stack.pop() * b)
        elif token == "/":
            b = stack.pop()
            stack.append(stack.pop() // b)
        elif token == "mod":
            b = stack.pop()
            stack.append(stack.pop() % b)
        elif token == "=":
            b = stack.pop()
            stack.append(1 if stack.pop() == b else 0)
        elif token == "if":
            if stack.pop() == 0:
                i = branch_end(code, i, True)
        elif token == "else":
            i = branch_end(code, i, False)
        elif token == "then":
            pass
        elif token in words:
            run(words[token])
        else:
            raise NameError(f"unknown word {token}")


def main(n):
    compile(SOURCE)
    total = 0
    longest = 0
    for i in range(1, n + 1):
        stack.extend([i, 0])
        run(words["steps"])
        count = stack.pop()
        total += count
        longest = max(longest, count)
    return f"{total} {longest} {len(stack)}"


print(main(2000))
