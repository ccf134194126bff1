-- An order desk: products kept in a table by their code; each order an object whose lines are
-- filled from stock or left short; low stock restocked every fifty orders; revenue, short orders,
-- restocks, the best customer and the best seller reported.
local categories = {"tools", "garden", "kitchen", "toys", "books"}
local customers = {"acme", "bolt", "crane", "delta", "ember", "flint", "grove", "harbour"}

local Product = {}
Product.__index = Product

function Product.new(code, category, price, stock)
  return setmetatable({code = code, category = category, price = price, stock = stock, sold = 0}, Product)
end

function Product:reserve(wanted)
  local got = math.min(wanted, self.stock)
  self.stock = self.stock - got
  self.sold = self.sold + got
  return got
end

local Order = {}
Order.__index = Order

function Order.new(id, customer, lines)
  return setmetatable({id = id, customer = customer, lines = lines, total = 0, short = 0}, Order)
end

function Order:fill(catalogue)
  for _, line in ipairs(self.lines) do
    local item = catalogue[line[1]]
    local got = item:reserve(line[2])
    self.total = self.total + got * item.price
    self.short = self.short + line[2] - got
  end
  return self
end

local function make_catalogue(count)
  local catalogue = {}
  local seed = 7
  for i = 1, count do
    seed = (seed * 1103 + 12345) % 65536
    local code = string.format("P%04d", i)
    catalogue[code] = Product.new(code, categories[seed % 5 + 1], seed % 900 + 100, 20)
  end
  return catalogue
end

local function restock(catalogue)
  local count = 0
  for _, item in pairs(catalogue) do
    if item.stock < 5 then
      item.stock = item.stock + 25
      count = count + 1
    end
  end
  return count
end

local function main(n)
  local catalogue = make_catalogue(150)
  local codes = {}
  for code in pairs(catalogue) do codes[#codes + 1] = code end
  table.sort(codes)
  local spent = {}
  local revenue, short, restocks = 0, 0, 0
  local seed = 3
  for i = 1, n do
    local items = {}
    for _ = 1, seed % 4 + 1 do
      seed = (seed * 1103 + 12345) % 65536
      items[#items + 1] = {codes[seed % 150 + 1], seed % 5 + 1}
    end
    local order = Order.new(i, customers[seed % 8 + 1], items)
    order:fill(catalogue)
    revenue = (revenue + order.total) % 1000003
    if order.short > 0 then short = short + 1 end
    spent[order.customer] = (spent[order.customer] or 0) + order.total
    if i % 50 == 0 then restocks = restocks + restock(catalogue) end
  end
  local best = customers[1]
  for _, name in ipairs(customers) do
    if (spent[name] or 0) > (spent[best] or 0) then best = name end
  end
  local best_sold = codes[1]
  for _, code in ipairs(codes) do
    if catalogue[code].sold > catalogue[best_sold].sold then best_sold = code end
  end
  return revenue .. " " .. short .. " " .. restocks .. " " .. best .. " " .. best_sold .. " " .. catalogue[best_sold].sold
end

print(main(210000))
