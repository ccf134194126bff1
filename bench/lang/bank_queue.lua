-- A bank with three tellers: customers arrive, wait in line and are served, as events kept in a
-- binary heap ordered by time (ties by the order they were scheduled).
local Customer = {}
Customer.__index = Customer

function Customer.new(id, arrived, needs)
  return setmetatable({id = id, arrived = arrived, needs = needs}, Customer)
end

local function earlier(a, b)
  if a.time == b.time then return a.seq < b.seq end
  return a.time < b.time
end

local function push(heap, event)
  heap[#heap + 1] = event
  local i = #heap
  while i > 1 do
    local parent = i // 2
    if not earlier(heap[i], heap[parent]) then break end
    heap[i], heap[parent] = heap[parent], heap[i]
    i = parent
  end
end

local function pop(heap)
  local top = heap[1]
  heap[1] = heap[#heap]
  heap[#heap] = nil
  local n = #heap
  local i = 1
  while i * 2 <= n do
    local child = i * 2
    if child < n and earlier(heap[child + 1], heap[child]) then child = child + 1 end
    if not earlier(heap[child], heap[i]) then break end
    heap[i], heap[child] = heap[child], heap[i]
    i = child
  end
  return top
end

local function simulate(customers, tellers)
  local events = {}
  local seq, seed, now = 0, 7, 0
  for i = 1, customers do
    seed = (seed * 1103 + 12345) % 65536
    now = now + seed % 7
    seq = seq + 1
    push(events, {time = now, seq = seq, kind = "arrive", who = Customer.new(i, now, seed % 11 + 2)})
  end
  local line, first, last = {}, 1, 0
  local free, waited, served = tellers, 0, 0
  while #events > 0 do
    local event = pop(events)
    now = event.time
    local who = event.who
    if event.kind == "arrive" then
      if free > 0 then
        free = free - 1
        seq = seq + 1
        push(events, {time = now + who.needs, seq = seq, kind = "leave", who = who})
      else
        last = last + 1
        line[last] = who
      end
    elseif event.kind == "leave" then
      served = served + 1
      if first > last then
        free = free + 1
      else
        who = line[first]
        line[first] = nil
        first = first + 1
        waited = waited + (now - who.arrived)
        seq = seq + 1
        push(events, {time = now + who.needs, seq = seq, kind = "leave", who = who})
      end
    end
  end
  return served .. " " .. waited .. " " .. now
end

local function main(n)
  return simulate(n, 3)
end

print(main(130000))
