#pragma once
// A tiny deterministic generator for the benchmark corpora: the standard engines'
// distributions are not portable, and the same seed must give the same pictures everywhere.
#include <cstdint>

namespace vantorel::bench {

struct SplitMix {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); }
};

} // namespace vantorel::bench
