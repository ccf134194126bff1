-- Reading a log: each line taken apart by a pattern, the lines counted by level, the time spent
-- summed by module, and the lines the pattern does not match counted apart.
local levels = {"INFO", "WARN", "ERROR", "DEBUG"}
local modules = {"auth", "db", "web", "cache", "mail"}
local users = {"alice", "bob", "carol", "dave", "erin", "frank"}

local function make_log(count)
  local seed = 9
  local lines = {}
  for i = 1, count do
    seed = (seed * 75 + 74) % 65537
    if seed % 50 == 0 then
      lines[#lines + 1] = "--- log rotated ---"
    else
      lines[#lines + 1] = string.format("2026-12-14 %02d:%02d:00 %s [%s] user=%s ms=%d request done",
        i % 24, seed % 60, levels[seed % 4 + 1], modules[seed % 5 + 1], users[seed % 6 + 1], seed % 997)
    end
  end
  return lines
end

local function summarise(lines)
  local by_level, by_module = {}, {}
  local bad, slowest = 0, 0
  for _, line in ipairs(lines) do
    local date, time, level, module, user, ms =
      line:match("^(%S+) (%S+) (%S+) %[([^%]]*)%] user=(%S+) ms=(%d+)")
    if date then
      ms = tonumber(ms)
      by_level[level] = (by_level[level] or 0) + 1
      by_module[module] = (by_module[module] or 0) + ms
      slowest = math.max(slowest, ms)
    else
      bad = bad + 1
    end
  end
  return (by_level.ERROR or 0) .. " " .. (by_level.WARN or 0) .. " " .. (by_module.db or 0) .. " "
    .. (by_module.web or 0) .. " " .. slowest .. " " .. bad
end

local function main(n)
  return summarise(make_log(n))
end

print(main(250000))
