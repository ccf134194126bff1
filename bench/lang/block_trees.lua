local function make_tree(depth)
  if depth == 0 then return {false, false} end
  return {make_tree(depth - 1), make_tree(depth - 1)}
end

local function check(tree)
  if not tree[1] then return 1 end
  return 1 + check(tree[1]) + check(tree[2])
end

local function main(max_depth)
  local min_depth = 4
  local stretch = check(make_tree(max_depth + 1))
  local long_lived = make_tree(max_depth)
  local total = 0
  for depth = min_depth, max_depth, 2 do
    for _ = 1, 2 ^ (max_depth - depth + min_depth) do
      total = total + check(make_tree(depth))
    end
  end
  return stretch .. " " .. check(long_lived) .. " " .. total
end

print(main(15))
