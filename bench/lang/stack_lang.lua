-- A small stack language of the Forth kind: words defined from others, conditionals, recursion.
-- Each number's Collatz steps are counted by a word of the language.
local source = [[
    : nip swap drop ;
    : even? 2 mod 0 = ;
    : step ( n -- n' ) dup even? if 2 / else 3 * 1 + then ;
    : steps ( n count -- count ) over 1 = if nip else swap step swap 1 + steps then ;
]]

local stack = {}
local words = {}

local function push(value) stack[#stack + 1] = value end

local function pop()
  local value = stack[#stack]
  stack[#stack] = nil
  return value
end

local function compile(text)
  local tokens = {}
  for token in text:gmatch("%S+") do tokens[#tokens + 1] = token end
  local i = 1
  while i <= #tokens do
    if tokens[i] ~= ":" then error("expected a definition at " .. tokens[i]) end
    local name = tokens[i + 1]
    i = i + 2
    local body = {}
    while tokens[i] ~= ";" do
      if tokens[i] == "(" then
        while tokens[i] ~= ")" do i = i + 1 end
        i = i + 1
      else
        body[#body + 1] = math.tointeger(tonumber(tokens[i])) or tokens[i]
        i = i + 1
      end
    end
    words[name] = body
    i = i + 1
  end
end

-- The place after the else or then that closes the branch starting at i, skipping nested ones.
local function branch_end(code, i, stop_at_else)
  local depth = 0
  while true do
    local token = code[i]
    i = i + 1
    if token == "if" then
      depth = depth + 1
    elseif token == "then" then
      if depth == 0 then return i end
      depth = depth - 1
    elseif token == "else" and depth == 0 and stop_at_else then
      return i
    end
  end
end

local function run(code)
  local i = 1
  while i <= #code do
    local token = code[i]
    i = i + 1
    if type(token) == "number" then
      push(token)
    elseif token == "dup" then
      push(stack[#stack])
    elseif token == "drop" then
      pop()
    elseif token == "swap" then
      local n = #stack
      stack[n], stack[n - 1] = stack[n - 1], stack[n]
    elseif token == "over" then
      push(stack[#stack - 1])
    elseif token == "+" then
      local b = pop()
      push(pop() + b)
    elseif token == "-" then
      local b = pop()
      push(pop() - b)
    elseif token == "*" then
      local b = pop()
      push(pop() * b)
    elseif token == "/" then
      local b = pop()
      push(pop() // b)
    elseif token == "mod" then
      local b = pop()
      push(pop() % b)
    elseif token == "=" then
      local b = pop()
      push(pop() == b and 1 or 0)
    elseif token == "if" then
      if pop() == 0 then i = branch_end(code, i, true) end
    elseif token == "else" then
      i = branch_end(code, i, false)
    elseif token == "then" then
      -- the end of a branch: nothing to do
    elseif words[token] then
      run(words[token])
    else
      error("unknown word " .. token)
    end
  end
end

local function main(n)
  compile(source)
  local total, longest = 0, 0
  for i = 1, n do
    push(i)
    push(0)
    run(words.steps)
    local count = pop()
    total = total + count
    longest = math.max(longest, count)
  end
  return total .. " " .. longest .. " " .. #stack
end

print(main(2000))
