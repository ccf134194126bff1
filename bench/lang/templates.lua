-- String templating: order letters rendered from a template with placeholders ({{name}}), a filter
-- ({{status|upper}}) and a section repeated for each item of a list ({{#items}} .. {{/items}}),
-- the template read by string patterns and the values taken from tables.
local template = [[
Dear {{name}},
Your order {{id}} is {{status|upper}} and holds:
{{#items}}  - {{title}} x{{qty}} at {{price}} each
{{/items}}Total: {{total}} ({{count}} items), sent to {{city}}.
]]

local names = {"Ann Lee", "Bo Park", "Cy Diaz", "Di Moss", "Ed Roy"}
local cities = {"Oslo", "Lima", "Kyiv", "Pune", "Cork", "Baku"}
local statuses = {"paid", "packed", "shipped", "held"}
local titles = {"lamp", "kettle", "chair", "rug", "clock", "mirror", "vase"}

local function render(text, values)
  text = text:gsub("{{#(%w+)}}(.-){{/%1}}", function(key, body)
    local parts = {}
    for _, item in ipairs(values[key]) do parts[#parts + 1] = render(body, item) end
    return table.concat(parts)
  end)
  return (text:gsub("{{(%w+)|?(%w*)}}", function(key, filter)
    local value = tostring(values[key])
    if filter == "upper" then return value:upper() end
    return value
  end))
end

local function make_order(id, seed)
  local items, total = {}, 0
  for _ = 1, seed % 4 + 1 do
    seed = (seed * 1103 + 12345) % 65536
    local price = (seed >> 3) % 90 + 10
    local quantity = (seed >> 5) % 3 + 1
    total = total + price * quantity
    items[#items + 1] = {title = titles[seed % 7 + 1], qty = quantity, price = price}
  end
  return {name = names[seed % 5 + 1], id = id, status = statuses[(seed >> 4) % 4 + 1], items = items,
          total = total, count = #items, city = cities[(seed >> 6) % 6 + 1]}
end

local function main(n)
  local seed, chars, lines = 19, 0, 0
  local letter
  for i = 1, n do
    seed = (seed * 1103 + 12345) % 65536
    letter = render(template, make_order(i, seed))
    chars = chars + #letter
    local _, count = letter:gsub("\n", "\n")
    lines = lines + count
  end
  return chars .. " " .. lines .. " " .. letter:match("Total[^\n]*")
end

print(main(34000))
