// The rule of where a program's parts may lie, the runs of addresses it
// takes, and the lines that refuse the others.
#include "engine/placement.h"

#include "convert/messages.h"

bool part_fits(const memory_part& part) {
    // The size is compared with the room left rather than added to the start, so a huge size
    // cannot wrap round and pass. A part ending exactly at memory_end fits.
    if (part.first > memory_end || part.size > memory_end - part.first) return false;
    // A part runs upward from its start, so testing the start alone keeps all of it out of the
    // memory below.
    if (part.timed && part.first < uncontended_start) return false;
    return !part.paged || part.first % page_bytes == 0;
}

bool placement_fits(const std::vector<memory_part>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!part_fits(parts[i])) return false;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            const memory_part& a = parts[i];
            const memory_part& b = parts[j];
            // Ends are exclusive, so parts may touch: one ending at #9000 and one starting there
            // do not clash. An empty part clashes with nothing.
            if (a.size != 0 && b.size != 0 && a.first < b.first + b.size && b.first < a.first + a.size) return false;
        }
    }
    return true;
}

unsigned long tables_for(unsigned long first, unsigned long end, unsigned long size) {
    // memory_end as the answer means no room: a part that is not empty cannot fit there, so
    // placement_fits refuses it. This test also keeps the subtraction below from wrapping.
    if (size > memory_end) return memory_end;
    // Rounding down to a page, which needs page_bytes to be a power of two. With 64K of memory and
    // 256-byte pages, #5A0 bytes give #FA60, hence #FA00.
    const unsigned long top = (memory_end - size) & ~(page_bytes - 1);
    if (end <= top) return top;
    if (first < size) return memory_end;
    // Rounding down can leave a gap under the block but no overlap: #5A0 bytes below #9080 go to
    // #8A00 and end at #8FA0. Whether that is too low for a timed part is left to placement_fits.
    return (first - size) & ~(page_bytes - 1);
}

std::vector<address_range> address_runs(unsigned long lowest, const std::function<bool(unsigned long)>& fits) {
    std::vector<address_range> runs;
    // Each address is tried in turn because the ones that fit may have gaps between them: 5, 6, 7
    // and 9 give the runs 5 to 7 and 9 to 9.
    for (unsigned long address = lowest; address < memory_end; ++address) {
        if (!fits(address)) continue;
        if (!runs.empty() && runs.back().last + 1ul == address) {
            runs.back().last = static_cast<std::uint16_t>(address);
        } else {
            runs.push_back(address_range{static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(address)});
        }
    }
    return runs;
}

std::string hex_address(unsigned long address) {
    return format_line("#%04lX", address);
}

run_error placement_refusal(const std::string& needs, const std::vector<address_range>& runs, unsigned long lowest) {
    if (runs.empty()) return run_error{"Error: The song is too long for the Spectrum's memory\n"};
    // "At most" is true only of a single run from the lowest address tried, so `lowest` must be
    // the value given to address_runs.
    if (runs.size() == 1 && runs[0].first == lowest) {
        return run_error{format_line("Error: %s: --org takes at most %s for it\n", needs.c_str(),
                                     hex_address(runs[0].last).c_str())};
    }
    // A long song whose tables find room only at the top of memory or only
    // below the block: the addresses either way, which need not meet.
    std::string takes;
    for (const address_range& run : runs) {
        if (!takes.empty()) takes += " or ";
        takes += hex_address(run.first);
        if (run.last != run.first) takes += " to " + hex_address(run.last);
    }
    return run_error{format_line("Error: %s: --org takes %s for it\n", needs.c_str(), takes.c_str())};
}

std::optional<unsigned long> parse_org_address(const std::string& text) {
    std::size_t digits_at = 0;
    unsigned long base = 10;
    if (!text.empty() && (text[0] == '#' || text[0] == '$')) {
        digits_at = 1;
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits_at = 2;
        base = 16;
    }
    // Refuses an empty text or a lone prefix. Six digits, leading zeros included, reach #FFFFFF at
    // most, which an unsigned long of 32 bits holds.
    if (digits_at == text.size() || text.size() - digits_at > 6) return std::nullopt;
    unsigned long value = 0;
    for (std::size_t i = digits_at; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // This also turns away signs, spaces, hex letters in a decimal number, and a bare "0x",
        // which is read as decimal.
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<unsigned long>(digit);
    }
    // The value may lie past 16 bits, as "99999" does, so it has to be checked against memory
    // before it is narrowed.
    return value;
}

memory_part song_part(unsigned long address, std::size_t song_bytes) {
    // A song past the whole 64K never fits; held there, its size also fits an
    // unsigned long of 32 bits (Windows') without wrapping.
    const unsigned long size = song_bytes > memory_end ? memory_end + 1 : static_cast<unsigned long>(song_bytes);
    // Neither timed nor paged: a song on its own may start at any address with room above it,
    // which is why song_placement_error searches from 0.
    return memory_part{address, size, false, false};
}

run_error song_placement_error(std::size_t song_bytes) {
    // Room only shrinks as the address rises, so there is one run or none. In 64K, 1000 bytes fit
    // up to #FC18.
    const std::vector<address_range> runs =
        address_runs(0, [song_bytes](unsigned long address) { return part_fits(song_part(address, song_bytes)); });
    return placement_refusal("This song needs " + std::to_string(song_bytes) + " bytes", runs, 0);
}
