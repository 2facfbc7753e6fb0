// The test encoder's LZ chunks (Kraken, Mermaid, Leviathan) and the block,
// quantum and chunk framing around them.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "oodle_encoder.h"

namespace oodle_test {
namespace {

// A block of 0x40000 bytes splits into at most two chunks of 0x20000. Positions passed around
// below are absolute offsets into the whole input, not offsets within a block or chunk.
constexpr size_t kBlock = 0x40000;
constexpr size_t kChunk = 0x20000;

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Gives 0 for 0, so BitLength(v) - 1 is the index of the top set bit for nonzero v. BitLength(16)
// is 5.
int BitLength(uint64_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// A count of literals followed by one match. Literals after the last match get no token, so the
// chunk coders emit them from their own position up to the end.
struct Token {
    size_t literals;
    size_t distance;
    size_t length;
};

// Greedy matching over the whole input with a hash of four bytes; matches
// may reach back to the first byte, across chunks and blocks.
class Matcher {
public:
    // The table has one slot per 16-bit hash, holding the latest position seen or -1. The input is
    // kept by reference and must outlive the matcher.
    explicit Matcher(const Bytes& data) : data_(data), head_(1 << 16, -1) {}

    // The two limits have no default, so each chunk coder must set them before calling Run.
    struct Rules {
        size_t min_distance = 1;
        size_t end_limit;        // matches end at or before this
        size_t literal_limit;    // a match starts at or before this
        size_t min_length = 2;
        size_t max_length = 1 << 20;
        // Mermaid: a distance above 0xFFFF needs a source before this and a
        // length of at least 8.
        size_t far_before = SIZE_MAX;
    };

    // The table carries over between calls, so ranges must be passed in ascending order through
    // Run or Skip for later matches to see them. The last distance is not carried over and starts
    // at 0 in each call.
    std::vector<Token> Run(size_t pos, size_t end, const Rules& rules, Rng& rng) {
        std::vector<Token> tokens;
        size_t literal_start = pos;
        size_t last_distance = 0;
        while (pos < end) {
            size_t best_len = 0, best_dist = 0;
            if (pos <= rules.literal_limit) {
                auto consider = [&](size_t dist) {
                    // A distance greater than pos would read before the first byte of the input.
                    if (dist < rules.min_distance || dist > pos) return;
                    size_t len = 0;
                    // The inner min makes the limit 0 when pos is already past end_limit. A plain
                    // subtraction would wrap to a huge length.
                    const size_t limit = std::min(rules.end_limit - std::min(rules.end_limit, pos), rules.max_length);
                    while (len < limit && data_[pos + len] == data_[pos + len - dist]) ++len;
                    // With far_before at SIZE_MAX the source test cannot fail, but the 8-byte
                    // minimum still applies to distances above 0xFFFF for every codec.
                    if (dist > 0xFFFF && (pos - dist >= rules.far_before || len < 8)) return;
                    // The strict comparison lets the repeated distance, which is tried first, win
                    // a tie against the hashed candidate.
                    if (len >= rules.min_length && len > best_len) {
                        best_len = len;
                        best_dist = dist;
                    }
                };
                if (last_distance) consider(last_distance);
                if (pos + 4 <= data_.size()) {
                    const int64_t cand = head_[Hash(pos)];
                    // One hashed candidate in eight is ignored at random, which varies how the
                    // same input is parsed.
                    if (cand >= 0 && rng() % 8) consider(pos - static_cast<size_t>(cand));
                }
                // Matches of two or three bytes survive only at the repeated distance. At a new
                // distance at least four bytes are needed.
                if (best_len < 4 && best_dist != last_distance) best_len = 0;
            }
            if (best_len == 0) {
                Insert(pos);
                ++pos;
                continue;
            }
            // Occasionally cut a match short to vary the lengths.
            const size_t shortest = best_dist > 0xFFFF && rules.far_before != SIZE_MAX ? 8 : rules.min_length;
            // The new length lies between shortest and best_len, both included: with 3 and 10 it
            // is 3 to 10. Far Mermaid matches keep at least 8 bytes because their command form
            // cannot express less.
            if (best_len > shortest && rng() % 5 == 0) best_len = shortest + rng() % (best_len - shortest + 1);
            tokens.push_back({pos - literal_start, best_dist, best_len});
            // Positions inside the match are recorded too, so a later match can begin in the
            // middle of this one.
            for (size_t i = 0; i < best_len; ++i) Insert(pos + i);
            pos += best_len;
            literal_start = pos;
            last_distance = best_dist;
        }
        return tokens;
    }

    // Positions passed without matching (chunks coded otherwise).
    void Skip(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) Insert(i);
    }

private:
    // Takes the top 16 bits of a multiplicative hash, which index the 65536 slots directly.
    // Callers must check that four bytes remain at pos, and memcpy allows an unaligned position.
    uint32_t Hash(size_t pos) const {
        uint32_t v;
        std::memcpy(&v, &data_[pos], 4);
        return (v * 2654435761u) >> 16;
    }
    void Insert(size_t pos) {
        // The last three positions of the input have no four bytes to hash and are left out.
        if (pos + 4 <= data_.size()) head_[Hash(pos)] = static_cast<int64_t>(pos);
    }

    const Bytes& data_;
    std::vector<int64_t> head_;
};

// ---- Offset and length bit streams (Kraken and Leviathan) ----

struct OffsetCoding {
    // The symbol and bit vectors below run in parallel, one entry per coded offset.
    // OffsetBitStreams walks them by a shared index, so each branch of PutOffset must push to all
    // three.
    uint32_t scale; // 0: offset codes; 1 to 128: scaled
    Bytes symbols;
    Bytes low_parts;
    std::vector<std::pair<uint32_t, int>> bits; // per offset, in order
    std::vector<std::pair<uint32_t, int>> bits2; // the 12 low bits of a far offset code
};

// Splits a distance into a symbol for the entropy-coded array and raw bits for the bit streams.
// Nothing is written to the streams until OffsetBitStreams runs.
void PutOffset(OffsetCoding& c, size_t d, Rng& rng) {
    if (c.scale == 0) {
        assert(d >= 8);
        // Adding 248 makes the sum at least 256, so q is at least 16 and h - 4 cannot be negative.
        // For d = 100 the sum is 348, q is 21 and h is 4, which gives symbol 12 and the value 5 in
        // 4 bits.
        const uint64_t shifted = d + 248;
        // Distances 0x7FFF00 to 0x7FFF07 fit both forms, and a random draw picks one. Below that
        // range the far form's h would be under 4, and above it the sum no longer fits in 23 bits.
        if (shifted < (1u << 23) && !(d >= 0x7FFF00 && rng() % 2)) {
            const uint64_t q = shifted >> 4;
            const int h = BitLength(q) - 1;
            c.symbols.push_back(static_cast<uint8_t>(((h - 4) << 4) | (shifted & 15)));
            c.bits.push_back({static_cast<uint32_t>(q - (uint64_t{1} << h)), h});
            c.bits2.push_back({0, 0});
        } else {
            const uint64_t y = d - 0x7EFF00;
            const uint64_t q = y >> 12;
            const int h = BitLength(q) - 1;
            // Here h is at least 4, so far symbols start at 240. The near form ends at 239, its h
            // being at most 18, so the symbol alone tells the forms apart.
            c.symbols.push_back(static_cast<uint8_t>(h + 236));
            c.bits.push_back({static_cast<uint32_t>(q - (uint64_t{1} << h)), h});
            c.bits2.push_back({static_cast<uint32_t>(y & 0xFFF), 12});
        }
        return;
    }
    // Adding 8 guarantees at least four significant bits, so n is not negative. With scale 3, d =
    // 100 gives x = 41 and remainder 1; n is 2, the symbol is 18 and the two extra bits hold 1.
    const uint64_t x = d / c.scale + 8;
    // With scale 1 the remainder is zero for any distance, so no low part is kept.
    if (c.scale > 1) c.low_parts.push_back(static_cast<uint8_t>(d % c.scale));
    const int n = BitLength(x) - 4;
    c.symbols.push_back(static_cast<uint8_t>((n << 3) | ((x >> n) & 7)));
    c.bits.push_back({static_cast<uint32_t>(x & ((uint64_t{1} << n) - 1)), n});
    c.bits2.push_back({0, 0});
}

// Length values (>= 3) as symbols plus extra lengths.
void PutLengthValue(Bytes& symbols, std::vector<uint32_t>& extra, size_t value) {
    assert(value >= 3);
    // Symbol 255 is an escape. Value 257 becomes symbol 254 alone, while 258 becomes 255 with an
    // extra length of 0.
    if (value - 3 < 255) {
        symbols.push_back(static_cast<uint8_t>(value - 3));
    } else {
        symbols.push_back(255);
        extra.push_back(static_cast<uint32_t>(value - 258));
    }
}

// Values wider than 24 bits go out in two parts, high bits first, so no single Put here takes more
// than 24 bits for widths up to 48. Zero width writes nothing.
void PutBits(MsbWriter& w, uint32_t value, int nbits) {
    if (nbits > 24) {
        w.Put(value >> (nbits - 24), 24);
        w.Put(value & ((1u << (nbits - 24)) - 1), nbits - 24);
    } else if (nbits > 0) {
        w.Put(value, nbits);
    }
}

// The value after adding 64 has at least seven bits and a leading one, so the zeros before it tell
// its width. Length 0 is 1000000; length 100 becomes 164, written as one zero and then 10100100.
void PutLengthCode(MsbWriter& w, uint32_t length) {
    const uint32_t x = length + 64;
    const int n = BitLength(x) - 7;
    w.PutZeros(n);
    w.Put(x, n + 7);
}

Bytes OffsetBitStreams(const OffsetCoding& c, const std::vector<uint32_t>& extra) {
    MsbWriter fwd, bwd;
    // The count of extra lengths leads the backward stream, as z zeros followed by count + 1 in z
    // + 1 bits. No extras is the single bit 1, and three extras are 00100.
    const uint32_t e = static_cast<uint32_t>(extra.size()) + 1;
    const int z = BitLength(e) - 1;
    bwd.PutZeros(z);
    bwd.Put(e, z + 1);
    for (size_t i = 0; i < c.symbols.size(); ++i) {
        // Even entries go to the forward stream and odd ones to the backward stream. A reader must
        // alternate in the same way to stay aligned.
        MsbWriter& w = (i & 1) ? bwd : fwd;
        PutBits(w, c.bits[i].first, c.bits[i].second);
        PutBits(w, c.bits2[i].first, c.bits2[i].second);
    }
    // Extra lengths follow all the offset bits and alternate by their own index, so the first goes
    // forward however many offsets there were.
    for (size_t i = 0; i < extra.size(); ++i) PutLengthCode((i & 1) ? bwd : fwd, extra[i]);
    Bytes out = fwd.Finish();
    const Bytes b = bwd.Finish();
    // The backward stream is appended byte-reversed. Its first byte is then the last byte of the
    // chunk, and both streams can be read from the ends toward the middle.
    out.insert(out.end(), b.rbegin(), b.rend());
    return out;
}

// Entropy-coded arrays inside LZ chunks: large ones avoid the kinds whose
// decoding needs much scratch of its own.
Bytes ChunkArray(const Bytes& data, Rng& rng, bool entropy, bool long_header) {
    ArrayOptions o;
    o.long_header = long_header;
    if (!entropy) {
        o.kind = kRaw;
    } else if (data.size() > 0x4000) {
        static const int kKinds[] = {kRaw, kTans, kHuffman3, kHuffman6, kRle};
        o.kind = kKinds[rng() % 5];
    }
    return EncodeArray(data, rng, o);
}

// Rounds up to a multiple of a, which need not be a power of two. Align(17, 16) is 32.
size_t Align(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}

uint32_t ChooseScale(Rng& rng) {
    static const uint32_t kScales[] = {0, 0, 1, 2, 3, 7};
    // Zero is listed twice, so a third of the draws use the unscaled offset codes.
    return kScales[rng() % 6];
}

// ---- Kraken ----

bool KrakenChunk(const Bytes& data, size_t start, size_t size, int mode, Matcher& m, Rng& rng, bool entropy,
                 Bytes* out) {
    // Returning false here or further down makes EncodeChunk fall back to an array or a raw chunk,
    // and *out stays untouched.
    if (size < 16) return false;
    const size_t end = start + size;
    // The first eight bytes of the stream are copied raw into the chunk. Starting after them also
    // keeps data[pos - 8] inside the input while the recent distance is still 8.
    size_t pos = start + (start == 0 ? 8 : 0);
    OffsetCoding offsets;
    offsets.scale = ChooseScale(rng);
    Matcher::Rules rules;
    // The scale has to be drawn before matching because unscaled codes cannot hold distances under
    // 8, which PutOffset asserts.
    rules.min_distance = offsets.scale == 0 ? 8 : 1;
    rules.end_limit = end;
    rules.literal_limit = end;
    rules.max_length = 500000;
    const std::vector<Token> tokens = m.Run(pos, end, rules, rng);

    Bytes literals, commands, length_symbols;
    std::vector<uint32_t> extra;
    // The three recent distances restart at 8 in each chunk, so no distance state is carried from
    // one chunk to the next.
    size_t r[3] = {8, 8, 8};
    auto put_literals = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++pos) {
            // Mode 0 stores the difference from the byte one recent distance back. The lambda sees
            // the current r[0], so a token's literals must be emitted before its match updates the
            // distances.
            literals.push_back(mode == 0 ? static_cast<uint8_t>(data[pos] - data[pos - r[0]]) : data[pos]);
        }
    };
    for (const Token& t : tokens) {
        // The command holds the literal count in bits 0 and 1, the length in bits 2 to 5 and the
        // distance choice in bits 6 and 7. Two literals and a match of length 5 at a new distance
        // give 0xCE.
        uint32_t c = 0;
        if (t.literals <= 2) {
            c = static_cast<uint32_t>(t.literals);
        } else {
            c = 3;
            PutLengthValue(length_symbols, extra, t.literals);
        }
        put_literals(t.literals);
        // Repeating the latest distance leaves choice 0 and the order unchanged. The other cases
        // move the chosen distance to the front, and only a new one costs an offset code.
        if (t.distance == r[0]) {
        } else if (t.distance == r[1]) {
            c |= 1u << 6;
            std::swap(r[0], r[1]);
        } else if (t.distance == r[2]) {
            c |= 2u << 6;
            r[2] = r[1];
            r[1] = r[0];
            r[0] = t.distance;
        } else {
            c |= 3u << 6;
            PutOffset(offsets, t.distance, rng);
            r[2] = r[1];
            r[1] = r[0];
            r[0] = t.distance;
        }
        // Lengths 2 to 16 fit the field as 0 to 14. From 17 on the field is 15 and length - 14 is
        // at least 3, the smallest value PutLengthValue accepts.
        if (t.length <= 16) {
            c |= static_cast<uint32_t>(t.length - 2) << 2;
        } else {
            c |= 15u << 2;
            PutLengthValue(length_symbols, extra, t.length - 14);
        }
        commands.push_back(static_cast<uint8_t>(c));
        pos += t.length;
    }
    // The trailing literals have no command. Their number follows from the chunk size, and in mode
    // 0 they still use the last recent distance.
    put_literals(end - pos);
    if (extra.size() > 512 || length_symbols.size() > size / 4 || offsets.symbols.size() > commands.size()) {
        return false;
    }
    // The scratch the decoder needs for these streams, with room for the
    // arrays' own decoding.
    const size_t largest = std::max({literals.size(), commands.size(), length_symbols.size()});
    const size_t need = 64 + literals.size() + commands.size() + 2 * offsets.symbols.size() + length_symbols.size() +
                        Align(4 * offsets.symbols.size(), 16) + 4 * length_symbols.size() + 96 + 2 * largest + 20000;
    // For a full chunk the formula gives 446496, so the fixed cap of 442368 applies. Shorter
    // chunks are bound by the formula.
    if (need > std::min<size_t>(3 * size + 53280, 0x6C000)) return false;

    Bytes chunk;
    if (start == 0) chunk.insert(chunk.end(), data.begin(), data.begin() + 8);
    Append(chunk, ChunkArray(literals, rng, entropy, true));
    Append(chunk, ChunkArray(commands, rng, entropy, false));
    // The scale byte is at least 0x80. Without a scale the symbol array gets the long header,
    // whose first byte is below 0x80, so the two cases can be told apart.
    if (offsets.scale) chunk.push_back(static_cast<uint8_t>(127 + offsets.scale));
    Append(chunk, ChunkArray(offsets.symbols, rng, entropy, offsets.scale == 0));
    if (offsets.scale > 1) Append(chunk, ChunkArray(offsets.low_parts, rng, entropy, false));
    Append(chunk, ChunkArray(length_symbols, rng, entropy, false));
    Append(chunk, OffsetBitStreams(offsets, extra));
    *out = chunk;
    return true;
}

// ---- Mermaid ----

void PutMermaidLength(Bytes& stream, size_t v) {
    // Up to 251 the length is one byte. Above that b carries the low two bits and w the rest, with
    // v = b + 4 * w: 1001 becomes 253 and w = 187, written as 253, 187, 0.
    if (v <= 251) {
        stream.push_back(static_cast<uint8_t>(v));
        return;
    }
    const size_t b = 252 + ((v - 252) & 3);
    const size_t w = (v - b) / 4;
    assert(w <= 0xFFFF);
    stream.push_back(static_cast<uint8_t>(b));
    stream.push_back(static_cast<uint8_t>(w));
    stream.push_back(static_cast<uint8_t>(w >> 8));
}

void PutFar(Bytes& out, size_t v, size_t limit) {
    // In the four-byte form low stays within 0xC00000 to 0xFFFFFF, so a third byte of 0xC0 or more
    // announces the fourth. Value 0x1000000 gives b = 1 and the bytes 00 00 C0 01.
    if (limit >= 0xBFFFFF && v > 0xBFFFFF) {
        const size_t b = (v - 0xC00000) / 0x400000;
        const size_t low = v - b * 0x400000;
        out.push_back(static_cast<uint8_t>(low));
        out.push_back(static_cast<uint8_t>(low >> 8));
        out.push_back(static_cast<uint8_t>(low >> 16));
        out.push_back(static_cast<uint8_t>(b));
    } else {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v >> 16));
    }
}

bool MermaidChunk(const Bytes& data, size_t start, size_t size, int mode, Matcher& m, Rng& rng, bool entropy,
                  Bytes* out) {
    if (size < 16) return false;
    Bytes literals, commands, lengths, far_bytes[2];
    std::vector<uint32_t> near;
    size_t far_count[2] = {0, 0};
    size_t first_commands = 0;
    // Declared outside the loop because the recent distance carries over from the first half to
    // the second.
    size_t recent = 8;
    for (int half = 0; half < 2; ++half) {
        const size_t hs = start + static_cast<size_t>(half) * 0x10000;
        if (hs >= start + size) break;
        const size_t he = std::min(start + size, hs + 0x10000);
        size_t pos = hs + (start == 0 && half == 0 ? 8 : 0);
        Matcher::Rules rules;
        // Both limits stop at the end of the half, so no match crosses into the second half and
        // each half's commands cover exactly its own bytes.
        rules.end_limit = he;
        rules.literal_limit = he;
        // Far offsets are measured back from the start of the half, so a far source must lie
        // before it to give a positive value.
        rules.far_before = hs;
        // A near command is length * 8 plus literals, so lengths from 3 up give at least 24.
        // Values 0 to 23 stay free for the long and far forms.
        rules.min_length = 3;
        const std::vector<Token> tokens = m.Run(pos, he, rules, rng);
        auto put_literals = [&](size_t count) {
            for (size_t i = 0; i < count; ++i, ++pos) {
                literals.push_back(mode == 0 ? static_cast<uint8_t>(data[pos] - data[pos - recent]) : data[pos]);
            }
        };
        auto literal_runs = [&](size_t count) { // leaves at most 7
            // Command 0 stands for a run of 64 or more literals with the count less 64 in the
            // length stream. A half holds at most 0x10000 bytes, so one such command takes the
            // whole run.
            while (count >= 64) {
                const size_t n = std::min<size_t>(count, 200000);
                commands.push_back(0);
                PutMermaidLength(lengths, n - 64);
                put_literals(n);
                count -= n;
            }
            while (count > 7) {
                // This is a repeat command with match length 0 and seven literals. A run of 20
                // becomes two of these and leaves 6 for the match command.
                commands.push_back(0x87);
                put_literals(7);
                count -= 7;
            }
            return count;
        };
        for (const Token& t : tokens) {
            size_t lits = literal_runs(t.literals);
            const size_t d = t.distance;
            size_t len = t.length;
            // Long and far commands have no literal field, so leftover literals need a command of
            // their own first.
            auto flush = [&] {
                if (lits) {
                    commands.push_back(static_cast<uint8_t>(0x80 | lits));
                    put_literals(lits);
                    lits = 0;
                }
            };
            // Repeating the recent distance sets the top bit and sends no offset, even for a far
            // distance. Three literals and length 5 give 0xAB.
            if (d == recent && len <= 15) {
                commands.push_back(static_cast<uint8_t>(0x80 | (len << 3) | lits));
                put_literals(lits);
            } else if (d <= 0xFFFF && len <= 15) {
                commands.push_back(static_cast<uint8_t>((len << 3) | lits));
                put_literals(lits);
                near.push_back(static_cast<uint32_t>(d));
            } else if (d <= 0xFFFF && len >= 91) {
                flush();
                commands.push_back(1);
                PutMermaidLength(lengths, len - 91);
                near.push_back(static_cast<uint32_t>(d));
            } else if (d <= 0xFFFF) {
                // Lengths 16 to 90 take one near command of 15 and then repeats at the same
                // distance: 40 becomes 15, 15 and 10. The recent distance and pos are updated
                // here, so the loop continues past the shared update below.
                commands.push_back(static_cast<uint8_t>((15 << 3) | lits));
                put_literals(lits);
                near.push_back(static_cast<uint32_t>(d));
                recent = d;
                pos += 15;
                len -= 15;
                while (len > 0) {
                    const size_t piece = std::min<size_t>(len, 15);
                    commands.push_back(static_cast<uint8_t>(0x80 | (piece << 3)));
                    pos += piece;
                    len -= piece;
                }
                continue;
            } else {
                flush();
                // Computed after flush, because emitting the literals moves pos and with it the
                // source position.
                const size_t value = hs - (pos - d);
                PutFar(far_bytes[half], value, hs - 0);
                ++far_count[half];
                if (len <= 28) {
                    // Far lengths are at least 8, so 8 to 28 map to commands 3 to 23. Longer ones
                    // use command 2 with the length less 29.
                    commands.push_back(static_cast<uint8_t>(len - 5));
                } else {
                    commands.push_back(2);
                    PutMermaidLength(lengths, len - 29);
                }
            }
            recent = d;
            pos += len;
        }
        put_literals(he - pos);
        // Marks where the second half's commands begin in the shared command array. It is written
        // to the chunk only when a second half exists.
        if (half == 0) first_commands = commands.size();
    }
    // These counts are stored in 16 bits, and a near count of 0xFFFF is reserved as the marker for
    // split offsets.
    if (first_commands > 0xFFFF || near.size() >= 0xFFFF || far_count[0] > 0xFFFF || far_count[1] > 0xFFFF) {
        return false;
    }
    const size_t largest = std::max(literals.size(), commands.size());
    const size_t need = 104 + literals.size() + commands.size() + 4 * near.size() + 8 +
                        4 * (far_count[0] + far_count[1]) + 64 + 2 * largest + 20000;
    if (need > std::min<size_t>(2 * size + 32, 0x40000)) return false;

    Bytes chunk;
    if (start == 0) chunk.insert(chunk.end(), data.begin(), data.begin() + 8);
    Append(chunk, ChunkArray(literals, rng, entropy, false));
    Append(chunk, ChunkArray(commands, rng, entropy, false));
    if (size > 0x10000) {
        chunk.push_back(static_cast<uint8_t>(first_commands));
        chunk.push_back(static_cast<uint8_t>(first_commands >> 8));
    }
    if (entropy && rng() % 3 == 0 && near.size() <= size / 2) {
        // The marker replaces the count. The high and low bytes of the near offsets then follow as
        // two separate arrays, which carry their own sizes.
        chunk.push_back(0xFF);
        chunk.push_back(0xFF);
        Bytes high, low;
        for (uint32_t v : near) {
            high.push_back(static_cast<uint8_t>(v >> 8));
            low.push_back(static_cast<uint8_t>(v));
        }
        Append(chunk, ChunkArray(high, rng, entropy, false));
        Append(chunk, ChunkArray(low, rng, entropy, false));
    } else {
        chunk.push_back(static_cast<uint8_t>(near.size()));
        chunk.push_back(static_cast<uint8_t>(near.size() >> 8));
        for (uint32_t v : near) {
            chunk.push_back(static_cast<uint8_t>(v));
            chunk.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    const size_t k = far_count[0], mm = far_count[1];
    // Each count gets 12 bits, and 0xFFF means that the exact count follows in two bytes, even
    // when it is exactly 0xFFF. Counts 5 and 5000 give 0x5FFF and then 88 13.
    const uint32_t v = static_cast<uint32_t>((std::min<size_t>(k, 0xFFF) << 12) | std::min<size_t>(mm, 0xFFF));
    chunk.push_back(static_cast<uint8_t>(v));
    chunk.push_back(static_cast<uint8_t>(v >> 8));
    chunk.push_back(static_cast<uint8_t>(v >> 16));
    if (k >= 0xFFF) {
        chunk.push_back(static_cast<uint8_t>(k));
        chunk.push_back(static_cast<uint8_t>(k >> 8));
    }
    if (mm >= 0xFFF) {
        chunk.push_back(static_cast<uint8_t>(mm));
        chunk.push_back(static_cast<uint8_t>(mm >> 8));
    }
    Append(chunk, far_bytes[0]);
    Append(chunk, far_bytes[1]);
    // The lengths go last with no size of their own, so they run to the end of the chunk.
    Append(chunk, lengths);
    *out = chunk;
    return true;
}

// ---- Leviathan ----

bool LeviathanChunk(const Bytes& data, size_t start, size_t size, int mode, bool multi, Matcher& m, Rng& rng,
                    bool entropy, Bytes* out) {
    if (size < 16) return false;
    const size_t end = start + size;
    size_t pos = start + (start == 0 ? 8 : 0);
    OffsetCoding offsets;
    offsets.scale = ChooseScale(rng);
    Matcher::Rules rules;
    rules.min_distance = offsets.scale == 0 ? 8 : 1;
    // Matches end at least 8 bytes before the chunk's end and start at least 16 before it, so
    // every chunk finishes with literals.
    rules.end_limit = size >= 16 ? end - 8 : start;
    rules.literal_limit = size >= 16 ? end - 16 : start;
    rules.max_length = 500000;
    const std::vector<Token> tokens = pos < end ? m.Run(pos, end, rules, rng) : std::vector<Token>{};

    // Number of literal streams for each mode, 0 to 5. A mode forced by the options must stay in
    // that range for Leviathan.
    static const int kStreams[6] = {1, 1, 2, 4, 16, 16};
    std::vector<Bytes> streams(static_cast<size_t>(kStreams[mode]));
    Bytes commands[8];
    Bytes front, back_values;
    std::vector<size_t> back; // match length values, in command order
    size_t recent[7];
    std::fill(recent, recent + 7, 8);
    auto put_literals = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++pos) {
            const uint8_t delta = static_cast<uint8_t>(data[pos] - data[pos - recent[0]]);
            switch (mode) {
            case 0: streams[0].push_back(delta); break;
            case 1: streams[0].push_back(data[pos]); break;
            // The first literal of each run goes to stream 1 and the rest to stream 0.
            case 2: streams[i == 0 ? 1 : 0].push_back(delta); break;
            case 3: streams[(pos - start) & 3].push_back(delta); break;
            // The high four bits of the preceding byte choose the stream, and the literal is
            // stored unchanged.
            case 4: streams[data[pos - 1] >> 4].push_back(data[pos]); break;
            default: streams[(pos - start) & 15].push_back(delta); break;
            }
        }
    };
    Bytes length_front;
    std::vector<uint32_t> extra_front;
    std::vector<size_t> front_values;
    for (const Token& t : tokens) {
        // Taken before the literals advance pos, so the stream depends on where the token starts
        // within the chunk.
        const size_t cmd_stream = (pos - start) & 7;
        // The length is in bits 0 to 2, the literal count in bits 3 and 4, and the recent distance
        // index in bits 5 to 7, where 7 means a new one. One literal, index 2 and length 6 give
        // 0x4C.
        uint32_t c;
        if (t.literals <= 2) {
            c = static_cast<uint32_t>(t.literals) << 3;
        } else {
            c = 3u << 3;
            front_values.push_back(t.literals);
        }
        put_literals(t.literals);
        int k = 7;
        for (int i = 0; i < 7; ++i) {
            if (recent[i] == t.distance) {
                k = i;
                break;
            }
        }
        if (k == 7) {
            PutOffset(offsets, t.distance, rng);
            // A new distance pushes out the oldest of the seven. A repeated one only shifts the
            // entries ahead of it, so the list stays in order of last use.
            for (int j = 6; j > 0; --j) recent[j] = recent[j - 1];
        } else {
            for (int j = k; j > 0; --j) recent[j] = recent[j - 1];
        }
        recent[0] = t.distance;
        c |= static_cast<uint32_t>(k) << 5;
        if (t.length <= 8) {
            c |= static_cast<uint32_t>(t.length - 2);
        } else {
            c |= 7;
            // Lengths from 9 on are escaped, and length - 6 is then at least 3 as PutLengthValue
            // requires.
            back.push_back(t.length - 6);
        }
        commands[multi ? cmd_stream : 0].push_back(static_cast<uint8_t>(c));
        pos += t.length;
    }
    put_literals(end - pos);

    Bytes length_symbols;
    std::vector<uint32_t> extra;
    for (size_t v : front_values) PutLengthValue(length_symbols, extra, v);
    // Literal counts fill the array from the front and match lengths from the back, in reverse
    // command order. Extra lengths follow the array's order, not the order of the commands.
    for (auto it = back.rbegin(); it != back.rend(); ++it) PutLengthValue(length_symbols, extra, *it);
    size_t literal_total = 0, command_total = 0;
    for (const Bytes& s : streams) literal_total += s.size();
    for (const Bytes& s : commands) command_total += s.size();
    if (extra.size() > 512 || length_symbols.size() > size / 5 || offsets.symbols.size() > size / 3) return false;
    const size_t bound = std::min<size_t>(3 * size + 53280, 0x6C000) - 376;
    size_t used = offsets.symbols.size() * 2 + length_symbols.size() + 32 + 4 * offsets.symbols.size() +
                  4 * length_symbols.size();
    // Half of the space left after the fixed streams and a 0xC000 reserve. The min turns an
    // overfull chunk into zero room instead of a wrapped difference.
    const size_t multi_room = (bound - std::min(bound, used + 0xC000)) / 2;
    if (kStreams[mode] > 1 && multi_room < literal_total + 0x4000) return false;
    // Several literal streams are charged twice the literal total plus 0x4000, a single one the
    // total plus 20000.
    used += literal_total + (kStreams[mode] > 1 ? literal_total + 0x4000 : 20000);
    if (used + 2 * command_total + 0xC000 + size + 40000 > bound) return false;

    Bytes chunk;
    if (start == 0) chunk.insert(chunk.end(), data.begin(), data.begin() + 8);
    if (offsets.scale) chunk.push_back(static_cast<uint8_t>(127 + offsets.scale));
    Append(chunk, ChunkArray(offsets.symbols, rng, entropy, offsets.scale == 0));
    if (offsets.scale > 1) Append(chunk, ChunkArray(offsets.low_parts, rng, entropy, false));
    Append(chunk, ChunkArray(length_symbols, rng, entropy, false));
    if (kStreams[mode] == 1) {
        Append(chunk, ChunkArray(streams[0], rng, entropy, false));
    } else {
        Append(chunk, EncodeMultiArray(streams, rng));
    }
    if (multi) {
        // This marker has its top bit set, unlike the long array header used for a single command
        // stream.
        chunk.push_back(0x83);
        Append(chunk, EncodeMultiArray(std::vector<Bytes>(commands, commands + 8), rng));
    } else {
        Append(chunk, ChunkArray(commands[0], rng, entropy, true));
    }
    Append(chunk, OffsetBitStreams(offsets, extra));
    *out = chunk;
    return true;
}

// ---- Chunks and quanta ----

Bytes ChunkHeader(size_t size, int mode) {
    // The three bytes, high byte first, hold a set top bit, the mode from bit 19 and the size
    // below it. Size 1000 in mode 1 is 0x8803E8.
    const uint32_t v = 0x800000u | (static_cast<uint32_t>(mode) << 19) | static_cast<uint32_t>(size);
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes EncodeChunk(const Bytes& data, size_t start, size_t size, Matcher& m, Rng& rng, const StreamOptions& o) {
    // Draws 0 to 6 try an LZ chunk, 7 and 8 an entropy-coded array, and 9 a raw chunk. Asking for
    // LZ only fixes the draw at 0, yet a failed attempt still falls through to the other forms.
    const uint32_t pick = o.lz_chunks_only ? 0 : rng() % 10;
    if (pick < 7) {
        static const int kModes[] = {2, 2, 6};
        const int modes = kModes[o.codec == kKraken ? 0 : o.codec == kMermaid ? 1 : 2];
        const int mode = o.lz_mode >= 0 ? o.lz_mode : static_cast<int>(rng() % static_cast<uint32_t>(modes));
        Bytes body;
        bool ok = false;
        if (o.codec == kKraken) {
            ok = KrakenChunk(data, start, size, mode, m, rng, o.entropy_arrays, &body);
        } else if (o.codec == kMermaid) {
            ok = MermaidChunk(data, start, size, mode, m, rng, o.entropy_arrays, &body);
        } else {
            const bool multi = o.multi_commands >= 0 ? o.multi_commands != 0 : rng() % 2;
            ok = LeviathanChunk(data, start, size, mode, multi, m, rng, o.entropy_arrays, &body);
        }
        const size_t minimum = o.codec == kMermaid ? 10 : 13;
        // An LZ body must be strictly smaller than the chunk, since a header with the full size
        // and mode 0 is how raw chunks are written below.
        if (ok && body.size() < size && body.size() >= minimum) {
            Bytes out = ChunkHeader(body.size(), mode);
            Append(out, body);
            return out;
        }
    } else {
        // The LZ coders record positions while matching. Other chunks must be recorded here, or
        // later matches could not find them.
        m.Skip(start, start + size);
    }
    const Bytes part(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
    if (pick < 9 && o.entropy_arrays) {
        // One entropy-coded array for the whole chunk (its first byte below 0x80).
        ArrayOptions a;
        a.long_header = true;
        Bytes array = EncodeArray(part, rng, a);
        // A raw chunk costs size + 3 bytes, so the array is kept only when it is shorter.
        if (array.size() < size + 3) return array;
    }
    Bytes out = ChunkHeader(size, 0);
    Append(out, part);
    return out;
}

Bytes QuantumHeaderLz(size_t compressed, bool checksummed) {
    // The size is stored less one, high byte first, so compressed must be at least 1. With
    // checksums on, three zero bytes follow as the checksum field.
    const uint32_t v = static_cast<uint32_t>(compressed - 1);
    Bytes out{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    if (checksummed) out.resize(6, 0);
    return out;
}

void EncodeLzBlock(const Bytes& data, size_t start, size_t size, Matcher& m, Rng& rng, const StreamOptions& o,
                   Bytes& out) {
    // Draw 0 stores the block and draws below 15 allow the fill form. Without allow_stored the
    // draw is fixed at 19, which rules out both.
    const uint32_t pick = o.allow_stored ? rng() % 20 : 19;
    bool same = true;
    for (size_t i = start; i < start + size && same; ++i) same = data[i] == data[start];
    if (pick == 0) {
        Append(out, BlockHeader(o.codec, true, false, o.checksummed));
        out.insert(out.end(), data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
        m.Skip(start, start + size);
        return;
    }
    Append(out, BlockHeader(o.codec, false, false, o.checksummed));
    if (same && pick < 15) {
        // A fill quantum has 0x07FFFF in place of the size field. A real size less one is at most
        // 0x3FFFF, so the two cannot be confused.
        Append(out, Bytes{0x07, 0xFF, 0xFF, data[start]});
        m.Skip(start, start + size);
        return;
    }
    Bytes body;
    for (size_t c = start; c < start + size; c += kChunk) {
        Append(body, EncodeChunk(data, c, std::min(kChunk, start + size - c), m, rng, o));
    }
    // When the chunks do not save space, a short block becomes a quantum whose compressed size
    // equals its raw size. A full block is stored instead, even when allow_stored is off.
    if (body.size() >= size) {
        if (size < kBlock) {
            Append(out, QuantumHeaderLz(size, o.checksummed));
            out.insert(out.end(), data.begin() + static_cast<long>(start),
                       data.begin() + static_cast<long>(start + size));
        } else {
            // Drops the two-byte block header already written, so that the stored header can take
            // its place.
            out.erase(out.end() - 2, out.end());
            Append(out, BlockHeader(o.codec, true, false, o.checksummed));
            out.insert(out.end(), data.begin() + static_cast<long>(start),
                       data.begin() + static_cast<long>(start + size));
        }
        return;
    }
    Append(out, QuantumHeaderLz(body.size(), o.checksummed));
    Append(out, body);
}

// LZNA-form quanta that need no codec: stored, fill and whole-match.
void EncodeSmallQuantum(const Bytes& data, size_t start, size_t size, Rng& rng, Bytes& out,
                        bool allow_special = true) {
    bool same = true;
    for (size_t i = start; i < start + size && same; ++i) same = data[i] == data[start];
    // Turning off the special forms leaves only the stored quantum at the end.
    if (!allow_special) same = false;
    // One uniform quantum in four is not written as a fill. It may then become a match at distance
    // 1, or end up stored.
    if (same && rng() % 4) {
        Append(out, Bytes{0x7F, 0xFF, data[start]});
        return;
    }
    // A whole match: the quantum repeats the bytes some distance back.
    for (size_t d : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{16384}, size_t{32768}, size_t{40000},
                     size_t{100000}}) {
        if (d > start || !allow_special) continue;
        bool match = true;
        // The source may overlap the quantum when d is shorter than it, as with distance 1, where
        // each byte repeats the one before.
        for (size_t i = start; i < start + size && match; ++i) match = data[i] == data[i - d];
        if (!match) continue;
        Append(out, Bytes{0x3F, 0xFF});
        if (d <= 0x8000) {
            // Distances 1 to 0x8000 map to 0x8000 to 0xFFFF. The set top bit marks this short
            // form, as W in the long form stays below 0x8000.
            const uint32_t w = static_cast<uint32_t>(d + 0x7FFF);
            Append(out, Bytes{static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        } else {
            // distance = S * 32768 + W + 0x8001 with W below 0x8000.
            const uint64_t rest = d - 0x8001;
            // Distance 40000 leaves 7231, giving W = 0x1C3F, S = 0 and the bytes 1C 3F 80.
            // Distance 100000 gives W = 0x069F, S = 2 and 06 9F 82.
            const uint32_t w = static_cast<uint32_t>(rest % 32768);
            uint64_t s = rest / 32768;
            Append(out, Bytes{static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
            // S as bytes: each leading byte b below 0x80 adds (b + 128) << 7i,
            // the ending byte (b - 128) << 7k.
            std::vector<uint8_t> bytes;
            while (s >= 128) {
                const uint64_t low = s % 128;
                bytes.push_back(static_cast<uint8_t>(low));
                // Subtracting 128 makes up for the amount each leading byte adds on its own. S =
                // 300 gives 44, then 1 remains and ends as 129: 172 + 128 is 300.
                s = (s - low - 128) / 128;
            }
            bytes.push_back(static_cast<uint8_t>(s + 128));
            Append(out, bytes);
        }
        return;
    }
    Append(out, Bytes{0xBF, 0xFF});
    out.insert(out.end(), data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
}

} // namespace

Bytes BlockHeader(int codec, bool stored, bool restart, bool checksummed) {
    // The second byte holds the codec in its low seven bits and the checksum flag in the top bit.
    return {static_cast<uint8_t>(0x0C | (stored ? 0x40 : 0) | (restart ? 0x80 : 0)),
            static_cast<uint8_t>(codec | (checksummed ? 0x80 : 0))};
}

Bytes EncodeStream(const Bytes& data, Rng& rng, const StreamOptions& o) {
    Bytes out;
    // One matcher serves the whole stream, which lets matches reach back across blocks. Empty
    // input skips the loop and gives empty output.
    Matcher m(data);
    ModelCoder models(data);
    const bool lz = o.codec == kKraken || o.codec == kMermaid || o.codec == kLeviathan;
    for (size_t start = 0; start < data.size(); start += kBlock) {
        const size_t size = std::min(kBlock, data.size() - start);
        if (lz) {
            EncodeLzBlock(data, start, size, m, rng, o, out);
            continue;
        }
        const bool stored = o.allow_stored && rng() % 4 == 0;
        // A setting of 1 restarts at every block, a negative one at random, and other values not
        // at all.
        const bool restart = o.restarts == 1 || (o.restarts < 0 && rng() % 2);
        // Happens before the stored test, so a stored block that carries the restart flag resets
        // the models too.
        if (restart) models.Restart();
        Append(out, BlockHeader(o.codec, stored, restart, o.checksummed));
        if (stored) {
            out.insert(out.end(), data.begin() + static_cast<long>(start),
                       data.begin() + static_cast<long>(start + size));
            continue;
        }
        for (size_t q = start; q < start + size; q += 0x4000) {
            const size_t quantum = std::min<size_t>(0x4000, start + size - q);
            // With allow_stored off no random draw is made here, and each quantum goes to the
            // models when model_quanta is set. An empty body selects the forms that need no codec.
            const Bytes body = o.model_quanta && (!o.allow_stored || rng() % 8)
                                   ? models.Quantum(o.codec, q, quantum, rng)
                                   : Bytes{};
            if (body.empty()) {
                EncodeSmallQuantum(data, q, quantum, rng, out, o.allow_stored);
                continue;
            }
            // The body is not empty here, so the size less one cannot wrap. It is written high
            // byte first in 16 bits.
            const size_t field = body.size() - 1;
            Append(out, Bytes{static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)});
            if (o.checksummed) Append(out, Bytes{0, 0, 0});
            Append(out, body);
        }
    }
    return out;
}

} // namespace oodle_test
