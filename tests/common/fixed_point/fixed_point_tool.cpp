// Prints Common::FixedPoint's results for the cases fixed_point_oracle.py
// sends on stdin (one "op fraction_bits a b" per line), for the oracle to
// check against Python's exact integers.
#include <cstdio>
#include <iostream>
#include <string>

#include "common/fixed_point.h"

namespace {

// F is a template argument because it sets the type's bit layout. a holds a real number for
// "float" and an integer for the other operations, and b matters only to "mul" and "div". An
// unknown op prints nothing, so that input line gets no output line.
template <u32 F>
void Run(const std::string& op, long double a, long long b) {
    using Fixed = Common::FixedPoint<64 - F, F>;
    if (op == "float") {
        std::printf("%lld\n", static_cast<long long>(Fixed::FromFloat(static_cast<f64>(a)).Raw()));
    } else if (op == "int") {
        std::printf("%lld\n", static_cast<long long>(Fixed::FromInt(static_cast<s64>(a)).Raw()));
    } else if (op == "round") {
        std::printf("%lld\n", static_cast<long long>(Fixed::FromRaw(static_cast<s64>(a)).ToIntRounded()));
    } else if (op == "floor") {
        std::printf("%lld\n", static_cast<long long>(Fixed::FromRaw(static_cast<s64>(a)).ToIntFloor()));
    } else if (op == "mul") {
        std::printf("%lld\n", static_cast<long long>((Fixed::FromRaw(static_cast<s64>(a)) * Fixed::FromRaw(b)).Raw()));
    } else if (op == "div") {
        std::printf("%lld\n", static_cast<long long>((Fixed::FromRaw(static_cast<s64>(a)) / Fixed::FromRaw(b)).Raw()));
    } else if (op == "tofloat") {
        // 17 significant digits are enough to tell any two doubles apart.
        std::printf("%.17g\n", Fixed::FromRaw(static_cast<s64>(a)).ToFloat());
    }
}

} // namespace

int main() {
    std::string op;
    unsigned fraction_bits;
    long double a;
    long long b;
    // All four fields are read for every op, so operations with one operand still need a b. The
    // first field that does not parse ends the loop.
    while (std::cin >> op >> fraction_bits >> a >> b) {
        // Any value other than 14 runs with 15 fraction bits.
        if (fraction_bits == 14) {
            Run<14>(op, a, b);
        } else {
            Run<15>(op, a, b);
        }
    }
    return 0;
}
