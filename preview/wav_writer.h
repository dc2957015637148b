// The preview as a WAV file: RIFF WAVE, 16-bit PCM, mono, 44100 Hz, streamed
// a piece at a time, so a song of any length needs no more memory than a short one.
#pragma once

#include "preview/engine_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

// Receives the file's bytes a piece at a time; returning false stops the writing.
using byte_piece_sink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

constexpr std::size_t wav_header_size = 44;

// The RIFF, fmt and data chunk headers of a file of `samples` samples.
std::array<std::uint8_t, wav_header_size> wav_header(std::uint64_t samples);

// Renders a song into samples, handing them to the sink; false when the sink failed.
using sample_render = std::function<bool(const sample_sink& put)>;

// The whole WAV file of `samples` samples, as `render` makes them, into `put`;
// false when `put` failed.
bool put_wav(std::uint64_t samples, const sample_render& render, const byte_piece_sink& put);
