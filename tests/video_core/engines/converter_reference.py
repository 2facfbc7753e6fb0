"""Reference values for the pixel converters, computed apart from the C++:
every 16-bit float code as a 32-bit float (Python's struct format 'e'),
and the sRGB decoding and encoding functions of IEC 61966-2-1 at i/255
rounded to 32-bit floats. One value a line: hex bits, or "nan <sign>"."""
import math
import struct


def float_bits(value):
    return struct.unpack('<I', struct.pack('<f', value))[0]


def main():
    for code in range(65536):
        value = struct.unpack('<e', code.to_bytes(2, 'little'))[0]
        if math.isnan(value):
            print('half nan', code >> 15)
        else:
            print('half %08x' % float_bits(value))
    for i in range(256):
        x = i / 255
        decoded = x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
        print('decode %08x' % float_bits(decoded))
    for i in range(256):
        x = i / 255
        encoded = x * 12.92 if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055
        print('encode %08x' % float_bits(encoded))


if __name__ == '__main__':
    main()
