local function collatz_length(n, cache)
  local length = cache[n]
  if length then return length end
  if n % 2 == 0 then
    length = 1 + collatz_length(n // 2, cache)
  else
    length = 1 + collatz_length(3 * n + 1, cache)
  end
  cache[n] = length
  return length
end

-- Partitions of n into parts of at most k, modulo 1000003.
local function partitions(n, k, cache)
  if n == 0 then return 1 end
  if n < 0 or k == 0 then return 0 end
  local key = n .. "," .. k
  local ways = cache[key]
  if not ways then
    ways = (partitions(n, k - 1, cache) + partitions(n - k, k, cache)) % 1000003
    cache[key] = ways
  end
  return ways
end

local function main(limit)
  local cache, best, best_start, ways
  -- The same search six times over, each from an empty cache.
  for _ = 1, 6 do
    cache = {[1] = 1}
    best, best_start = 0, 0
    for start = 1, limit - 1 do
      local length = collatz_length(start, cache)
      if length > best then best, best_start = length, start end
    end
    ways = partitions(limit // 250, limit // 250, {})
  end
  local size = 0
  for _ in pairs(cache) do size = size + 1 end
  return best_start .. " " .. best .. " " .. size .. " " .. ways
end

print(main(100000))
