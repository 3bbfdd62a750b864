"""_dxf_index.py -- the points a DXF import looks dimensions' members up by.

A dimension's members are the elements at its points: the points and
segment ends at its measured points, the circle or arc of its centre. A
list searched from the start for each dimension makes a drawing of n
entities and m dimensions cost n x m; this index files each item under the
cube of space (CELL on a side) its point falls in, so that a search within
a small distance reads a few cubes. What it returns is what the list gave:
every item within the distance, in the order the items were added.
"""
import math

CELL = 1.0 / 1024  # the side of a cube, in drawing units
MOST_CUBES = 64    # a search over more cubes than this reads every item instead


class Near:
    """Items (tuples) whose item[1] is a point (x, y, z), in the order added."""

    def __init__(self):
        self._items = []
        self._cubes = {}  # (i, j, k) -> [(order, item)]
        self._odd = []    # (order, item) of the points no cube holds (not finite)

    def append(self, item):
        p = item[1]
        entry = (len(self._items), item)
        self._items.append(item)
        try:
            key = (math.floor(p[0] / CELL), math.floor(p[1] / CELL), math.floor(p[2] / CELL))
        except (ValueError, OverflowError):  # NaN or infinite coordinates
            self._odd.append(entry)
            return
        cube = self._cubes.get(key)
        if cube is None:
            self._cubes[key] = [entry]
        else:
            cube.append(entry)

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)

    def near(self, p, eps):
        """The items whose point is within eps of p (Euclidean), in order."""
        try:
            lo = [math.floor((p[k] - eps) / CELL) for k in range(3)]
            hi = [math.floor((p[k] + eps) / CELL) for k in range(3)]
        except (ValueError, OverflowError):
            lo = hi = None
        if lo is None or (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) > MOST_CUBES:
            candidates = enumerate(self._items)
        else:
            candidates = list(self._odd)
            cubes = self._cubes
            for i in range(lo[0], hi[0] + 1):
                for j in range(lo[1], hi[1] + 1):
                    for k in range(lo[2], hi[2] + 1):
                        cube = cubes.get((i, j, k))
                        if cube is not None:
                            candidates.extend(cube)
            candidates.sort(key=lambda entry: entry[0])
        found = []
        for _, item in candidates:
            q = item[1]
            d = (p[0] - q[0], p[1] - q[1], p[2] - q[2])
            if math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= eps:
                found.append(item)
        return found
