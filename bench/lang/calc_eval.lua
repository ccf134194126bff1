-- A calculator: arithmetic expressions written as text, cut into tokens by string patterns and
-- valued by a recursive-descent parser (an object holding its place in the tokens), modulo 46337
-- so every product stays a small integer.
local MODULUS = 46337
local seed = 1
local ops = {"+", "-", "*"}

local function generate(depth)
  seed = (seed * 1103 + 12345) % 65536
  if depth == 0 or seed % 5 == 0 then
    return tostring(seed % 100)
  end
  if seed % 7 == 0 then
    return "-" .. generate(depth - 1)
  end
  local op = ops[seed % 3 + 1]
  local left = generate(depth - 1)
  local right = generate(depth - 1)
  return "(" .. left .. " " .. op .. " " .. right .. ")"
end

local function tokenize(text)
  local tokens = {}
  for number, op in text:gmatch("(%d*)([^%d ]?)") do
    if number ~= "" then tokens[#tokens + 1] = tonumber(number) end
    if op ~= "" then tokens[#tokens + 1] = op end
  end
  return tokens
end

local Calc = {}
Calc.__index = Calc

function Calc.new()
  return setmetatable({tokens = {}, pos = 1}, Calc)
end

function Calc:look()
  return self.tokens[self.pos]
end

function Calc:advance()
  local token = self.tokens[self.pos]
  self.pos = self.pos + 1
  return token
end

function Calc:expression()
  local value = self:term()
  while self:look() == "+" or self:look() == "-" do
    if self:advance() == "+" then
      value = value + self:term()
    else
      value = value - self:term()
    end
    value = value % MODULUS
  end
  return value
end

function Calc:term()
  local value = self:factor()
  while self:look() == "*" do
    self:advance()
    value = value * self:factor() % MODULUS
  end
  return value
end

function Calc:factor()
  local token = self:advance()
  if math.type(token) == "integer" then
    return token
  elseif token == "(" then
    local value = self:expression()
    self:advance()
    return value
  elseif token == "-" then
    return -self:factor() % MODULUS
  end
end

function Calc:evaluate(text)
  self.tokens = tokenize(text)
  self.pos = 1
  return self:expression()
end

local function main(n)
  local calc = Calc.new()
  local total, count = 0, 0
  for _ = 1, n do
    local text = generate(7)
    count = count + #text
    total = (total + calc:evaluate(text)) % MODULUS
  end
  return total .. " " .. count
end

print(main(11000))
