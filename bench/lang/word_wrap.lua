-- A text formatter: paragraphs of words wrapped greedily to a width and justified, the spaces of
-- each full line spread over its gaps (the first gaps taking one more), the last line of each
-- paragraph left ragged; done at four widths, the lines counted and measured.
local vocabulary = {"the", "a", "quick", "lazy", "river", "mountain", "of", "and", "under", "is", "light",
                    "northern", "sleeps", "through", "village", "in", "extraordinarily", "old", "map", "to"}

local function make_text(paragraphs)
  local seed = 21
  local text = {}
  for p = 1, paragraphs do
    seed = (seed * 1103 + 12345) % 65536
    local words = {}
    for i = 1, seed % 100 + 20 do
      seed = (seed * 1103 + 12345) % 65536
      words[i] = vocabulary[(seed >> 3) % 20 + 1]
    end
    text[p] = words
  end
  return text
end

local function wrap(words, width)
  local lines, line, size = {}, {}, -1
  for _, word in ipairs(words) do
    if #line > 0 and size + 1 + #word > width then
      lines[#lines + 1] = line
      line, size = {}, -1
    end
    line[#line + 1] = word
    size = size + 1 + #word
  end
  lines[#lines + 1] = line
  return lines
end

local function justify(line, width)
  if #line == 1 then return line[1] end
  local chars = 0
  for _, word in ipairs(line) do chars = chars + #word end
  local gaps = #line - 1
  local each, extra = (width - chars) // gaps, (width - chars) % gaps
  local parts = {}
  for i = 1, gaps do
    parts[#parts + 1] = line[i]
    parts[#parts + 1] = string.rep(" ", i <= extra and each + 1 or each)
  end
  parts[#parts + 1] = line[#line]
  return table.concat(parts)
end

local function format(paragraphs, width)
  local out = {}
  for _, words in ipairs(paragraphs) do
    local lines = wrap(words, width)
    for i = 1, #lines - 1 do out[#out + 1] = justify(lines[i], width) end
    out[#out + 1] = table.concat(lines[#lines], " ")
  end
  return out
end

local function main(n)
  local text = make_text(n)
  local count, chars, wide, last_line = 0, 0, 0, ""
  for _, width in ipairs({30, 45, 60, 72}) do
    for _, line in ipairs(format(text, width)) do
      count = count + 1
      chars = chars + #line
      if line:find("   ", 1, true) then wide = wide + 1 end
      last_line = line
    end
  end
  return count .. " " .. chars .. " " .. wide .. " " .. last_line
end

print(main(3300))
