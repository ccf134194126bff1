-- A log of sessions, one line each (start date and time, user, minutes), generated and then read
-- back: each line matched by a pattern and its start made a count of minutes (the calendar done
-- on counts of days: os.time works in local time, which a change of summer time moves), and the
-- sessions counted by weekday, their minutes summed by month and by user, those that run past
-- midnight counted, and the latest end found.
local users = {"alice", "bob", "carol", "dave", "erin", "frank", "grace"}

-- Days since 1-Jan-1970 of a civil date, and back.
local function days_from_civil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local doy = (153 * (m + (m > 2 and -3 or 9)) + 2) // 5 + d - 1
  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
  return era * 146097 + doe - 719468
end

local function civil_from_days(z)
  z = z + 719468
  local era = z // 146097
  local doe = z - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m = mp < 10 and mp + 3 or mp - 9
  return yoe + era * 400 + (m <= 2 and 1 or 0), m, d
end

local function iso(stamp)
  local y, m, d = civil_from_days(stamp // 1440)
  return string.format("%04d-%02d-%02d %02d:%02d", y, m, d, stamp % 1440 // 60, stamp % 60)
end

local function make_log(count)
  local seed = 3
  local stamp = days_from_civil(2026, 1, 1) * 1440
  local lines = {}
  for i = 1, count do
    seed = (seed * 1103 + 12345) % 65536
    stamp = stamp + seed % 240
    lines[i] = iso(stamp) .. " " .. users[seed % 7 + 1] .. " " .. (seed >> 5) % 300 + 1
  end
  return lines
end

local function summarise(lines)
  local by_day, by_month, by_user = {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}
  local overnight, latest = 0, nil
  for _, line in ipairs(lines) do
    local year, month, day, hour, min, user, minutes =
      line:match("^(%d+)-(%d+)-(%d+) (%d+):(%d+) (%S+) (%d+)$")
    month, minutes = tonumber(month), tonumber(minutes)
    local days = days_from_civil(tonumber(year), month, tonumber(day))
    local start = days * 1440 + tonumber(hour) * 60 + tonumber(min)
    local finish = start + minutes
    local weekday = (days + 3) % 7 + 1
    by_day[weekday] = by_day[weekday] + 1
    by_month[month] = by_month[month] + minutes
    by_user[user] = (by_user[user] or 0) + minutes
    if finish // 1440 > days then overnight = overnight + 1 end
    if latest == nil or finish > latest then latest = finish end
  end
  local best = users[1]
  for _, user in ipairs(users) do
    if (by_user[user] or 0) > (by_user[best] or 0) then best = user end
  end
  local month = 1
  for m = 2, 12 do
    if by_month[m] > by_month[month] then month = m end
  end
  return table.concat(by_day, " ") .. " " .. month .. " " .. overnight .. " " .. best .. " " .. iso(latest)
end

local function main(n)
  return summarise(make_log(n))
end

print(main(100000))
