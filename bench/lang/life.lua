-- Conway's life on a wrapping grid of n by n cells held as a table of rows, each a table of 0s and
-- 1s, for twenty generations.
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
  local grid = make_grid(n)
  for _ = 1, 20 do grid = step(grid, n) end
  local count, first_row = 0, 0
  for _, row in ipairs(grid) do
    for _, cell in ipairs(row) do count = count + cell end
  end
  for _, cell in ipairs(grid[1]) do first_row = first_row + cell end
  return count .. " " .. first_row
end

print(main(440))
