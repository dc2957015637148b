#include "preview/wav_writer.h"

#include <cstring>

namespace {

constexpr std::uint32_t bytes_per_sample = 2;

void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

}  // namespace

std::array<std::uint8_t, wav_header_size> wav_header(std::uint64_t samples) {
    // 60 minutes of samples at most, so the sizes fit their 32 bits.
    const auto data_size = static_cast<std::uint32_t>(samples * bytes_per_sample);
    std::array<std::uint8_t, wav_header_size> header{};
    std::uint8_t* at = header.data();
    const auto tag = [&at](const char (&name)[5]) {
        for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(name[i]);
    };
    tag("RIFF");
    put_u32(at, 36 + data_size);
    at += 4;
    tag("WAVE");
    tag("fmt ");
    put_u32(at, 16);                                             // fmt chunk size
    put_u16(at + 4, 1);                                          // PCM
    put_u16(at + 6, 1);                                          // mono
    put_u32(at + 8, preview_sample_rate);                        // samples per second
    put_u32(at + 12, preview_sample_rate * bytes_per_sample);    // bytes per second
    put_u16(at + 16, bytes_per_sample);                          // bytes per frame
    put_u16(at + 18, 16);                                        // bits per sample
    at += 20;
    tag("data");
    put_u32(at, data_size);
    return header;
}

bool put_wav(std::uint64_t samples, const sample_render& render, const byte_piece_sink& put) {
    const std::array<std::uint8_t, wav_header_size> header = wav_header(samples);
    if (!put(header.data(), header.size())) return false;
    // A little-endian host holds the samples as the file does: they go as they are.
    const std::uint16_t probe = 1;
    std::uint8_t first_byte = 0;
    std::memcpy(&first_byte, &probe, 1);
    if (first_byte == 1) {
        return render([&](const std::int16_t* piece, std::size_t count) {
            return put(reinterpret_cast<const std::uint8_t*>(piece), count * bytes_per_sample);
        });
    }
    std::uint8_t bytes[render_piece_samples * bytes_per_sample];
    return render([&](const std::int16_t* piece, std::size_t count) {
        // Little-endian whatever the host, so every platform writes the same bytes.
        for (std::size_t i = 0; i < count; ++i) put_u16(bytes + 2 * i, static_cast<std::uint16_t>(piece[i]));
        return put(bytes, count * bytes_per_sample);
    });
}
