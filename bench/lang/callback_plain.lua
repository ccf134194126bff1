local function f(x) return x + 1 end
local function g(a, b) return (a * b + a) % 100 end
local function main(n)
  local s = 0
  for i = 1, n do s = s + g(i, 7) end
  return f(s)
end
print(main(4000000))
