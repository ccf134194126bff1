local function make_matrix(size, seed)
  local m = {}
  for i = 0, size - 1 do
    local row = {}
    for j = 0, size - 1 do row[j + 1] = (i * j + seed) % 7 / 7.0 + 0.5 end
    m[i + 1] = row
  end
  return m
end

local function matmul(a, b)
  local c, inner, columns = {}, #b, #b[1]
  for i, row in ipairs(a) do
    local out = {}
    for j = 1, columns do
      local s = 0.0
      for k = 1, inner do s = s + row[k] * b[k][j] end
      out[j] = s
    end
    c[i] = out
  end
  return c
end

local function main(size)
  local a, b = make_matrix(size, 1), make_matrix(size, 3)
  local total, c = 0.0, nil
  for r = 0, 9 do
    c = matmul(a, b)
    total = total + c[r % size + 1][r * 7 % size + 1]
    local row = b[r % size + 1]
    row[r * 3 % size + 1] = row[r * 3 % size + 1] + 0.25
  end
  local all = 0.0
  for _, row in ipairs(c) do
    local s = 0.0
    for _, v in ipairs(row) do s = s + v end
    all = all + s
  end
  return math.floor(total * 1000) .. " " .. math.floor(all)
end

print(main(130))
