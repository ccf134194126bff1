local vocab = {}
for word in ("the quick brown fox jumps over lazy dog and then runs far away from hunters who " ..
             "never catch it because forest is deep dark quiet while rivers flow under old " ..
             "bridges near small villages"):gmatch("%S+") do
  vocab[#vocab + 1] = word
end

local function make_text(lines)
  local seed = 42
  local text = {}
  for _ = 1, lines do
    local words = {}
    for _ = 1, 10 do
      seed = (seed * 1103 + 12345) % 65536
      local word = vocab[seed % #vocab + 1]
      if seed % 7 == 0 then word = word:sub(1, 1):upper() .. word:sub(2) end
      if seed % 11 == 0 then word = word .. "," end
      words[#words + 1] = word
    end
    text[#text + 1] = table.concat(words, " ") .. "."
  end
  return text
end

local function count_words(text)
  local counts = {}
  for _, line in ipairs(text) do
    for word in line:lower():gmatch("%S+") do
      word = word:match("^[.,]*(.-)[.,]*$")
      counts[word] = (counts[word] or 0) + 1
    end
  end
  return counts
end

local function main(lines)
  local text = make_text(lines)
  local total, distinct, top = 0, 0, nil
  for _ = 1, 10 do
    local counts = count_words(text)
    top, distinct = {}, 0
    for word, count in pairs(counts) do
      top[#top + 1] = {word, count}
      distinct = distinct + 1
    end
    table.sort(top, function(a, b)
      if a[2] == b[2] then return a[1] < b[1] end
      return a[2] > b[2]
    end)
    for i = 1, 3 do total = total + top[i][2] end
  end
  return distinct .. " " .. top[1][1] .. " " .. top[2][1] .. " " .. top[3][1] .. " " .. total
end

print(main(36000))
