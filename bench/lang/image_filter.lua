-- A picture filter: a grey image held as a table of rows of pixel values, blurred three times by a
-- 3x3 kernel (a table of rows too) with its edges clamped, then its edges found by a gradient and
-- counted in a histogram of sixteen bins.
local kernel = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}

local function make_image(width, height)
  local seed = 17
  local image = {}
  for y = 1, height do
    local row = {}
    for x = 1, width do
      seed = (seed * 1103 + 12345) % 65536
      row[x] = (x * y + seed % 64) % 256
    end
    image[y] = row
  end
  return image
end

local function convolve(image, kernel, divisor)
  local height, width = #image, #image[1]
  local out = {}
  for y = 1, height do
    local row = {}
    for x = 1, width do
      local sum = 0
      for ky = 1, 3 do
        local line = image[math.min(height, math.max(1, y + ky - 2))]
        local weights = kernel[ky]
        for kx = 1, 3 do
          sum = sum + line[math.min(width, math.max(1, x + kx - 2))] * weights[kx]
        end
      end
      row[x] = sum // divisor
    end
    out[y] = row
  end
  return out
end

local function edges(image)
  local height, width = #image, #image[1]
  local out = {}
  for y = 1, height do
    local up, down, line = image[math.max(1, y - 1)], image[math.min(height, y + 1)], image[y]
    local row = {}
    for x = 1, width do
      local left, right = line[math.max(1, x - 1)], line[math.min(width, x + 1)]
      row[x] = math.min(255, math.abs(right - left) + math.abs(down[x] - up[x]))
    end
    out[y] = row
  end
  return out
end

local function histogram(image)
  local bins = {}
  for i = 1, 16 do bins[i] = 0 end
  for _, row in ipairs(image) do
    for _, value in ipairs(row) do
      local bin = (value >> 4) + 1
      bins[bin] = bins[bin] + 1
    end
  end
  return bins
end

local function main(n)
  local image = make_image(n, n)
  for _ = 1, 3 do image = convolve(image, kernel, 16) end
  image = edges(image)
  local total = 0
  for _, row in ipairs(image) do
    for _, value in ipairs(row) do total = total + value end
  end
  return total .. " " .. table.concat(histogram(image), " ")
end

print(main(215))
