-- A spelling suggester: words misspelt by a random edit or two (a letter changed, dropped, doubled
-- or two swapped), each matched against a dictionary by Levenshtein distance, the table of the
-- dynamic programme kept a row at a time in tables; the nearest dictionary word, first on ties, is
-- the suggestion. The dictionary holds sixty words, fewer at the small sizes the check runs.
local syllables = {"ka", "lo", "mi", "ren", "sto", "va", "tri", "pe", "dun", "sha", "or", "quel"}
local letters = "abcdefghijklmnopqrstuvwxyz"

local function make_words(count)
  local seed = 41
  local words = {}
  for i = 1, count do
    local parts = {}
    seed = (seed * 1103 + 12345) % 65536
    for _ = 1, seed % 3 + 2 do
      seed = (seed * 1103 + 12345) % 65536
      parts[#parts + 1] = syllables[(seed >> 2) % 12 + 1]
    end
    words[i] = table.concat(parts)
  end
  return words
end

local function misspell(word, seed)
  local at = (seed >> 3) % #word + 1
  local kind = (seed >> 9) % 4
  if kind == 0 then
    local letter = (seed >> 5) % 26 + 1
    return word:sub(1, at - 1) .. letters:sub(letter, letter) .. word:sub(at + 1)
  elseif kind == 1 then
    return word:sub(1, at - 1) .. word:sub(at + 1)
  elseif kind == 2 then
    return word:sub(1, at) .. word:sub(at)
  elseif at < #word then
    return word:sub(1, at - 1) .. word:sub(at + 1, at + 1) .. word:sub(at, at) .. word:sub(at + 2)
  end
  return word
end

local function distance(a, b)
  local previous = {}
  for j = 0, #b do previous[j] = j end
  for i = 1, #a do
    local current = {[0] = i}
    local ca = a:byte(i)
    for j = 1, #b do
      local cost = ca == b:byte(j) and 0 or 1
      current[j] = math.min(previous[j - 1] + cost, previous[j] + 1, current[j - 1] + 1)
    end
    previous = current
  end
  return previous[#b]
end

local function suggest(word, dictionary)
  local best, best_distance = nil, 1000
  for _, candidate in ipairs(dictionary) do
    local d = distance(word, candidate)
    if d < best_distance then best, best_distance = candidate, d end
  end
  return best, best_distance
end

local function main(n)
  local dictionary = make_words(math.min(60, n * 2))
  local seed, total, right = 7, 0, 0
  local typo, best
  for _ = 1, n do
    seed = (seed * 1103 + 12345) % 65536
    local word = dictionary[seed % #dictionary + 1]
    typo = misspell(word, seed)
    seed = (seed * 1103 + 12345) % 65536
    if (seed >> 9) % 2 == 0 then typo = misspell(typo, seed) end
    local d
    best, d = suggest(typo, dictionary)
    total = total + d
    if best == word then right = right + 1 end
  end
  return total .. " " .. right .. " " .. typo .. " " .. best
end

print(main(800))
