-- acc = 0; i = 0; while i < n do acc = (acc * 31 + i) % 1000003; i = i + 1 end
local program = {
  {"push", 0}, {"store", 1},
  {"push", 0}, {"store", 2},
  {"load", 1}, {"load", 3}, {"lt"}, {"jz", 21},
  {"load", 2}, {"push", 31}, {"mul"}, {"load", 1}, {"add"},
  {"push", 1000003}, {"mod"}, {"store", 2},
  {"load", 1}, {"push", 1}, {"add"}, {"store", 1},
  {"jmp", 4},
}

local function run(code, n)
  local stack, vars = {}, {0, 0, n}
  local pc, steps = 0, 0
  while pc < #code do
    local instruction = code[pc + 1]
    local op, arg = instruction[1], instruction[2]
    pc = pc + 1
    steps = steps + 1
    if op == "push" then
      stack[#stack + 1] = arg
    elseif op == "load" then
      stack[#stack + 1] = vars[arg]
    elseif op == "store" then
      vars[arg] = table.remove(stack)
    elseif op == "add" then
      local b = table.remove(stack)
      stack[#stack] = stack[#stack] + b
    elseif op == "mul" then
      local b = table.remove(stack)
      stack[#stack] = stack[#stack] * b
    elseif op == "mod" then
      local b = table.remove(stack)
      stack[#stack] = stack[#stack] % b
    elseif op == "lt" then
      local b = table.remove(stack)
      stack[#stack] = stack[#stack] < b and 1 or 0
    elseif op == "jz" then
      if table.remove(stack) == 0 then pc = arg end
    elseif op == "jmp" then
      pc = arg
    else
      error("bad opcode " .. op)
    end
  end
  return vars[2], steps
end

local function main(n)
  local acc, steps = run(program, n)
  return acc .. " " .. steps
end

print(main(200000))
