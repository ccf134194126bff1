local function map(f, t)
  local out = {}
  for i, v in ipairs(t) do out[i] = f(v) end
  return out
end

local function filter(pred, t)
  local out = {}
  for _, v in ipairs(t) do
    if pred(v) then out[#out + 1] = v end
  end
  return out
end

local function fold(f, acc, t)
  for _, v in ipairs(t) do acc = f(acc, v) end
  return acc
end

local function square(x) return x * x end
local function is_even(x) return x % 2 == 0 end
local function add_mod(a, b) return (a + b) % 1000003 end
local function apply_twice(f, x) return f(f(x)) end

local function main(n)
  local xs = {}
  for i = 0, n - 1 do xs[#xs + 1] = i end
  local total = 0
  for r = 0, 99 do
    local squares = map(square, xs)
    local evens = filter(is_even, squares)
    total = fold(add_mod, total, evens)
    local shifted = map(function(x) return apply_twice(function(y) return y + r end, x) end,
                        table.move(xs, 1, n // 5, 1, {}))
    total = fold(add_mod, total, shifted)
  end
  return total
end

print(main(40000))
