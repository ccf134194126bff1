-- Writing rows of customer data as CSV text: cities in capitals, and the fields that hold a comma
-- or a quote quoted, their quotes doubled.
local first_names = {"ann", "bob", "cleo", "dev", "eve", "finn", "gus", "hal"}
local cities = {"leeds", "york", "bath", "ely", "wells", "derby"}
local notes = {"", "paid", 'said "hi"', "late, again", "new", '"vip", gold', "call back"}

local function field(value)
  local text = tostring(value)
  if text:find('[,"]') then
    return '"' .. text:gsub('"', '""') .. '"'
  end
  return text
end

local function csv_line(values)
  local fields = {}
  for i, value in ipairs(values) do fields[i] = field(value) end
  return table.concat(fields, ",") .. "\n"
end

local function main(n)
  local seed = 5
  local out = {"id,name,city,note,amount\n"}
  for i = 1, n do
    seed = (seed * 1103 + 12345) % 65536
    out[#out + 1] = csv_line({
      i,
      first_names[seed % 8 + 1] .. "-" .. seed % 97,
      cities[seed % 6 + 1]:upper(),
      notes[seed % 7 + 1],
      seed % 1000 * 3,
    })
  end
  local text = table.concat(out)
  return #text .. " " .. text:sub(-16, -2)
end

print(main(450000))
