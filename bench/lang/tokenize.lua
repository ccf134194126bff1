local function make_source(lines)
  local seed = 7
  local out = {}
  for i = 0, lines - 1 do
    seed = (seed * 1103 + 12345) % 65536
    if i % 3 == 0 then
      out[#out + 1] = string.format("if (x%d <= %d) { total = total + v%d; }", seed % 40, seed % 1000, i)
    else
      out[#out + 1] = string.format("let v%d = (a%d + %d) * b%d - count / %d;",
                                    i, seed % 50, seed % 997, seed % 13, seed % 9 + 1)
    end
  end
  return table.concat(out, "\n")
end

local patterns = {
  {"number", "^%d+"},
  {"name", "^[%a_][%w_]*"},
  {"op", "^[-+*/=<>!]=?"},
  {"punct", "^[();,{}]"},
  {"space", "^%s+"},
}

local function tokenize(source)
  local tokens, pos = {}, 1
  while pos <= #source do
    local matched = false
    for _, p in ipairs(patterns) do
      local s, e = source:find(p[2], pos)
      if s then
        if p[1] ~= "space" then tokens[#tokens + 1] = {p[1], source:sub(s, e)} end
        pos = e + 1
        matched = true
        break
      end
    end
    if not matched then error("bad character at " .. pos) end
  end
  return tokens
end

local function main(lines)
  local source = make_source(lines)
  local counts, total = {}, 0
  for _ = 1, 10 do
    for _, token in ipairs(tokenize(source)) do
      local kind = token[1]
      counts[kind] = (counts[kind] or 0) + 1
      if kind == "number" then total = (total + tonumber(token[2])) % 1000003 end
    end
  end
  return counts.name .. " " .. counts.number .. " " .. counts.op .. " " .. counts.punct .. " " .. total
end

print(main(7200))
