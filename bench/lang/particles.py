class Particle:
    def __init__(self, x, y, vx, vy):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy

    def step(self, dt):
        self.vy -= 9.81 * dt
        self.x += self.vx * dt
        self.y += self.vy * dt
        if self.y < 0.0:
            self.y = -self.y
            self.vy = -self.vy * 0.9

    def energy(self):
        return 0.5 * (self.vx * self.vx + self.vy * self.vy) + 9.81 * self.y


def main(n):
    particles = [Particle(i * 0.5, 10.0 + i % 7, 1.0 + i % 3 * 0.25, 0.0) for i in range(100)]
    for _ in range(n):
        for p in particles:
            p.step(0.01)
    total = sum(p.energy() for p in particles)
    return f"{int(total * 1000)} {int(max(p.x for p in particles) * 1000)}"


print(main(60000))
