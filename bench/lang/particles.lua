local Particle = {}
Particle.__index = Particle

function Particle.new(x, y, vx, vy)
  return setmetatable({x = x, y = y, vx = vx, vy = vy}, Particle)
end

function Particle:step(dt)
  self.vy = self.vy - 9.81 * dt
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  if self.y < 0.0 then
    self.y = -self.y
    self.vy = -self.vy * 0.9
  end
end

function Particle:energy()
  return 0.5 * (self.vx * self.vx + self.vy * self.vy) + 9.81 * self.y
end

local function main(n)
  local particles = {}
  for i = 0, 99 do
    particles[#particles + 1] = Particle.new(i * 0.5, 10.0 + i % 7, 1.0 + i % 3 * 0.25, 0.0)
  end
  for _ = 1, n do
    for _, p in ipairs(particles) do p:step(0.01) end
  end
  local total, far = 0.0, 0.0
  for _, p in ipairs(particles) do
    total = total + p:energy()
    far = math.max(far, p.x)
  end
  return math.floor(total * 1000) .. " " .. math.floor(far * 1000)
end

print(main(60000))
