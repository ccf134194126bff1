-- A spreadsheet: cells named by column letter and row (A1 .. J<n>) holding numbers or formulas
-- written as text (=SUM(B2:B6), =ADD(A3,C4), =MUL(D2,7), =MAX(A4:J4)), each formula taken apart by
-- a string pattern and valued on demand through a cache of the round; ten rounds, each changing
-- some numbers, clearing the cache and totalling the whole sheet. Values are kept modulo 10007.
local columns = "ABCDEFGHIJ"
local kinds = {"SUM", "ADD", "MUL", "MAX"}

local function cell_name(column, row)
  return columns:sub(column, column) .. row
end

local function cells_between(first, last)
  local c1, r1 = columns:find(first:sub(1, 1), 1, true), tonumber(first:sub(2))
  local c2, r2 = columns:find(last:sub(1, 1), 1, true), tonumber(last:sub(2))
  local cells = {}
  for r = r1, r2 do
    for c = c1, c2 do cells[#cells + 1] = cell_name(c, r) end
  end
  return cells
end

local function make_sheet(rows)
  local sheet = {}
  local seed = 29
  for r = 1, rows do
    for c = 1, 10 do
      seed = (seed * 1103 + 12345) % 65536
      local up = r - 1
      local content
      if r == 1 or seed % 6 < 2 then
        content = seed % 100
      else
        local kind = kinds[seed % 6 - 1]
        if kind == "SUM" then
          content = "=SUM(" .. cell_name(c, math.max(1, r - 5)) .. ":" .. cell_name(c, up) .. ")"
        elseif kind == "ADD" then
          content = "=ADD(" .. cell_name((seed >> 4) % 10 + 1, up) .. "," .. cell_name(c, math.max(1, r - 2)) .. ")"
        elseif kind == "MUL" then
          content = "=MUL(" .. cell_name((seed >> 4) % 10 + 1, up) .. "," .. (seed >> 8) % 9 + 2 .. ")"
        else
          content = "=MAX(A" .. up .. ":J" .. up .. ")"
        end
      end
      sheet[cell_name(c, r)] = content
    end
  end
  return sheet
end

local function value_of(sheet, cache, name)
  local value = cache[name]
  if value then return value end
  local content = sheet[name]
  if math.type(content) == "integer" then
    value = content
  else
    local kind, a, b = content:match("^=(%u+)%((%w+)[:,](%w+)%)$")
    if kind == "SUM" then
      value = 0
      for _, cell in ipairs(cells_between(a, b)) do value = value + value_of(sheet, cache, cell) end
      value = value % 10007
    elseif kind == "ADD" then
      value = (value_of(sheet, cache, a) + value_of(sheet, cache, b)) % 10007
    elseif kind == "MUL" then
      value = value_of(sheet, cache, a) * tonumber(b) % 10007
    else
      value = 0
      for _, cell in ipairs(cells_between(a, b)) do value = math.max(value, value_of(sheet, cache, cell)) end
    end
  end
  cache[name] = value
  return value
end

local function main(n)
  local sheet = make_sheet(n)
  local names = {}
  for r = 1, n do
    for c = 1, 10 do names[#names + 1] = cell_name(c, r) end
  end
  local cache = {}
  local seed, total = 5, 0
  for _ = 1, 10 do
    for _ = 1, 40 do
      seed = (seed * 1103 + 12345) % 65536
      local name = names[seed % #names + 1]
      if math.type(sheet[name]) == "integer" then sheet[name] = (seed >> 3) % 100 end
    end
    cache = {}
    for _, name in ipairs(names) do total = (total + value_of(sheet, cache, name)) % 1000003 end
  end
  return total .. " " .. value_of(sheet, cache, names[#names])
end

print(main(1400))
