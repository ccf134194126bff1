-- A text adventure played from a script of commands: rooms and their exits, things to take and
-- drop, a locked study and a dark cellar. Each command is split into a verb and a noun and
-- dispatched on the verb; what a move does is chosen by a chain of conditions.
local exits = {
  hall = {north = "library", east = "kitchen", south = "garden"},
  library = {south = "hall", east = "study"},
  study = {west = "library"},
  kitchen = {west = "hall", down = "cellar"},
  cellar = {up = "kitchen"},
  garden = {north = "hall", east = "shed"},
  shed = {west = "garden"},
}
local worth = {lamp = 5, key = 10, gem = 100, coin = 1, book = 3}
local verbs = {"go", "go", "go", "take", "take", "drop", "look", "inventory", "dance"}
local nouns = {"north", "south", "east", "west", "up", "down", "lamp", "key", "gem", "coin", "book"}

local function make_script(count)
  local seed = 5
  local script = {}
  for i = 1, count do
    seed = (seed * 1103 + 12345) % 65536
    script[i] = verbs[(seed >> 3) % 9 + 1] .. " " .. nouns[(seed >> 8) % 11 + 1]
  end
  return script
end

local function index_of(list, value)
  for i, v in ipairs(list) do
    if v == value then return i end
  end
  return nil
end

local function play(script, moves)
  local room = "hall"
  local carrying = {}
  local items = {hall = {"coin"}, library = {"book", "key"}, study = {"coin", "book"},
                 kitchen = {"lamp"}, cellar = {"gem"}, garden = {"coin"}, shed = {}}
  local score, bumps, locked, stumbles, missed, unknown, seen = 0, 0, 0, 0, 0, 0, 0
  for i = 0, moves - 1 do
    local verb, noun = script[i % #script + 1]:match("^(%S+) (%S+)$")
    local here = items[room]
    if room == "cellar" and not index_of(carrying, "lamp") and verb ~= "go" then
      stumbles = stumbles + 1
    elseif verb == "go" then
      local target = exits[room][noun]
      if target == nil then
        bumps = bumps + 1
      elseif target == "study" and not index_of(carrying, "key") then
        locked = locked + 1
      else
        room = target
      end
    elseif verb == "take" then
      local at = index_of(here, noun)
      if at then
        table.remove(here, at)
        carrying[#carrying + 1] = noun
        score = score + worth[noun]
      else
        missed = missed + 1
      end
    elseif verb == "drop" then
      local at = index_of(carrying, noun)
      if not at then
        missed = missed + 1
      elseif noun == "gem" and room == "hall" then
        table.remove(carrying, at)
        score = score + 50
        table.insert(items.cellar, noun)
      else
        table.remove(carrying, at)
        here[#here + 1] = noun
      end
    elseif verb == "look" then
      seen = seen + #here
    elseif verb == "inventory" then
      seen = seen + #carrying
    else
      unknown = unknown + 1
    end
  end
  return table.concat({room, score, bumps, locked, stumbles, missed, unknown, seen, #carrying}, " ")
end

local function main(n)
  return play(make_script(math.min(997, n)), n)
end

print(main(1800000))
