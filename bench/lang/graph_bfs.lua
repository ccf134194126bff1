-- Breadth-first search from forty places over a graph of n nodes, held in a table from node names
-- to the names of their neighbours.
local function make_graph(count)
  local graph = {}
  local seed = 3
  for i = 1, count do
    local name = "n" .. i
    local neighbours = {}
    for _ = 1, 3 do
      seed = (seed * 1103 + 12345) % 65536
      neighbours[#neighbours + 1] = "n" .. (seed % count + 1)
    end
    if i > 1 then neighbours[#neighbours + 1] = "n" .. (i - 1) end
    graph[name] = neighbours
  end
  return graph
end

local function distances(graph, start)
  local seen = {[start] = 0}
  local queue, first = {start}, 1
  while first <= #queue do
    local node = queue[first]
    first = first + 1
    for _, neighbour in ipairs(graph[node]) do
      if seen[neighbour] == nil then
        seen[neighbour] = seen[node] + 1
        queue[#queue + 1] = neighbour
      end
    end
  end
  return seen
end

local function main(n)
  local graph = make_graph(n)
  local total, far = 0, 0
  for i = 1, 40 do
    local seen = distances(graph, "n" .. (i * 37 % n + 1))
    for _, d in pairs(seen) do
      total = total + d
      far = math.max(far, d)
    end
  end
  return total .. " " .. far
end

print(main(14000))
