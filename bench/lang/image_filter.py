# A picture filter: a grey image held as a list of rows of pixel values, blurred three times by a
# 3x3 kernel (a list of rows too) with its edges clamped, then its edges found by a gradient and
# counted in a histogram of sixteen bins.
KERNEL = [[1, 2, 1], [2, 4, 2], [1, 2, 1]]


def make_image(width, height):
    seed = 17
    image = []
    for y in range(1, height + 1):
        row = []
        for x in range(1, width + 1):
            seed = (seed * 1103 + 12345) % 65536
            row.append((x * y + seed % 64) % 256)
        image.append(row)
    return image


def convolve(image, kernel, divisor):
    height = len(image)
    width = len(image[0])
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            total = 0
            for ky in range(3):
                line = image[min(height - 1, max(0, y + ky - 1))]
                weights = kernel[ky]
                for kx in range(3):
                    total += line[min(width - 1, max(0, x + kx - 1))] * weights[kx]
            row.append(total // divisor)
        out.append(row)
    return out


def edges(image):
    height = len(image)
    width = len(image[0])
    out = []
    for y in range(height):
        up = image[max(0, y - 1)]
        down = image[min(height - 1, y + 1)]
        line = image[y]
        row = []
        for x in range(width):
            left = line[max(0, x - 1)]
            right = line[min(width - 1, x + 1)]
            row.append(min(255, abs(right - left) + abs(down[x] - up[x])))
        out.append(row)
    return out


def histogram(image):
    bins = [0] * 16
    for row in image:
        for value in row:
            bins[value >> 4] += 1
    return bins


def main(n):
    image = make_image(n, n)
    for _ in range(3):
        image = convolve(image, KERNEL, 16)
    image = edges(image)
    total = sum(sum(row) for row in image)
    return f"{total} {' '.join(str(b) for b in histogram(image))}"


print(main(215))
