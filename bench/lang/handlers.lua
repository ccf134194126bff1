-- Handlers made by factories (each a closure over the factory's arguments), kept in a table of
-- event names to the handlers that each event runs through, in order.
local function make_scale(k)
  return function(x) return x * k % 1000003 end
end

local function make_offset(d)
  return function(x) return x + d end
end

local function make_clamp(low, high)
  return function(x) return math.max(low, math.min(high, x)) end
end

local function register(handlers, name, handler)
  local list = handlers[name]
  if not list then
    list = {}
    handlers[name] = list
  end
  list[#list + 1] = handler
end

local function configure(round)
  local handlers = {}
  register(handlers, "click", make_offset(round % 5 + 1))
  register(handlers, "click", make_scale(3))
  register(handlers, "key", make_scale(round % 7 + 2))
  register(handlers, "key", make_clamp(10, 900000))
  register(handlers, "scroll", make_offset(17))
  register(handlers, "scroll", make_clamp(0, 500000))
  register(handlers, "scroll", make_scale(5))
  return handlers
end

local function main(n)
  local names = {"click", "key", "scroll", "key"}
  local total, value, handlers = 0, 1, nil
  for i = 1, n do
    if i % 200 == 1 then handlers = configure(i) end
    for _, handler in ipairs(handlers[names[i % 4 + 1]]) do
      value = handler(value)
    end
    total = (total + value) % 1000003
  end
  return value .. " " .. total
end

print(main(1900000))
