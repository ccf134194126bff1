-- Conway's life on a wrapping grid held as a table of rows, each a table of 0s and 1s.
local function make_grid(size)
  local seed = 42
  local grid = {}
  for r = 1, size do
    local row = {}
    for c = 1, size do
      seed = (seed * 1103 + 12345) % 65536
      row[c] = seed % 3 == 0 and 1 or 0
    end
    grid[r] = row
  end
  return grid
end

local function step(grid, size)
  local result = {}
  for r = 1, size do
    local up = grid[r == 1 and size or r - 1]
    local down = grid[r == size and 1 or r + 1]
    local row = grid[r]
    local new_row = {}
    for c = 1, size do
      local left = c == 1 and size or c - 1
      local right = c == size and 1 or c + 1
      local alive = up[left] + up[c] + up[right]
        + row[left] + row[right]
        + down[left] + down[c] + down[right]
      new_row[c] = (alive == 3 or (alive == 2 and row[c] == 1)) and 1 or 0
    end
    result[r] = new_row
  end
  return result
end

local function main(n)
  local size = 40
  local grid = make_grid(size)
  for _ = 1, n do grid = step(grid, size) end
  local count = 0
  for _, row in ipairs(grid) do
    for _, cell in ipairs(row) do count = count + cell end
  end
  local first = 1
  while grid[20][first] ~= 1 do first = first + 1 end
  return count .. " " .. first
end

print(main(160))
