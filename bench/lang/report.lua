-- A text report of sales grouped by region: records sorted on the region, and each group's
-- products totalled and laid out in padded columns.
local regions = {"north", "south", "east", "west", "centre", "islands"}
local products = {"tea", "coffee", "cocoa", "juice", "water", "milk", "soda"}

local function make_sales(count)
  local seed = 11
  local sales = {}
  for _ = 1, count do
    seed = (seed * 1103 + 12345) % 65536
    sales[#sales + 1] = {region = regions[seed % 6 + 1], product = products[seed % 7 + 1], amount = seed % 500 + 1}
  end
  return sales
end

local function group_lines(out, region, totals)
  local names, sum = {}, 0
  for name, amount in pairs(totals) do
    names[#names + 1] = name
    sum = sum + amount
  end
  table.sort(names)
  out[#out + 1] = string.format("%-10s%10d\n", region:upper(), sum)
  for _, name in ipairs(names) do
    out[#out + 1] = string.format("  %-8s%10d\n", name, totals[name])
  end
end

local function report(sales)
  table.sort(sales, function(a, b) return a.region < b.region end)
  local out, region, totals = {}, nil, nil
  for _, sale in ipairs(sales) do
    if sale.region ~= region then
      if region then group_lines(out, region, totals) end
      region, totals = sale.region, {}
    end
    totals[sale.product] = (totals[sale.product] or 0) + sale.amount
  end
  group_lines(out, region, totals)
  return table.concat(out)
end

local function main(n)
  local text = report(make_sales(n))
  local lines = 1
  for _ in text:gmatch("\n") do lines = lines + 1 end
  local first = text:match("^[^\n]*"):match("^%s*(.-)%s*$")
  return #text .. " " .. lines .. " " .. first
end

print(main(600000))
