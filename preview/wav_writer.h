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

// Renders the song as a whole WAV file into `put`; false when `put` failed.
// `samples` is what render_song gives for the request.
bool put_wav(const render_request& request, std::uint64_t samples, const byte_piece_sink& put);
