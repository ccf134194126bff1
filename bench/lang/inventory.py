# An order desk: products kept in a dict by their code; each order an object whose lines are filled
# from stock or left short; low stock restocked every fifty orders; revenue, short orders,
# restocks, the best customer and the best seller reported.
CATEGORIES = ["tools", "garden", "kitchen", "toys", "books"]
CUSTOMERS = ["acme", "bolt", "crane", "delta", "ember", "flint", "grove", "harbour"]


class Product:
    def __init__(self, code, category, price, stock):
        self.code = code
        self.category = category
        self.price = price
        self.stock = stock
        self.sold = 0

    def reserve(self, wanted):
        got = min(wanted, self.stock)
        self.stock -= got
        self.sold += got
        return got


class Order:
    def __init__(self, id, customer, lines):
        self.id = id
        self.customer = customer
        self.lines = lines
        self.total = 0
        self.short = 0

    def fill(self, catalogue):
        for code, quantity in self.lines:
            item = catalogue[code]
            got = item.reserve(quantity)
            self.total += got * item.price
            self.short += quantity - got
        return self


def make_catalogue(count):
    catalogue = {}
    seed = 7
    for i in range(1, count + 1):
        seed = (seed * 1103 + 12345) % 65536
        code = f"P{i:04d}"
        catalogue[code] = Product(code, CATEGORIES[seed % 5], seed % 900 + 100, 20)
    return catalogue


def restock(catalogue):
    count = 0
    for item in catalogue.values():
        if item.stock < 5:
            item.stock += 25
            count += 1
    return count


def main(n):
    catalogue = make_catalogue(150)
    codes = sorted(catalogue)
    spent = {}
    revenue = short = restocks = 0
    seed = 3
    for i in range(1, n + 1):
        items = []
        for _ in range(seed % 4 + 1):
            seed = (seed * 1103 + 12345) % 65536
            items.append((codes[seed % 150], seed % 5 + 1))
        order = Order(i, CUSTOMERS[seed % 8], items)
        order.fill(catalogue)
        revenue = (revenue + order.total) % 1000003
        if order.short > 0:
            short += 1
        spent[order.customer] = spent.get(order.customer, 0) + order.total
        if i % 50 == 0:
            restocks += restock(catalogue)
    best = CUSTOMERS[0]
    for name in CUSTOMERS:
        if spent.get(name, 0) > spent.get(best, 0):
            best = name
    best_sold = codes[0]
    for code in codes:
        if catalogue[code].sold > catalogue[best_sold].sold:
            best_sold = code
    return f"{revenue} {short} {restocks} {best} {best_sold} {catalogue[best_sold].sold}"


print(main(210000))
