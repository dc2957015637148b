// The music disk's layout: the menu, its data, the songs, the player and its
// tables, and the banks of a 128K.
#include "engine/disk.h"

#include "engine/little_endian.h"
#include "engine/menu_image.h"
#include "engine/song_data.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned memory_top_48k = 0x10000;
constexpr unsigned memory_top_128k = 0xC000;  // a bank is paged in above
constexpr unsigned bank_start = 0xC000;
constexpr unsigned bank_bytes = 0x4000;
// The banks a 128K's songs may take: 2 and 5 are the main block's and 7
// the 128's editor's.
constexpr int song_banks[] = {0, 1, 3, 4, 6};
// The RAM bank of the main block's memory from #4000 to #7FFF, where the
// ULA delays the Z80 on every machine but the Pentagon.
constexpr int low_bank = 5;
constexpr unsigned stack_bytes = 32;  // each of the menu's and the player's
// What a tape block's header and two pilot tones cost the ROM's loader
// (some 24.5M T-states), in zero bytes (27360 T-states each): a gap of
// zeros longer than this loads faster left out.
constexpr unsigned tape_block_cost_bytes = 900;

// The data's header and a song's entry, as engine/menu.asm lays them out
// (md_ and se_ there): the header's words and bytes are written in its order.
constexpr std::size_t md_songs = 16, se_size = 8;
constexpr std::uint8_t no_bank = 0xFF;
// Bright white on blue for the top line, bright white on black below, on red for the playing song.
constexpr std::uint8_t title_attr = 0x4F, body_attr = 0x47, playing_attr = 0x57;
constexpr unsigned attributes = 0x5800;

// Whether the ULA delays the Z80's reads of RAM bank `bank` on `model`,
// which would make a song's row starts there a few T-states late.
bool contended_bank(machine_kind model, int bank) {
    switch (model) {
        case machine_kind::spectrum_48k:
            return bank == low_bank;
        case machine_kind::spectrum_128k:
            return bank % 2 == 1;  // 1, 3, 5 and 7
        case machine_kind::plus3:
            return bank >= 4;  // 4 to 7
        case machine_kind::pentagon:
        case machine_kind::ideal:
            break;
    }
    return false;
}

// A stretch of memory the songs may fill, from `next` up to `end`.
struct song_area {
    unsigned next = 0;
    unsigned end = 0;
    int bank = disk_main_block;
    bool contended = false;
};

// The songs' lines: two columns of this many, from the third row.
constexpr std::size_t lines_per_column = 22;
constexpr unsigned first_song_row = 2;
constexpr unsigned column_width = 32;  // a song's text takes all but the last
constexpr unsigned attribute_cells_per_column = 16;

// The keyboard's half-rows, as port #FEFE, #FDFE ... #7FFE read them, bit 0
// first ('\1' for the shifts and ENTER, which no song takes).
constexpr const char* keyboard_rows[8] = {"\1ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", "\1LKJH", "\1\1MNB"};

struct key_place {
    std::uint8_t row = 0;
    std::uint8_t mask = 0;
};

key_place key_place_of(char key) {
    for (std::uint8_t row = 0; row < 8; ++row) {
        const char* at = std::strchr(keyboard_rows[row], key);
        if (at != nullptr) return key_place{row, static_cast<std::uint8_t>(1u << (at - keyboard_rows[row]))};
    }
    return key_place{};
}

// The longest row among the songs, as a tempo word (0: 65536, the longest).
std::uint16_t longest_row_of(const std::vector<disk_song>& songs) {
    unsigned longest = 0;
    for (const disk_song& song : songs) {
        const unsigned word = song_tempo_word(song.data);
        longest = std::max(longest, word == 0 ? 0x10000u : word);
    }
    return static_cast<std::uint16_t>(longest & 0xFFFF);
}

// The text as the font shows it: a '?' for each character outside 32 to
// 126, a UTF-8 sequence (a file's name) one character.
std::string shown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c <= 126) {
            out += static_cast<char>(c);
            continue;
        }
        out += '?';
        if (c < 0xC0) continue;
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

// The data the menu reads, for songs at `places`, at `address`.
std::vector<std::uint8_t> menu_data_for(const std::vector<disk_song>& songs, const std::vector<disk_song_place>& places,
                                        const std::vector<disk_text>& texts, unsigned address, unsigned play_with,
                                        unsigned menu_stack, unsigned player_stack, bool loop) {
    std::vector<std::uint8_t> data;
    put_word(data, play_with);
    put_word(data, menu_stack);
    put_word(data, player_stack);
    data.push_back(loop ? 1 : 0);
    data.push_back(static_cast<std::uint8_t>(songs.size()));
    const unsigned font = static_cast<unsigned>(address + md_songs + se_size * songs.size());
    put_word(data, font);
    put_word(data, font + static_cast<unsigned>(disk_font_bytes));
    data.push_back(title_attr);
    data.push_back(body_attr);
    data.push_back(playing_attr);
    data.push_back(0);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const key_place key = key_place_of(disk_key(i));
        put_word(data, places[i].address);
        data.push_back(places[i].bank == disk_main_block ? no_bank : static_cast<std::uint8_t>(places[i].bank));
        data.push_back(key.row);
        data.push_back(key.mask);
        put_word(data, attributes + 32 * (first_song_row + static_cast<unsigned>(i % lines_per_column)) +
                           attribute_cells_per_column * static_cast<unsigned>(i / lines_per_column));
        data.push_back(0);
    }
    data.insert(data.end(), disk_font().begin(), disk_font().end());
    for (const disk_text& text : texts) {
        data.push_back(static_cast<std::uint8_t>(text.row));
        data.push_back(static_cast<std::uint8_t>(text.column));
        for (const char c : text.text) data.push_back(static_cast<std::uint8_t>(c));
        data.push_back(0);
    }
    data.push_back(0xFF);
    return data;
}

// "a.xm, b.xm and c.xm"
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The error for songs that do not all fit: the bytes over, and which fit.
run_error fit_error(const std::vector<disk_song>& songs, const std::vector<bool>& placed, std::size_t room,
                    machine_kind model) {
    std::size_t total = 0;
    std::vector<std::string> fit, left;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        total += songs[i].data.size();
        (placed[i] ? fit : left).push_back(songs[i].name);
    }
    const char* machine = model == machine_kind::spectrum_48k ? "48K" : "128K";
    std::string line = total > room ? format_line("Error: The songs are %lu bytes over the %lu the %s leaves them",
                                                  static_cast<unsigned long>(total - room),
                                                  static_cast<unsigned long>(room), machine)
                                    : format_line("Error: The songs do not fit the %s's memory in pieces of that size",
                                                  machine);
    if (fit.empty()) return run_error{line + ": none of them fits\n"};
    return run_error{line + ": " + listed(fit) + (fit.size() == 1 ? " fits, " : " fit, ") + listed(left) +
                     (left.size() == 1 ? " does not\n" : " do not\n")};
}

// Each song in turn where it first fits among `areas`: its place, or
// nothing. The areas are taken uncontended ones first.
std::optional<disk_song_place> place_song(std::size_t size, std::vector<song_area>& areas) {
    for (song_area& area : areas) {
        if (area.next + size > area.end) continue;
        const disk_song_place place{static_cast<std::uint16_t>(area.next), area.bank, area.contended};
        area.next += static_cast<unsigned>(size);
        return place;
    }
    return std::nullopt;
}

// Where the songs may lie, uncontended memory first: the main block's from
// the player's end to its tables, the banks, the main block's from the
// menu's data to the player.
std::vector<song_area> song_areas(const disk_options& options, unsigned songs_start, unsigned player,
                                  unsigned workspace) {
    std::vector<song_area> areas;
    areas.push_back(song_area{player + static_cast<unsigned>(player_size()), workspace, disk_main_block, false});
    if (machine_of(options.machine).z80.banked) {
        for (const int bank : song_banks) {
            areas.push_back(song_area{bank_start, bank_start + bank_bytes, bank, contended_bank(options.machine, bank)});
        }
    }
    areas.push_back(song_area{songs_start, player, disk_main_block, contended_bank(options.machine, low_bank)});
    std::stable_sort(areas.begin(), areas.end(),
                     [](const song_area& a, const song_area& b) { return !a.contended && b.contended; });
    return areas;
}

// The main block's bytes: the menu and its data, the songs below the
// player, the player, the songs after it.
std::vector<std::uint8_t> main_block(const disk_program& disk, const std::vector<disk_song>& songs,
                                     const std::vector<std::uint8_t>& data, unsigned player, std::uint16_t longest_row,
                                     const assembled_menu& menu) {
    std::vector<std::uint8_t> bytes(menu.bytes, menu.bytes + menu.size);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const std::vector<std::uint8_t> code =
        player_code_at(player_placement{static_cast<std::uint16_t>(player), disk.main.workspace, longest_row});
    std::size_t end = player + code.size() - menu.origin;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (disk.places[i].bank == disk_main_block) end = std::max(end, disk.places[i].address + songs[i].data.size() - menu.origin);
    }
    bytes.resize(end, 0);
    std::copy(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(player - menu.origin));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (disk.places[i].bank != disk_main_block) continue;
        const std::vector<std::uint8_t> song = place_song_data(songs[i].data, disk.places[i].address);
        std::copy(song.begin(), song.end(), bytes.begin() + static_cast<std::ptrdiff_t>(disk.places[i].address - menu.origin));
    }
    return bytes;
}

// The banks' bytes from #C000, each song at its place, in the order of song_banks.
std::vector<std::pair<int, std::vector<std::uint8_t>>> bank_blocks(const disk_program& disk,
                                                                   const std::vector<disk_song>& songs) {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> banks;
    for (const int bank : song_banks) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            if (disk.places[i].bank != bank) continue;
            const std::vector<std::uint8_t> song = place_song_data(songs[i].data, disk.places[i].address);
            const std::size_t at = disk.places[i].address - bank_start;
            if (bytes.size() < at + song.size()) bytes.resize(at + song.size(), 0);
            std::copy(song.begin(), song.end(), bytes.begin() + static_cast<long>(at));
        }
        if (!bytes.empty()) banks.emplace_back(bank, std::move(bytes));
    }
    return banks;
}

// The disk's parts as the placement rule sees them, each bank's songs in a
// list of their own: true when every list fits.
bool follows_placement_rule(const disk_program& disk, const std::vector<disk_song>& songs, unsigned data_end,
                            unsigned player, unsigned tables) {
    std::vector<memory_part> main = {
        memory_part{disk.main.address, data_end - disk.main.address, false, false},
        memory_part{player, static_cast<unsigned long>(player_size()), true, false},
        memory_part{disk.main.workspace, tables, true, true},
        memory_part{disk.main.workspace + tables, 2 * stack_bytes, true, false},
    };
    std::vector<std::vector<memory_part>> banks(8);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const memory_part song = song_part(disk.places[i].address, songs[i].data.size());
        (disk.places[i].bank == disk_main_block ? main : banks[static_cast<std::size_t>(disk.places[i].bank)]).push_back(song);
    }
    bool fits = placement_fits(main);
    for (const std::vector<memory_part>& bank : banks) fits = fits && placement_fits(bank);
    return fits;
}

}  // namespace

std::uint16_t disk_start() {
    return menu_as_assembled().origin;
}

std::vector<std::uint8_t> disk_menu_bytes(bool joystick) {
    const assembled_menu& menu = menu_as_assembled(joystick);
    return std::vector<std::uint8_t>(menu.bytes, menu.bytes + menu.size);
}

char disk_key(std::size_t index) {
    return index < 9 ? static_cast<char>('1' + index) : static_cast<char>('A' + (index - 9));
}

std::vector<disk_text> disk_texts(const std::vector<disk_song>& songs, const std::string& title) {
    std::vector<disk_text> texts;
    const std::string top = shown(title).substr(0, disk_screen_columns);
    texts.push_back(disk_text{0, static_cast<unsigned>((disk_screen_columns - top.size()) / 2), top});
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string length = shown(songs[i].length);
        // The key, a space, the title, at least a space, and the length ending a column before the next.
        const std::size_t width = column_width - 1;
        const std::size_t name_room = width > length.size() + 3 ? width - length.size() - 3 : 0;
        std::string line = std::string(1, disk_key(i)) + " " + shown(songs[i].title).substr(0, name_room);
        line.resize(width - std::min(width, length.size()), ' ');
        line += length.substr(0, width);
        texts.push_back(disk_text{first_song_row + static_cast<unsigned>(i % lines_per_column),
                                  column_width * static_cast<unsigned>(i / lines_per_column), line});
    }
    return texts;
}

disk_build build_disk(const std::vector<disk_song>& songs, const disk_options& options) {
    disk_build built;
    if (songs.empty() || songs.size() > disk_most_songs) {
        built.error = run_error{format_line("Error: A disk holds 1 to %u songs\n", static_cast<unsigned>(disk_most_songs))};
        return built;
    }
    const assembled_menu& menu = menu_as_assembled(options.joystick);
    const std::uint16_t longest_row = longest_row_of(songs);
    const unsigned top = options.machine == machine_kind::spectrum_48k ? memory_top_48k : memory_top_128k;
    const unsigned tables = static_cast<unsigned>(player_workspace_size(longest_row));
    const unsigned workspace = (top - tables - 2 * stack_bytes) & 0xFF00u;
    const std::vector<disk_text> texts = disk_texts(songs, options.title);
    std::size_t texts_bytes = 1;
    for (const disk_text& text : texts) texts_bytes += text.text.size() + 3;
    const unsigned songs_start =
        static_cast<unsigned>(menu.data + md_songs + se_size * songs.size() + disk_font_bytes + texts_bytes);
    // The player at the start of uncontended memory, its songs after it.
    const unsigned player = std::max(songs_start, static_cast<unsigned>(uncontended_start));

    std::vector<song_area> areas = song_areas(options, songs_start, player, workspace);
    std::vector<disk_song_place> places(songs.size());
    std::vector<bool> placed(songs.size(), false);
    std::size_t room = 0;
    for (const song_area& area : areas) room += area.end - area.next;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::optional<disk_song_place> place = place_song(songs[i].data.size(), areas);
        if (place) places[i] = *place;
        placed[i] = place.has_value();
    }
    if (std::find(placed.begin(), placed.end(), false) != placed.end()) {
        built.error = fit_error(songs, placed, room, options.machine);
        return built;
    }

    disk_program disk;
    disk.title = options.title;
    disk.texts = texts;
    disk.places = places;
    disk.menu_stack = static_cast<std::uint16_t>(workspace + tables + stack_bytes);
    disk.player_stack = static_cast<std::uint16_t>(workspace + tables + 2 * stack_bytes);
    disk.menu_wait = menu.wait;
    disk.room_below_player = player - songs_start;
    disk.room_after_player = workspace - (player + static_cast<unsigned>(player_size()));
    disk.pager = menu.pager;
    disk.pager_bank = menu.bank;
    disk.main.address = menu.origin;
    disk.main.start = menu.start;
    disk.main.stop = menu.wait;
    disk.main.workspace = static_cast<std::uint16_t>(workspace);
    disk.main.song = static_cast<std::uint16_t>(places[0].address);
    disk.main.kempston = options.joystick;
    const unsigned play_with =
        player + player_entry_offset(options.joystick ? player_entry::play_with_stops : player_entry::play_with);
    const std::vector<std::uint8_t> data = menu_data_for(songs, places, texts, menu.data, play_with, disk.menu_stack,
                                                         disk.player_stack, options.loop);
    disk.main.bytes = main_block(disk, songs, data, player, longest_row, menu);
    unsigned low_end = songs_start;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (places[i].bank == disk_main_block && places[i].address < player) {
            low_end = std::max(low_end, places[i].address + static_cast<unsigned>(songs[i].data.size()));
        }
    }
    const bool gap = player - low_end > tape_block_cost_bytes;
    disk.gap_from = static_cast<std::uint16_t>(gap ? low_end : player);
    disk.gap_to = static_cast<std::uint16_t>(player);
    disk.banks = bank_blocks(disk, songs);
    if (!follows_placement_rule(disk, songs, songs_start, player, tables)) {
        built.error = run_error{"Error: The disk's parts overlap or lie where the player cannot run\n"};
        return built;
    }
    built.program = std::move(disk);
    return built;
}

std::string disk_places_text(const disk_program& disk) {
    const auto where = [&disk](const disk_song_place& place) {
        if (place.bank != disk_main_block) return "in RAM bank " + std::to_string(place.bank);
        return std::string(place.address >= disk.gap_to ? "above the player" : "below it");
    };
    std::string text;
    for (std::size_t first = 0; first < disk.places.size();) {
        std::size_t last = first;
        while (last + 1 < disk.places.size() && where(disk.places[last + 1]) == where(disk.places[first])) ++last;
        if (!text.empty()) text += ", ";
        text += disk_key(first);
        if (last != first) text += std::string(last == first + 1 ? " and " : " to ") + disk_key(last);
        text += " " + where(disk.places[first]);
        first = last + 1;
    }
    return text;
}
