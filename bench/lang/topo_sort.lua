-- A dependency resolver over packages named by strings: each package's install order found by a
-- depth-first walk of its dependencies, and the whole set ordered by Kahn's method, a queue of the
-- packages whose dependencies are all in place.
local function package_name(i)
  return string.format("lib-%05d", i)
end

local function make_graph(count)
  local graph, names = {}, {}
  local seed = 13
  for i = 1, count do
    local deps, seen = {}, {}
    if i > 1 then
      seed = (seed * 1103 + 12345) % 65536
      for _ = 1, seed % 4 do
        seed = (seed * 1103 + 12345) % 65536
        local name = package_name(i - 1 - seed % math.min(40, i - 1))
        if not seen[name] then
          seen[name] = true
          deps[#deps + 1] = name
        end
      end
    end
    names[i] = package_name(i)
    graph[names[i]] = deps
  end
  return graph, names
end

local function resolve(graph, name, done, order)
  if not done[name] then
    done[name] = true
    for _, dep in ipairs(graph[name]) do resolve(graph, dep, done, order) end
    order[#order + 1] = name
  end
  return order
end

local function kahn(graph, names)
  local waiting, users = {}, {}
  for _, name in ipairs(names) do
    local deps = graph[name]
    waiting[name] = #deps
    for _, dep in ipairs(deps) do
      local list = users[dep]
      if not list then
        list = {}
        users[dep] = list
      end
      list[#list + 1] = name
    end
  end
  local ready, head = {}, 1
  for _, name in ipairs(names) do
    if waiting[name] == 0 then ready[#ready + 1] = name end
  end
  local order = {}
  while head <= #ready do
    local name = ready[head]
    head = head + 1
    order[#order + 1] = name
    for _, user in ipairs(users[name] or {}) do
      waiting[user] = waiting[user] - 1
      if waiting[user] == 0 then ready[#ready + 1] = user end
    end
  end
  return order
end

local function main(n)
  local graph, names = make_graph(n)
  local total = 0
  for i = 1, n do
    if i % 10 == 0 then
      total = total + #resolve(graph, package_name(i), {}, {})
    end
  end
  local order = kahn(graph, names)
  local last = package_name(n)
  local at
  for i, name in ipairs(order) do
    if name == last then at = i break end
  end
  return total .. " " .. #order .. " " .. order[#order] .. " " .. at
end

print(main(7800))
