local function make_records(count)
  local seed = 1
  local records = {}
  for i = 0, count - 1 do
    seed = (seed * 1103 + 12345) % 65536
    records[#records + 1] = {name = "name" .. i, age = seed % 90 + 10, score = seed % 1000}
  end
  return records
end

local function sorted(t, before)
  local copy = table.move(t, 1, #t, 1, {})
  table.sort(copy, before)
  return copy
end

local function main(n)
  local records = make_records(n)
  local by_age = sorted(records, function(a, b)
    if a.age == b.age then return a.name < b.name end
    return a.age < b.age
  end)
  local by_score = sorted(records, function(a, b)
    if a.score == b.score then return a.name < b.name end
    return a.score > b.score
  end)
  local checksum = 0
  for i = 1, #by_age, 100 do checksum = checksum + by_age[i].score end
  for i = 1, #by_score, 100 do checksum = checksum + by_score[i].age end
  return by_age[1].name .. " " .. by_age[#by_age].name .. " " .. by_score[1].name .. " " .. checksum
end

print(main(350000))
