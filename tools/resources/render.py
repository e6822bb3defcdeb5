"""Smooth drawing for the skin pictures: shapes are painted on a supersampled canvas and
averaged down, and the result is laid on the body colour of its skin rather than on white, so
that no light halo shows around a picture on its own body."""

import numpy

SUPERSAMPLE = 8
# Pixels less covered than this stay transparent (pure white).
COVERAGE_THRESHOLD = 1.0 / 32


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        steps = (numpy.arange(width * SUPERSAMPLE) + 0.5) / SUPERSAMPLE
        rows = (numpy.arange(height * SUPERSAMPLE) + 0.5) / SUPERSAMPLE
        self.x, self.y = numpy.meshgrid(steps, rows)
        self.colour = numpy.zeros(self.x.shape + (3,))
        self.cover = numpy.zeros(self.x.shape)

    def paint(self, mask, colour):
        """Paints colour, an (r, g, b) or an array of them per sample, where mask holds."""
        colour = numpy.broadcast_to(numpy.asarray(colour, dtype=float), self.colour.shape)
        self.colour[mask] = colour[mask]
        self.cover[mask] = 1.0

    def blend(self, mask, colour, strength):
        """Lays colour over what is painted where mask holds, by strength (0 to 1 per sample)."""
        colour = numpy.broadcast_to(numpy.asarray(colour, dtype=float), self.colour.shape)
        share = (numpy.broadcast_to(strength, mask.shape) * mask)[..., None]
        self.colour = (1 - share) * self.colour + share * colour

    def vertical_gradient(self, top_colour, bottom_colour, top, bottom):
        share = numpy.clip((self.y - top) / (bottom - top), 0.0, 1.0)[..., None]
        return (1 - share) * numpy.asarray(top_colour, float) + share * numpy.asarray(bottom_colour, float)

    def pixels(self, body):
        """Rows of (r, g, b): each pixel's paint blended by its coverage over body, white where
        hardly anything was painted; painted pixels are never pure white."""
        shape = (self.height, SUPERSAMPLE, self.width, SUPERSAMPLE)
        cover = self.cover.reshape(shape).mean(axis=(1, 3))
        paint = (self.colour * self.cover[..., None]).reshape(shape + (3,)).mean(axis=(1, 3))
        blended = paint + (1 - cover[..., None]) * numpy.asarray(body, float)
        blended = numpy.clip(numpy.rint(blended), 0, 254).astype(int)
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                if cover[y, x] < COVERAGE_THRESHOLD:
                    row.append((255, 255, 255))
                else:
                    row.append(tuple(int(v) for v in blended[y, x]))
            rows.append(row)
        return rows

    # Shapes, in pixel units: a pixel (i, j) covers i <= x < i + 1, j <= y < j + 1.
    def distance(self, centre_x, centre_y):
        return numpy.hypot(self.x - centre_x, self.y - centre_y)

    def disc(self, centre_x, centre_y, radius):
        return self.distance(centre_x, centre_y) < radius

    def ring(self, centre_x, centre_y, inner, outer):
        distance = self.distance(centre_x, centre_y)
        return (distance >= inner) & (distance < outer)

    def box(self, left, top, right, bottom):
        return (self.x >= left) & (self.x < right) & (self.y >= top) & (self.y < bottom)

    def polygon(self, points):
        """A convex polygon, points in either turning order."""
        inside_left = numpy.ones(self.x.shape, bool)
        inside_right = numpy.ones(self.x.shape, bool)
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            cross = (x1 - x0) * (self.y - y0) - (y1 - y0) * (self.x - x0)
            inside_left &= cross >= 0
            inside_right &= cross <= 0
        return inside_left | inside_right

    def pixel_art(self, left, top, art):
        """Crisp pixels: art is a list of strings, '#' for a pixel painted."""
        mask = numpy.zeros(self.x.shape, bool)
        for row, line in enumerate(art):
            for column, mark in enumerate(line):
                if mark == "#":
                    mask |= self.box(left + column, top + row, left + column + 1, top + row + 1)
        return mask

    def rgba(self):
        """Rows of (r, g, b, a) with straight alpha, for pictures that carry their own alpha."""
        shape = (self.height, SUPERSAMPLE, self.width, SUPERSAMPLE)
        cover = self.cover.reshape(shape).mean(axis=(1, 3))
        paint = (self.colour * self.cover[..., None]).reshape(shape + (3,)).mean(axis=(1, 3))
        colour = paint / numpy.maximum(cover, 1e-9)[..., None]
        colour = numpy.clip(numpy.rint(colour), 0, 255).astype(int)
        alpha = numpy.clip(numpy.rint(cover * 255), 0, 255).astype(int)
        return [[(int(colour[y, x, 0]), int(colour[y, x, 1]), int(colour[y, x, 2]), int(alpha[y, x]))
                 if alpha[y, x] else (0, 0, 0, 0) for x in range(self.width)] for y in range(self.height)]

    def rounded_box(self, left, top, right, bottom, radius):
        inner_x = numpy.clip(self.x, left + radius, right - radius)
        inner_y = numpy.clip(self.y, top + radius, bottom - radius)
        return numpy.hypot(self.x - inner_x, self.y - inner_y) < radius
