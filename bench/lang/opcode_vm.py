# acc = 0; i = 0; while i < n: acc = (acc * 31 + i) % 1000003; i = i + 1
PROGRAM = [
    ("push", 0), ("store", 0),
    ("push", 0), ("store", 1),
    ("load", 0), ("load", 2), ("lt", None), ("jz", 21),
    ("load", 1), ("push", 31), ("mul", None), ("load", 0), ("add", None),
    ("push", 1000003), ("mod", None), ("store", 1),
    ("load", 0), ("push", 1), ("add", None), ("store", 0),
    ("jmp", 4),
]


def run(code, n):
    stack = []
    variables = [0, 0, n]
    pc = 0
    steps = 0
    while pc < len(code):
        op, arg = code[pc]
        pc += 1
        steps += 1
        if op == "push":
            stack.append(arg)
        elif op == "load":
            stack.append(variables[arg])
        elif op == "store":
            variables[arg] = stack.pop()
        elif op == "add":
            b = stack.pop()
            stack.append(stack.pop() + b)
        elif op == "mul":
            b = stack.pop()
            stack.append(stack.pop() * b)
        elif op == "mod":
            b = stack.pop()
            stack.append(stack.pop() % b)
        elif op == "lt":
            b = stack.pop()
            stack.append(1 if stack.pop() < b else 0)
        elif op == "jz":
            if stack.pop() == 0:
                pc = arg
        elif op == "jmp":
            pc = arg
        else:
            raise ValueError(f"bad opcode {op}")
    return variables[1], steps


def main(n):
    acc, steps = run(PROGRAM, n)
    return f"{acc} {steps}"


print(main(200000))
