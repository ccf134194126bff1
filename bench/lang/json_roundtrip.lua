-- A round trip through JSON: records made, written as JSON text, read back, walked for totals, and
-- written again to see that the text comes back the same. Lua has no JSON library of its own: a
-- small encoder and decoder of the kind a user keeps in a module of their own.
local colours = {"red", "green", "blue", "black"}

local encode

local function encode_string(s)
  return '"' .. s:gsub('[%c"\\]', function(c)
    if c == '"' then return '\\"' elseif c == "\\" then return "\\\\" end
    return string.format("\\u%04x", c:byte())
  end) .. '"'
end

local function is_array(t)
  return rawget(t, 1) ~= nil or next(t) == nil
end

function encode(value, out)
  local kind = type(value)
  if kind == "table" then
    if is_array(value) then
      out[#out + 1] = "["
      for i, item in ipairs(value) do
        if i > 1 then out[#out + 1] = "," end
        encode(item, out)
      end
      out[#out + 1] = "]"
    else
      local keys = {}
      for key in pairs(value) do keys[#keys + 1] = key end
      table.sort(keys)
      out[#out + 1] = "{"
      for i, key in ipairs(keys) do
        if i > 1 then out[#out + 1] = "," end
        out[#out + 1] = encode_string(key)
        out[#out + 1] = ":"
        encode(value[key], out)
      end
      out[#out + 1] = "}"
    end
  elseif kind == "string" then
    out[#out + 1] = encode_string(value)
  elseif kind == "number" or kind == "boolean" then
    out[#out + 1] = tostring(value)
  else
    out[#out + 1] = "null"
  end
  return out
end

local function to_json(value)
  return table.concat(encode(value, {}))
end

local decode

local function skip_space(text, i)
  return text:find("[^ \t\r\n]", i) or #text + 1
end

local escapes = {['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t"}

local function decode_string(text, i)
  local parts = {}
  local j = i + 1
  while true do
    local stop = text:find('["\\]', j)
    if not stop then error("unterminated string at " .. i) end
    parts[#parts + 1] = text:sub(j, stop - 1)
    if text:sub(stop, stop) == '"' then return table.concat(parts), stop + 1 end
    local c = text:sub(stop + 1, stop + 1)
    if c == "u" then
      parts[#parts + 1] = utf8.char(tonumber(text:sub(stop + 2, stop + 5), 16))
      j = stop + 6
    else
      parts[#parts + 1] = escapes[c] or error("bad escape at " .. stop)
      j = stop + 2
    end
  end
end

function decode(text, i)
  i = skip_space(text, i)
  local c = text:sub(i, i)
  if c == "{" then
    local object = {}
    i = skip_space(text, i + 1)
    if text:sub(i, i) == "}" then return object, i + 1 end
    while true do
      local key
      key, i = decode_string(text, skip_space(text, i))
      i = skip_space(text, i)
      if text:sub(i, i) ~= ":" then error("expected : at " .. i) end
      object[key], i = decode(text, i + 1)
      i = skip_space(text, i)
      c = text:sub(i, i)
      i = i + 1
      if c == "}" then return object, i end
      if c ~= "," then error("expected , or } at " .. i - 1) end
    end
  elseif c == "[" then
    local array = {}
    i = skip_space(text, i + 1)
    if text:sub(i, i) == "]" then return array, i + 1 end
    while true do
      array[#array + 1], i = decode(text, i)
      i = skip_space(text, i)
      c = text:sub(i, i)
      i = i + 1
      if c == "]" then return array, i end
      if c ~= "," then error("expected , or ] at " .. i - 1) end
    end
  elseif c == '"' then
    return decode_string(text, i)
  elseif text:sub(i, i + 3) == "true" then
    return true, i + 4
  elseif text:sub(i, i + 4) == "false" then
    return false, i + 5
  elseif text:sub(i, i + 3) == "null" then
    return nil, i + 4
  end
  local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", i)
  if not number or number == "" then error("unexpected character at " .. i) end
  return math.tointeger(tonumber(number)) or tonumber(number), i + #number
end

local function load_json(text)
  return (decode(text, 1))
end

local function make_records(count)
  local records = {}
  for i = 1, count do
    local tags, scores = {}, {}
    for k = 1, i % 3 + 1 do tags[#tags + 1] = colours[(i + k) % 4 + 1] end
    for k = 1, 4 do scores[k] = i * k % 101 end
    records[#records + 1] = {active = i % 3 == 0, id = i, name = "user-" .. i, scores = scores, tags = tags}
  end
  return records
end

local function main(n)
  local text = to_json(make_records(n))
  local data = load_json(text)
  local total, active, red = 0, 0, 0
  for _, record in ipairs(data) do
    for _, score in ipairs(record.scores) do total = total + score end
    if record.active then active = active + 1 end
    for _, tag in ipairs(record.tags) do
      if tag == "red" then
        red = red + 1
        break
      end
    end
  end
  return #text .. " " .. total .. " " .. active .. " " .. red .. " " .. tostring(text == to_json(data))
end

print(main(40000))
