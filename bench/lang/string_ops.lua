local names = {"alpha", "beta", "gamma-ray", "delta", "epsilon-x"}

local function trim(s)
  return s:match("^%s*(.-)%s*$")
end

local function clean(line)
  local text = trim(line):upper():gsub("%-", "_")
  local colon = text:find(":", 1, true)
  return text:sub(1, colon - 1), trim(text:sub(colon + 1))
end

local function main(count)
  local lines = {}
  for i = 0, count - 1 do
    lines[#lines + 1] = string.format("  item-%d: %s-%d (%d)  ", i, names[i % 5 + 1], i % 17, i % 100)
  end
  local total = 0
  for _ = 1, 10 do
    for _, line in ipairs(lines) do
      local key, value = clean(line)
      if value:find("GAMMA", 1, true) == 1 then total = total + #key end
      local parts = {}
      for part in value:gmatch("[^_]+") do parts[#parts + 1] = part end
      local out = key .. "=" .. parts[#parts]:lower()
      total = total + #parts + value:find("(", 1, true) + #out
    end
  end
  return total
end

print(main(100000))
