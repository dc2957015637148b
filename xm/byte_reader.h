// Checked little-endian reads over a span of loaded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// A read-only span of bytes: the whole module image or one pattern's packed data.
struct byte_view {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// True when `count` bytes starting at `offset` lie inside the view.
inline bool view_holds(byte_view view, std::size_t offset, std::size_t count) {
    return offset <= view.size && count <= view.size - offset;
}

// The bytes [offset, offset + count) of the view, cut short at its end.
inline byte_view sub_view(byte_view view, std::size_t offset, std::size_t count) {
    if (offset >= view.size) return byte_view{view.data + view.size, 0};
    const std::size_t room = view.size - offset;
    return byte_view{view.data + offset, count < room ? count : room};
}

inline std::optional<std::uint16_t> read_u16le(byte_view view, std::size_t offset) {
    if (!view_holds(view, offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(view.data[offset] | (view.data[offset + 1] << 8));
}

inline std::optional<std::uint32_t> read_u32le(byte_view view, std::size_t offset) {
    if (!view_holds(view, offset, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(view.data[offset]) |
           static_cast<std::uint32_t>(view.data[offset + 1]) << 8 |
           static_cast<std::uint32_t>(view.data[offset + 2]) << 16 |
           static_cast<std::uint32_t>(view.data[offset + 3]) << 24;
}
