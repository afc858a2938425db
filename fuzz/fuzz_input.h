#pragma once
// The compact input form of the record-based targets. imagelib.dat and Mosaic.Prj are a
// header and a run of large fixed-size records (32,556 and 2,664 bytes) that are mostly
// colour tables; fuzzing them raw spends the time moving zeros. An input is the header,
// then each record's leading bytes (what the checks read first: names, ids, outlines, the
// first colour entry), which this expands into full records with zeros after; a shorter
// tail is appended as it is, so files cut inside a record stay reachable. The expanded
// bytes go to the same parser the program uses. Unit tests replay committed findings
// through this too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantorel::fuzz {

struct RecordLayout {
    std::size_t header;  // bytes before the first record
    std::size_t record;  // full record size
    std::size_t compact; // leading bytes of a record that an input carries
};

// imagelib.dat: 800-byte header; a slot's name, flags, use count and first colour entry.
constexpr RecordLayout kTileLibInput{800, 32556, 300};
// Mosaic.Prj: 3,440-byte header; a cell up to and with its first colour entry.
constexpr RecordLayout kProjectInput{3440, 2664, 204};

// Writes the expanded file into out (reused between runs: no large allocation per input).
inline void expandRecords(const std::uint8_t* data, std::size_t size, RecordLayout l,
                          std::vector<char>& out) {
    const char* p = reinterpret_cast<const char*>(data);
    if (size <= l.header) {
        out.assign(p, p + size);
        return;
    }
    const std::size_t records = (size - l.header) / l.compact;
    const std::size_t tail = (size - l.header) % l.compact;
    out.assign(l.header + records * l.record + tail, '\0');
    std::memcpy(out.data(), p, l.header);
    for (std::size_t i = 0; i < records; ++i)
        std::memcpy(out.data() + l.header + i * l.record, p + l.header + i * l.compact, l.compact);
    std::memcpy(out.data() + l.header + records * l.record, p + l.header + records * l.compact,
                tail);
}

} // namespace vantorel::fuzz
