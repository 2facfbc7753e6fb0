"""Random register states for vector words: V registers built from edge lanes.

The general registers, SP, NZCV, FPCR and FPSR (QC included) come from the
translator bench's state generator; the V registers are replaced by values
that mostly hold lanes at the edges of the word's own lane widths (saturation
bounds of the narrow width included, often shifted up by the word's own
right shift), and some registers copy another one so that both operands of a
lane share an edge value (the most negative times itself, for example).
"""
import state

LANE_WIDTHS = (8, 16, 32, 64)


def hints(word):
    """Lane widths and right shift that the word's fields suggest."""
    size = (word >> 22) & 3
    widths = [8 << size, min(16 << size, 64)]
    shift = 0
    immh = (word >> 19) & 15
    if (word >> 23) & 0x3F == 0x1E and immh:  # shift by immediate
        e = 64 if immh & 8 else 32 if immh & 4 else 16 if immh & 2 else 8
        widths = [e, min(2 * e, 64)]
        shift = 2 * e - ((word >> 16) & 0x7F)
    return widths, shift


def edge_lane(rng, width, shift):
    mask = (1 << width) - 1
    top = 1 << (width - 1)
    if rng.random() < 0.4:
        # A bound of the half width (the saturation bound of a narrowing),
        # often shifted up by the amount a narrowing shift takes away.
        half = width // 2
        bound = rng.choice([(1 << (half - 1)) - 1, 1 << (half - 1), (1 << half) - 1, 1 << half,
                            -(1 << (half - 1)), -(1 << (half - 1)) - 1, -1])
        amount = 0
        if rng.random() < 0.5:
            amount = shift if shift and rng.random() < 0.7 else rng.randrange(half + 1)
        low = rng.getrandbits(amount) if amount else 0
        return ((bound << amount) | low) & mask
    return rng.choice([0, 1, 2, mask, mask - 1, top, top - 1, top + 1, top >> 1,
                       rng.randrange(0, 300) & mask, (-rng.randrange(1, 300)) & mask,
                       rng.getrandbits(width)])


def bound_vector(rng, width, shift):
    """Lanes that sit exactly on one narrow bound or well inside the range,
    so that a bound taken as saturated is the only saturation."""
    half = width // 2
    bound = rng.choice([(1 << (half - 1)) - 1, (1 << half) - 1, -(1 << (half - 1)), 0])
    amount = shift if shift and rng.random() < 0.7 else 0
    value = 0
    for lane in range(128 // width):
        inside = rng.getrandbits(half - 2)
        bits = ((bound if rng.random() < 0.5 else inside) << amount) & ((1 << width) - 1)
        value |= bits << (lane * width)
    return value


def vector_value(rng, widths, shift):
    """128 bits: random, or lanes of one width mixing edges and random lanes."""
    pick = rng.random()
    if pick < 0.1:
        return rng.getrandbits(128)
    width = rng.choice(widths) if rng.random() < 0.9 else rng.choice(LANE_WIDTHS)
    if pick < 0.4:
        return bound_vector(rng, width, shift)
    value = 0
    for lane in range(128 // width):
        bits = edge_lane(rng, width, shift) if rng.random() < 0.8 else rng.getrandbits(width)
        value |= bits << (lane * width)
    return value


def random_state(rng, word):
    fields = state.random_state(rng)
    widths, shift = hints(word)
    values = [vector_value(rng, widths, shift) for _ in range(32)]
    for i in range(32):
        if rng.random() < 0.15:
            values[i] = values[rng.randrange(32)]
    for i, value in enumerate(values):
        fields[state.V0 + 2 * i] = value & state.MASK64
        fields[state.V0 + 2 * i + 1] = value >> 64
    return fields
