// The music disk on an emulated Spectrum, used as a listener uses it: the
// menu's screen read back through the font, each song's key pressed and its
// writes held to the song's own tape, SPACE, a key held past a song's end,
// songs over and over, and a 128K's song in another bank.
#include "engine/disk.h"
#include "engine/song_data.h"
#include "builder/module_builder.h"
#include "tests/basic_session.h"
#include "tests/disk_screen.h"
#include "machine_files/machine_file_reader.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace xm_builder;
using player_harness::port_write;
using player_harness::session_request;
using player_harness::session_result;
using player_harness::typed_key;

namespace {

constexpr std::uint64_t frame = 69888;  // the harness's interrupts come every 48K frame

// A short song of its own notes: `rows` rows, a note on each channel at the start and one later.
std::vector<std::uint8_t> song_of(int semitone, std::uint16_t rows = 16, std::uint16_t tempo = 3) {
    // Rows 0, 2 and 5 are set whatever `rows` is, so a caller must ask for at least six; the note
    // at row 9 is left out of shorter patterns, such as the 8-row songs below.
    module_spec song;
    song.channels = 2;
    song.tempo = tempo;
    song.orders = {0};
    song.patterns = {empty_pattern(rows, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, semitone)));
    // The remainder keeps the second channel in octave 3: semitone 8 gives (8 + 4) % 12 = 0, the
    // bottom of the same octave and not the next one.
    set_cell(song.patterns[0], 2, 1, note_cell(xm_note(3, (semitone + 4) % 12)));
    set_cell(song.patterns[0], 5, 0, hit_cell());
    if (rows > 9) set_cell(song.patterns[0], 9, 0, note_cell(xm_note(5, (semitone + 7) % 12)));
    return player_songs::convert(build_module(song)).data;
}

// The length is plain text for the menu and is not measured from the data, so a test can give a
// song that is never played "9:99.9".
disk_song disk_song_of(std::vector<std::uint8_t> data, const std::string& title, const std::string& length) {
    disk_song song;
    song.data = std::move(data);
    song.title = title;
    song.name = title + ".xm";
    song.length = length;
    return song;
}

// The keys of the songs as the Spectrum's keyboard has them: 1 to 9 on the
// half-rows read with A11 (1-5) and A12 (6-9, from the right), A to Z on theirs.
typed_key key_for(char key, std::uint64_t from, std::uint64_t until) {
    // Each string is a half-row and a character's index is its bit: 'M' is row 7, bit 2, and '9'
    // is row 4, bit 1. A '#' holds the place of a key that is neither a letter nor a digit.
    const char* rows[8] = {"#ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", "#LKJH", "##MNB"};
    for (int row = 0; row < 8; ++row) {
        for (int bit = 0; bit < 5; ++bit) {
            if (rows[row][bit] == key) return typed_key{from, until, row, bit};
        }
    }
    // A googletest ASSERT needs a function returning void, so an unknown key is recorded as a
    // failure here and the test runs on with a default key.
    ADD_FAILURE() << "no key " << key;
    return typed_key{};
}
typed_key space_key(std::uint64_t from, std::uint64_t until) {
    // SPACE sits at the first '#' of the last half-row in key_for's table, where a search by
    // character cannot find it, hence a function of its own.
    return typed_key{from, until, 7, 0};
}

// The machine a snapshot read back sets up.
session_request session_of(const std::optional<machine_files::snapshot_state>& state) {
    // The failed expectation does not leave the function, so the check below is still needed
    // before the state is read; the caller then gets a default request.
    EXPECT_TRUE(state);
    session_request request;
    if (!state) return request;
    request.memory = state->memory;
    request.start = static_cast<std::uint16_t>(state->pc);
    request.stack = static_cast<std::uint16_t>(state->sp);
    return request;
}

// A disk's 48K .sna.
session_request session_of_sna(const std::vector<std::uint8_t>& sna) {
    return session_of(machine_files::read_sna(sna));
}

// A disk's .z80, with every bank its pages carry.
session_request session_of_z80(const std::vector<std::uint8_t>& z80) {
    constexpr std::size_t page_bytes = 0x4000;
    session_request request = session_of(machine_files::read_z80(z80));
    // All eight banks exist and are zero before the pages are copied, so a bank that the file does
    // not carry still has defined contents.
    request.banks.assign(8, std::vector<std::uint8_t>(page_bytes, 0));
    // Bytes 30 and 31 hold the length of the additional header, low byte first, and the pages
    // follow it: a length of 23 puts the first page at 32 + 23 = 55.
    const std::size_t extra = z80[30] | static_cast<std::size_t>(z80[31]) << 8;
    // Each page is two length bytes, a page number and its data. The length bytes are not read:
    // the step takes every page as 0x4000 bytes stored uncompressed, and the condition stops
    // before a page that would run past the file's end.
    for (std::size_t at = 32 + extra; at + 3 + page_bytes <= z80.size(); at += 3 + page_bytes) {
        const unsigned page = z80[at + 2];
        // Page 3 is bank 0 and page 10 is bank 7; other page numbers are not RAM banks of a 128K
        // and are passed over.
        if (page >= 3 && page < 11) {
            std::copy(z80.begin() + static_cast<long>(at + 3), z80.begin() + static_cast<long>(at + 3 + page_bytes),
                      request.banks[page - 3].begin());
        }
    }
    return request;
}

// Writes, and when the interrupts were taken.
struct heard {
    // Both lists are T-states of the same run, so a write's distance from the interrupt before it
    // can be worked out; a run's times mean nothing against another's until they are shifted.
    std::vector<port_write> writes;
    std::vector<std::uint64_t> interrupts;
};

// The song's writes as its own machine file plays it (called as `call`
// says): the code block run from its start until its call returns.
heard own_writes(const std::vector<std::uint8_t>& data, bool loop, std::uint64_t run_for = 4'000'000'000ull,
                 player_call call = player_call::play) {
    // This is the reference the disk is held to: the same data and call, built as a single song's
    // program, without the menu.
    program_options options;
    options.loop = loop;
    options.call = call;
    const std::optional<machine_program> program = build_machine_program(data, options);
    EXPECT_TRUE(program);
    if (!program) return {};
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(program->bytes.begin(), program->bytes.end(), memory.begin() + program->address);
    // The return address 0x7000, low byte first, lies where the stack pointer starts, so the
    // player's final return lands on the address the run is told to stop at. A looping song does
    // not return, and `run_for` bounds it instead.
    memory[0x7F00] = 0x00;
    memory[0x7F01] = 0x70;
    player_harness::machine_run run = player_harness::run_machine(memory, program->start, 0x7F00, 0x7000, run_for);
    return heard{std::move(run.writes), std::move(run.interrupts_taken)};
}

// Copies the lists, as the tests go on to read the run's writes, memory and pages after this.
heard heard_in(const session_result& run) {
    return heard{run.writes, run.interrupts_taken};
}

// The writes from T-state `from` on.
std::vector<port_write> writes_from(const std::vector<port_write>& writes, std::uint64_t from) {
    std::vector<port_write> after;
    for (const port_write& write : writes) {
        // A write at exactly `from` is kept, so a cut at `from` here and a `< until` test in the
        // caller split a run with no write lost or counted twice.
        if (write.t_state >= from) after.push_back(write);
    }
    return after;
}

// The last interrupt taken before T-state `t`.
std::uint64_t interrupt_before(const std::vector<std::uint64_t>& interrupts, std::uint64_t t) {
    // Relies on the interrupts being in order of time, as the last match wins. With none before
    // `t` the result is 0, and the distance is counted from the start of the run.
    std::uint64_t last = 0;
    for (const std::uint64_t at : interrupts) {
        if (at < t) last = at;
    }
    return last;
}

// Fails unless the first `count` writes of `played` from T-state `from` are
// `own`'s, level for level, shifted by the same time, and start as long
// after an interrupt as `own`'s do (0: all of `own`). Returns the writes
// from `from`.
std::vector<port_write> expect_same_writes(const heard& played, std::uint64_t from, const heard& own,
                                           std::size_t count = 0) {
    // Takes everything from `from` to the end of the run, not just `count` writes, so that callers
    // can check how many writes came after the song.
    const std::vector<port_write> after = writes_from(played.writes, from);
    if (count == 0) count = own.writes.size();
    EXPECT_GE(after.size(), count);
    EXPECT_GE(own.writes.size(), count);
    // The expectations above do not stop the function, so this keeps the indexing below in range.
    // A count still 0 here means `own` is empty, and there is no first write to line up.
    if (after.size() < count || own.writes.size() < count || count == 0) return after;
    // Unsigned, and right even when the played song starts earlier than `own`: with 100 against
    // 300 the shift wraps round, and adding it to 300 wraps back to 100.
    const std::uint64_t shift = after[0].t_state - own.writes[0].t_state;
    // The shift alone would accept a song begun at another point of the frame, so the distance
    // from the interrupt is compared on its own.
    EXPECT_EQ(after[0].t_state - interrupt_before(played.interrupts, after[0].t_state),
              own.writes[0].t_state - interrupt_before(own.interrupts, own.writes[0].t_state))
        << "the song starts as long after the interrupt as on its own tape";
    // Mismatches are counted and reported once, since one early slip in timing would otherwise
    // print a failure for each of the writes after it.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (after[i].value != own.writes[i].value || after[i].t_state != own.writes[i].t_state + shift) ++differ;
    }
    EXPECT_EQ(differ, 0u) << "of " << count << " writes";
    return after;
}

std::vector<std::string> screen_text(const std::vector<std::uint8_t>& memory) {
    // The bitmap starts at 0x4000, so `memory` must be the whole address space and not a block of
    // it.
    return disk_screen_text(memory.data() + 0x4000);
}

std::uint8_t attribute_at(const std::vector<std::uint8_t>& memory, unsigned row, unsigned cell) {
    // An attribute covers eight pixels, which is two of the menu's characters, so `cell` runs from
    // 0 to 31 where text columns run to 63. Row 2, cell 16 is 0x5800 + 64 + 16 = 0x5850.
    return memory[0x5800 + 32 * row + cell];
}

// Only trailing spaces go; leading ones stay, so a line drawn a column too far to the right still
// fails its comparison.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Fails unless, from the key at `first` to the one at `next`, the run played
// `own`'s writes up to a row start after the stop at `stopped` (a row is
// three frames in these songs), then the menu's border, drawn again.
void expect_stopped_and_back(const session_result& run, std::uint64_t first, std::uint64_t stopped,
                             std::uint64_t next, const heard& own) {
    std::vector<port_write> between;
    for (const port_write& write : writes_from(run.writes, first)) {
        if (write.t_state < next) between.push_back(write);
    }
    // Two writes are the least that make sense: one of the song's and the border. It also keeps
    // the count below from being 0, which expect_same_writes would take as the whole of `own`. The
    // assertion leaves this helper only, and the calling test goes on.
    ASSERT_GE(between.size(), 2u);
    EXPECT_LT(between.size(), own.writes.size()) << "the song stopped early";
    // The last write is the menu's border and not the song's, so it is left out of the comparison.
    expect_same_writes(heard_in(run), first, own, between.size() - 1);
    // The second last write is the song's final one; if it came before the stop, the song would
    // have ended for some other reason.
    EXPECT_GT(between[between.size() - 2].t_state, stopped) << "it played up to the stop";
    EXPECT_EQ(between.back().value, 0) << "the menu's border, drawn again";
    // Three frames for the row being played and one more for the menu to come back.
    EXPECT_LT(between.back().t_state, stopped + 4 * frame) << "within a row of the stop";
}

disk_program built(const std::vector<disk_song>& songs, const disk_options& options) {
    const disk_build build = build_disk(songs, options);
    EXPECT_FALSE(build.error) << (build.error ? build.error->message : "");
    // A failed build is reported above, and the test goes on with an empty program instead of
    // reading an absent one.
    return build.program ? *build.program : disk_program{};
}

}  // namespace

TEST(disk_font, every_glyph_is_its_own_and_the_space_is_blank) {
    // disk_screen_text tells characters apart by these eight bytes and keeps the last match, so
    // two equal glyphs would make the other tests read the wrong character.
    std::set<std::vector<std::uint8_t>> seen;
    for (std::size_t glyph = 0; glyph < disk_font_glyphs; ++glyph) {
        const auto from = disk_font().begin() + static_cast<long>(glyph * 8);
        const std::vector<std::uint8_t> rows(from, from + 8);
        EXPECT_TRUE(seen.insert(rows).second) << "'" << static_cast<char>(32 + glyph) << "' looks like another";
        EXPECT_EQ(rows[0], 0) << "the line's gap";
        // A glyph may use bits 7 to 5 only. Bit 4 parts it from the character on its right, and
        // the low four bits belong to that character, which shares the byte.
        for (const std::uint8_t row : rows) EXPECT_EQ(row & 0x1F, 0) << "three pixels and the gap, in the high bits";
        const bool blank = std::all_of(rows.begin(), rows.end(), [](std::uint8_t r) { return r == 0; });
        // Glyph 0 is code 32, the space. Another blank glyph would be a character missing from the
        // font.
        EXPECT_EQ(blank, glyph == 0);
    }
}

TEST(disk_menu, the_screen_names_the_disk_and_each_song_with_its_key_title_and_length) {
    // 24 songs: the first column's 22 and two in the second.
    std::vector<disk_song> songs;
    for (int i = 0; i < 24; ++i) {
        // The fourth title ends in a two-byte UTF-8 character, which the menu is expected to show
        // as a single '?', one for the character and not one for each byte.
        songs.push_back(disk_song_of(song_of(i % 12), "Song number " + std::to_string(i + 1) + (i == 3 ? "\xc3\xa9" : ""),
                                     "0:0" + std::to_string(i % 10) + ".5"));
    }
    songs[1].title = "A title far too long for its column of the menu";
    disk_options options;
    options.title = "The Album {of ~tunes}";
    const disk_program disk = built(songs, options);
    session_request request = session_of_sna(disk_snapshot_file(disk));
    // No key is pressed, so the run ends with the menu drawn and waiting.
    request.run_for = 30 * frame;
    const session_result run = player_harness::run_session(request);
    const std::vector<std::string> screen = screen_text(run.memory);
    const std::string title = "The Album {of ~tunes}";
    // The title is 21 characters, so it gets (64 - 21) / 2 = 21 spaces before it and the remaining
    // 22 after it; the odd space falls on the right.
    EXPECT_EQ(screen[0], std::string((64 - title.size()) / 2, ' ') + title +
                             std::string(64 - (64 - title.size()) / 2 - title.size(), ' '));
    EXPECT_EQ(trimmed(screen[1]), "");
    EXPECT_EQ(trimmed(screen[2].substr(0, 32)), "1 Song number 1          0:00.5");
    // A line is the key, a space, 22 characters of title, a space and the length, 31 in all. The
    // title is cut at 22 so that the length stays in its column.
    EXPECT_EQ(trimmed(screen[3].substr(0, 32)), "2 A title far too long f 0:01.5");
    EXPECT_EQ(trimmed(screen[5].substr(0, 32)), "4 Song number 4?         0:03.5");
    // The digits serve the first nine songs, so the tenth, index 9, gets 'A'; the 22nd, index 21,
    // gets 'M' on the last row, and the next one starts the second column with 'N'.
    EXPECT_EQ(trimmed(screen[2 + 9].substr(0, 32)), "A Song number 10         0:09.5");
    EXPECT_EQ(trimmed(screen[23].substr(0, 32)), "M Song number 22         0:01.5");
    EXPECT_EQ(trimmed(screen[2].substr(32)), "N Song number 23         0:02.5");
    EXPECT_EQ(trimmed(screen[3].substr(32)), "O Song number 24         0:03.5");
    EXPECT_EQ(trimmed(screen[4].substr(32)), "");
    // A '\1' would be a cell that matches no glyph, such as one with stray pixels or a character
    // drawn out of line.
    for (const std::string& line : screen) EXPECT_EQ(line.find('\1'), std::string::npos) << line;
    // The top line's colours, the others', and the border black.
    EXPECT_EQ(attribute_at(run.memory, 0, 0), attribute_at(run.memory, 0, 31));
    EXPECT_NE(attribute_at(run.memory, 0, 0), attribute_at(run.memory, 2, 0));
    EXPECT_EQ(attribute_at(run.memory, 2, 0), attribute_at(run.memory, 23, 31));
    ASSERT_FALSE(run.writes.empty());
    // The border's colour is in the low three bits of the port's value; the others do not concern
    // it.
    EXPECT_EQ(run.writes.front().value & 7, 0);
}

TEST(disk_menu, each_songs_key_plays_it_write_for_write_as_its_own_tape_then_the_menu_is_back) {
    std::vector<disk_song> songs;
    // Songs of different rows: the tables are sized to the longest.
    const std::uint16_t tempos[] = {3, 5, 2, 4, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 10; ++i) {
        songs.push_back(disk_song_of(song_of(i, 16, tempos[i]), "Tune " + std::to_string(i), "0:01.0"));
    }
    const disk_program disk = built(songs, disk_options{"Ten", false, machine_kind::spectrum_48k});
    const session_request start = session_of_sna(disk_snapshot_file(disk));
    // These indices take in a slower and a faster song than the first, with tempos 5 and 2, and
    // the first song on a letter key, 'A' for index 9.
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{9}}) {
        SCOPED_TRACE(i);
        const heard own = own_writes(songs[i].data, false);
        ASSERT_FALSE(own.writes.empty());
        // The odd 1234 T-states put the press inside a frame, so the song's start has to be lined
        // up with an interrupt by the player and not by the test.
        const std::uint64_t pressed = 20 * frame + 1234;
        session_request request = start;
        request.keys = {key_for(disk_key(i), pressed, pressed + 3 * frame)};
        const std::uint64_t song_time = own.writes.back().t_state - own.writes.front().t_state;
        // The 40 frames beyond the song leave time for it to start and for the menu to come back;
        // a song played a second time would add writes and fail the size below.
        request.run_for = pressed + song_time + 40 * frame;
        const session_result run = player_harness::run_session(request);
        const std::vector<port_write> played = expect_same_writes(heard_in(run), pressed, own);
        // After the song's end the menu draws itself again (a black border),
        // the song's line no longer marked, and waits.
        ASSERT_EQ(played.size(), own.writes.size() + 1);
        EXPECT_EQ(played.back().value, 0);
        EXPECT_EQ(screen_text(run.memory)[2 + i].substr(0, 6), std::string(1, disk_key(i)) + " Tune");
        // Row 23 has no song on a menu of ten, so it shows the colours of an unmarked line.
        EXPECT_EQ(attribute_at(run.memory, 2 + static_cast<unsigned>(i), 0), attribute_at(run.memory, 23, 0));
    }
}

TEST(disk_menu, space_stops_the_song_at_once_and_another_key_plays_the_next) {
    std::vector<disk_song> songs = {disk_song_of(song_of(0, 64), "Long", "0:05.0"),
                                    disk_song_of(song_of(5), "Short", "0:01.0")};
    const disk_program disk = built(songs, disk_options{"Two", false, machine_kind::spectrum_48k});
    session_request request = session_of_sna(disk_snapshot_file(disk));
    const heard own_long = own_writes(songs[0].data, false);
    const heard own_short = own_writes(songs[1].data, false);
    const std::uint64_t first = 20 * frame;
    // 64 rows of three frames are 192 frames, so a stop after 40 falls well before the song's own
    // end.
    const std::uint64_t space = first + 40 * frame;  // well inside the long song
    const std::uint64_t second = space + 30 * frame;
    request.keys = {key_for('1', first, first + 2 * frame), space_key(space, space + 3 * frame),
                    key_for('2', second, second + 2 * frame)};
    const std::uint64_t short_time = own_short.writes.back().t_state - own_short.writes.front().t_state;
    request.run_for = second + short_time + 40 * frame;
    // While the long song plays, its line (half the screen's width) is marked.
    session_request during = request;
    // Ends a frame before SPACE is pressed, so the memory left by this run shows the menu as it
    // stands while the song plays.
    during.run_for = space - frame;
    const session_result marked = player_harness::run_session(during);
    EXPECT_NE(attribute_at(marked.memory, 2, 0), attribute_at(marked.memory, 3, 0));
    // The mark covers cells 0 to 15, the 32 characters of the first column. Cell 16 belongs to the
    // second column and must keep the ordinary colours, or a song beside it would look marked too.
    EXPECT_EQ(attribute_at(marked.memory, 2, 0), attribute_at(marked.memory, 2, 15));
    EXPECT_EQ(attribute_at(marked.memory, 2, 16), attribute_at(marked.memory, 3, 0));

    const session_result run = player_harness::run_session(request);
    expect_stopped_and_back(run, first, space, second, own_long);
    const std::vector<port_write> second_song = expect_same_writes(heard_in(run), second, own_short);
    // This song is left to end by itself, and the menu's border is again the one write after it.
    EXPECT_EQ(second_song.size(), own_short.writes.size() + 1);
}

TEST(disk_menu, keys_held_past_a_songs_end_play_nothing_more) {
    std::vector<disk_song> songs = {disk_song_of(song_of(2, 8), "Held", "0:00.5"),
                                    disk_song_of(song_of(6, 8), "Pressed in the song", "0:00.5")};
    const disk_program disk = built(songs, disk_options{"Held", false, machine_kind::spectrum_48k});
    session_request request = session_of_sna(disk_snapshot_file(disk));
    const heard own = own_writes(songs[0].data, false);
    const std::uint64_t song_time = own.writes.back().t_state - own.writes.front().t_state;
    const std::uint64_t pressed = 20 * frame;
    const std::uint64_t released = pressed + song_time + 20 * frame;
    // Ten frames with no key down, so that this is a new press of the same key and not the old one
    // still held.
    const std::uint64_t again = released + 10 * frame;
    // 1 held from its press past its song's end; 2 pressed during the song and held past its end too.
    request.keys = {key_for('1', pressed, released), key_for('2', pressed + song_time / 2, released),
                    key_for('1', again, again + 2 * frame)};
    request.run_for = again + song_time + 20 * frame;
    const session_result run = player_harness::run_session(request);
    std::vector<port_write> between;
    for (const port_write& write : writes_from(run.writes, pressed)) {
        if (write.t_state < again) between.push_back(write);
    }
    // A second play set off by the held 1, or by the 2 pressed during the song, would show here as
    // extra writes.
    EXPECT_EQ(between.size(), own.writes.size() + 1) << "one play, then the menu's border; the held keys play nothing more";
    // Shows that the menu has not stopped listening: once the keys are let go, the same key plays
    // the song again.
    expect_same_writes(heard_in(run), again, own);
}

TEST(disk_menu, looping_plays_each_song_over_and_over_until_space_or_the_joystick_where_asked) {
    std::vector<disk_song> songs = {disk_song_of(song_of(4, 8), "Round", "0:00.5"),
                                    disk_song_of(song_of(7, 8), "Again", "0:00.5")};
    for (const bool joystick : {false, true}) {
        SCOPED_TRACE(joystick ? "fire, with --joystick" : "SPACE");
        disk_options options{"Loops", true, machine_kind::spectrum_48k};
        options.joystick = joystick;
        const player_call call = joystick ? player_call::joystick : player_call::play;
        const disk_program disk = built(songs, options);
        session_request request = session_of_sna(disk_snapshot_file(disk));
        // Played once, only to measure it; the comparison below is with a looping run.
        const heard once = own_writes(songs[1].data, false, 4'000'000'000ull, call);
        const std::uint64_t one_play = once.writes.back().t_state - once.writes.front().t_state;
        const std::uint64_t pressed = 20 * frame;
        // `one_play` runs from the first write to the last and leaves out any silence between
        // plays, so ten frames are added to make sure that the fourth play has begun.
        const std::uint64_t stop = pressed + 3 * one_play + 10 * frame;
        request.keys = {key_for('2', pressed, pressed + 2 * frame)};
        if (joystick) {
            request.joystick = player_harness::held_joystick{stop, stop + 2 * frame, 0x10};
        } else {
            request.keys.push_back(space_key(stop, stop + 2 * frame));
        }
        request.run_for = stop + 20 * frame;
        const session_result run = player_harness::run_session(request);
        std::size_t before_stop = 0;
        for (const port_write& write : writes_from(run.writes, pressed)) before_stop += write.t_state < stop ? 1 : 0;
        ASSERT_GT(before_stop, 3 * once.writes.size()) << "three plays and more before the stop";
        // The song's own program loops without end and is cut off after `stop` T-states. It starts
        // playing near 0 while the disk waits for the key at `pressed`, so it has writes enough to
        // cover `before_stop`.
        const heard own = own_writes(songs[1].data, true, stop, call);
        expect_same_writes(heard_in(run), pressed, own, before_stop);
        const std::vector<port_write> after = writes_from(run.writes, stop);
        ASSERT_FALSE(after.empty());
        // The last write of the whole run, 20 frames after the stop, is the border's; another
        // round of the loop would put later writes behind it.
        EXPECT_LT(after.back().t_state, stop + 4 * frame) << "stopped within a row, and the menu waits";
        EXPECT_EQ(after.back().value, 0);
    }
}

TEST(disk_menu, a_128k_disk_plays_songs_from_other_banks_as_their_own_tapes_do) {
    // Two songs too long to play here fill the main block after the player
    // and most of bank 0; the played ones lie in banks 0 and 4, the next
    // uncontended one.
    const std::vector<std::uint8_t> in_bank_0 = song_of(3), in_bank_4 = song_of(8, 24);
    // The played songs must differ in size this way round: the gap left in bank 0 is made to fit
    // the first and has to be too small for the second.
    ASSERT_GT(in_bank_4.size(), in_bank_0.size());
    const disk_options options{"Banks", false, machine_kind::spectrum_128k};
    std::vector<disk_song> songs = {disk_song_of(song_of(0), "Filler", "9:99.9"),
                                    disk_song_of(song_of(1), "Bank filler", "9:99.9"),
                                    disk_song_of(in_bank_0, "In bank 0", "0:01.0"),
                                    disk_song_of(in_bank_4, "In bank 4", "0:01.5")};
    // The same titles, entries and lines, so the same room: all of it for
    // the filler but a few bytes, all of bank 0 but the next song's.
    const std::size_t room = built(songs, options).room_after_player;
    ASSERT_GT(in_bank_0.size(), 8u);
    // Leaves eight bytes after the player. Both played songs are longer than that, so neither can
    // slip into the main block.
    songs[0].data.resize(room - 8, 0);
    // Leaves the first played song's size and two bytes more: with a song of 100 bytes the filler
    // is 16282 long and 102 stay free. After that song two bytes are left.
    songs[1].data.resize(0x4000 - in_bank_0.size() - 2, 0);
    const disk_program disk = built(songs, options);
    ASSERT_EQ(disk.places.size(), 4u);
    EXPECT_EQ(disk.places[0].bank, disk_main_block);
    EXPECT_EQ(disk.places[1].bank, 0);
    EXPECT_EQ(disk.places[2].bank, 0);
    EXPECT_EQ(disk.places[3].bank, 4) << "bank 0 has no room left for it, and 1 and 3 are contended";
    // Banks are paged in at 0xC000, so a stack or table above it would vanish when a song's bank
    // is paged in.
    EXPECT_LE(disk.player_stack, 0xC000) << "the player and its tables below the banks";
    EXPECT_EQ(disk_snapshot_file(disk).size(), 0u) << "no .sna holds banks";
    const session_request start = session_of_z80(disk_z80_snapshot_file(disk, machine_kind::spectrum_128k));
    for (const std::size_t i : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(i);
        const heard own = own_writes(songs[i].data, false);
        session_request request = start;
        const std::uint64_t pressed = 20 * frame;
        request.keys = {key_for(disk_key(i), pressed, pressed + 2 * frame)};
        request.run_for = pressed + (own.writes.back().t_state - own.writes.front().t_state) + 30 * frame;
        const session_result run = player_harness::run_session(request);
        // One paging in the whole run: the song's bank comes in when its key is pressed, and the
        // menu comes back without another write.
        ASSERT_EQ(run.pages.size(), 1u);
        EXPECT_EQ(run.pages[0] & 7, disk.places[i].bank);
        // The low three bits choose the bank. Of the rest only bit 4, the ROM, is set: the screen
        // stays the normal one and the paging is not locked.
        EXPECT_EQ(run.pages[0] & 0xF8, 0x10) << "the ROM and the screen as the snapshot's BANK_M has them";
        const std::vector<port_write> played = expect_same_writes(heard_in(run), pressed, own);
        EXPECT_EQ(played.size(), own.writes.size() + 1);
    }
}

TEST(disk_layout, songs_take_uncontended_memory_first_then_the_contended_and_the_player_lies_at_0x8000) {
    // Songs of a whole bank each, then a small one: the banks in the order
    // each machine leaves uncontended, the small song after the player.
    struct machine_case {
        machine_kind model;
        std::vector<int> banks;
        std::vector<bool> contended;
    };
    // On the 128K the odd banks are contended, on the +3 banks 4 to 7, and on the Pentagon none.
    // Banks 2 and 5 are in no list, as they already lie at 0x8000 and 0x4000.
    const machine_case cases[] = {
        {machine_kind::spectrum_128k, {0, 4, 6, 1, 3}, {false, false, false, true, true}},
        {machine_kind::plus3, {0, 1, 3, 4, 6}, {false, false, false, true, true}},
        {machine_kind::pentagon, {0, 1, 3, 4, 6}, {false, false, false, false, false}},
    };
    for (const machine_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        std::vector<disk_song> songs;
        for (int i = 0; i < 5; ++i) songs.push_back(disk_song_of(std::vector<std::uint8_t>(song_of(i)), "Bank", "1:00.0"));
        // A song of exactly 0x4000 bytes fills a bank, so each one must take a bank of its own and
        // the order of the choices can be read from `places`.
        for (disk_song& song : songs) song.data.resize(0x4000, 0);
        songs.push_back(disk_song_of(song_of(7), "Small", "0:01.0"));
        const disk_program disk = built(songs, disk_options{"Order", false, c.model});
        for (std::size_t i = 0; i < c.banks.size(); ++i) {
            EXPECT_EQ(disk.places[i].bank, c.banks[i]) << i;
            EXPECT_EQ(disk.places[i].address, 0xC000);
            EXPECT_EQ(disk.places[i].contended, c.contended[i]) << i;
        }
        EXPECT_EQ(disk.places[5].bank, disk_main_block);
        EXPECT_FALSE(disk.places[5].contended);
        EXPECT_GE(disk.places[5].address, 0x8000 + player_size());
        EXPECT_EQ(disk.banks.size(), 5u);
        songs.push_back(songs[0]);
        // Five banks take songs and all are full, and a whole bank's song does not fit after the
        // player either, so the build has to report an error and not place it over something.
        EXPECT_TRUE(build_disk(songs, disk_options{"Order", false, c.model}).error) << "a sixth bank's song";
    }
    // The 48K: a song that fills the room after the player but a few bytes;
    // the next ones go below the player, in contended memory.
    std::vector<disk_song> songs = {disk_song_of(song_of(0), "Most", "1:00.0"), disk_song_of(song_of(1), "Low", "0:01.0"),
                                    disk_song_of(song_of(2), "Lower", "0:01.0")};
    // The inner build only measures the room; the resized song then leaves eight bytes, too few
    // for the two songs that follow.
    songs[0].data.resize(built(songs, disk_options{"Low", false, machine_kind::spectrum_48k}).room_after_player - 8, 0);
    const disk_program disk = built(songs, disk_options{"Low", false, machine_kind::spectrum_48k});
    EXPECT_EQ(disk.places[0].address, 0x8000 + player_size());
    EXPECT_FALSE(disk.places[0].contended);
    for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        EXPECT_EQ(disk.places[i].bank, disk_main_block);
        EXPECT_LT(disk.places[i].address, 0x8000);
        EXPECT_TRUE(disk.places[i].contended);
    }
    // The low songs lie end to end in menu order, with no gap between them.
    EXPECT_EQ(disk.places[2].address, disk.places[1].address + songs[1].data.size());
    // The main block is one unbroken run of bytes from disk_start() to the end of the song after
    // the player, so the songs below the player are inside it too.
    EXPECT_EQ(disk.main.bytes.size(), disk.places[0].address + songs[0].data.size() - disk_start());
}

TEST(disk_menu, with_the_joystick_fire_comes_back_at_once_and_each_song_plays_as_its_joystick_tape_and_preview) {
    std::vector<disk_song> songs = {disk_song_of(song_of(0, 64), "Long", "0:05.0"),
                                    disk_song_of(song_of(5), "Short", "0:01.0")};
    disk_options options{"Stick", false, machine_kind::spectrum_48k};
    options.joystick = true;
    const disk_program disk = built(songs, options);
    const session_request start = session_of_sna(disk_snapshot_file(disk));
    const heard own_long = own_writes(songs[0].data, false, 4'000'000'000ull, player_call::joystick);
    const heard own_short = own_writes(songs[1].data, false, 4'000'000'000ull, player_call::joystick);
    ASSERT_FALSE(own_short.writes.empty());
    // The joystick's tape plays where the preview with the joystick puts
    // every write (no ULA here: the Pentagon's timing), and each row starts
    // later than on the tape without it.
    const player_songs::song_bytes short_song{songs[1].data, row_ticks_for(song_tempo_word(songs[1].data)), 0};
    const std::vector<beeper_write> model =
        player_songs::model_writes(short_song, *machine_named("pentagon"), false, player_call::joystick);
    ASSERT_EQ(model.size(), own_short.writes.size());
    std::size_t off = 0;
    for (std::size_t w = 0; w < model.size(); ++w) {
        // Times are counted from each list's first write, as the two runs start at different
        // moments. The model knows a level only as high or low, so the port's value is reduced to
        // zero or not zero.
        const bool same = own_short.writes[w].t_state - own_short.writes[0].t_state == model[w].t_state - model[0].t_state &&
                          (own_short.writes[w].value != 0) == model[w].high;
        off += same ? 0 : 1;
    }
    EXPECT_EQ(off, 0u) << "of " << model.size() << " writes";
    const heard plain = own_writes(songs[1].data, false);
    // Reading the joystick takes time in each row, so the same notes last longer. The disk must
    // therefore be compared with a reference made with the same call.
    EXPECT_GT(own_short.writes.back().t_state - own_short.writes.front().t_state,
              plain.writes.back().t_state - plain.writes.front().t_state);

    const std::uint64_t first = 20 * frame;
    const std::uint64_t fire = first + 40 * frame;  // well inside the long song
    const std::uint64_t second = fire + 30 * frame;
    session_request request = start;
    request.keys = {key_for('1', first, first + 2 * frame), key_for('2', second, second + 2 * frame)};
    request.joystick = player_harness::held_joystick{fire, fire + 3 * frame, 0x10};
    const std::uint64_t short_time = own_short.writes.back().t_state - own_short.writes.front().t_state;
    request.run_for = second + short_time + 40 * frame;
    const session_result run = player_harness::run_session(request);
    expect_stopped_and_back(run, first, fire, second, own_long);
    const std::vector<port_write> second_song = expect_same_writes(heard_in(run), second, own_short);
    EXPECT_EQ(second_song.size(), own_short.writes.size() + 1);
    EXPECT_EQ(screen_text(run.memory)[2].substr(0, 6), "1 Long");

    // Fire held from before the key to past the song's end: it plays whole.
    session_request held = start;
    held.keys = {key_for('2', first, first + 2 * frame)};
    // Fire is down five frames before the key and stays down past the end. Only a press made
    // during the song may stop it, so the full count of writes is expected below.
    held.joystick = player_harness::held_joystick{first - 5 * frame, first + short_time + 10 * frame, 0x10};
    held.run_for = first + short_time + 30 * frame;
    const std::vector<port_write> whole = expect_same_writes(heard_in(player_harness::run_session(held)), first, own_short);
    EXPECT_EQ(whole.size(), own_short.writes.size() + 1);
}

TEST(disk_menu, without_the_joystick_asked_for_fire_plays_on) {
    const std::vector<disk_song> songs = {disk_song_of(song_of(3), "Keys only", "0:01.0")};
    const disk_program disk = built(songs, disk_options{"Keys", false, machine_kind::spectrum_48k});
    session_request request = session_of_sna(disk_snapshot_file(disk));
    const heard own = own_writes(songs[0].data, false);
    const std::uint64_t pressed = 20 * frame;
    request.keys = {key_for('1', pressed, pressed + 2 * frame)};
    // Ten frames in, a song of 16 rows at three frames a row is still playing, so a disk that read
    // the joystick would cut it short and the count below would be too small.
    request.joystick = player_harness::held_joystick{pressed + 10 * frame, pressed + 12 * frame, 0x10};
    request.run_for = pressed + (own.writes.back().t_state - own.writes.front().t_state) + 30 * frame;
    const std::vector<port_write> played = expect_same_writes(heard_in(player_harness::run_session(request)), pressed, own);
    EXPECT_EQ(played.size(), own.writes.size() + 1);
}

TEST(joystick_tape, fire_stops_the_song_within_a_row_and_fire_held_from_the_start_does_not) {
    const std::vector<std::uint8_t> data = song_of(2, 64);
    program_options options;
    options.call = player_call::joystick;
    const std::optional<machine_program> program = build_machine_program(data, options);
    ASSERT_TRUE(program);
    // Here the program is a single song's, with no menu, so it starts without a key and there is
    // no border write to allow for in the counts below.
    const session_request start = session_of_sna(snapshot_file(*program));
    const heard own = own_writes(data, false, 4'000'000'000ull, player_call::joystick);
    ASSERT_FALSE(own.writes.empty());
    const std::uint64_t song_time = own.writes.back().t_state - own.writes.front().t_state;
    struct fire_case {
        const char* what;
        std::uint64_t from, until;
        bool stops;
    };
    const fire_case cases[] = {
        {"pressed during the song", 40 * frame, 43 * frame, true},
        {"held from before the song to its end", 0, song_time + 10 * frame, false},
    };
    for (const fire_case& c : cases) {
        SCOPED_TRACE(c.what);
        session_request request = start;
        request.joystick = player_harness::held_joystick{c.from, c.until, 0x10};
        request.run_for = song_time + 20 * frame;
        const session_result run = player_harness::run_session(request);
        ASSERT_GE(run.writes.size(), 2u);
        // A stopped run has fewer writes than `own`, and each of them must still match; a whole
        // run is compared to its end.
        expect_same_writes(heard_in(run), 0, own, std::min(run.writes.size(), own.writes.size()));
        if (!c.stops) {
            EXPECT_EQ(run.writes.size(), own.writes.size());
            continue;
        }
        EXPECT_LT(run.writes.size(), own.writes.size());
        EXPECT_GT(run.writes.back().t_state, c.from);
        EXPECT_LT(run.writes.back().t_state, c.from + 4 * frame) << "within a row of the fire";
    }
}

TEST(disk_tape, a_banked_tape_loads_its_banks_from_basic_and_stops_with_its_line_where_the_paging_does_not_page) {
    const char* const rom_path = "/usr/share/spectrum-roms/opense.rom";
    // The tape's BASIC loader needs a real ROM to run it, so without one the test is skipped and
    // not failed.
    if (!std::filesystem::exists(rom_path)) GTEST_SKIP() << "no free ROM (Debian: opense-basic)";
    // A filler after the player, then songs in banks 0 and 4.
    const disk_options options{"Banked", false, machine_kind::spectrum_128k};
    std::vector<disk_song> songs = {disk_song_of(song_of(0), "Filler", "9:99.9"),
                                    disk_song_of(song_of(1), "Bank filler", "9:99.9"),
                                    disk_song_of(song_of(3), "In bank 4", "0:01.0")};
    songs[0].data.resize(built(songs, options).room_after_player - 8, 0);
    // Two bytes are left in bank 0, so the third song has to go to bank 4 and the tape carries two
    // banks.
    songs[1].data.resize(0x4000 - 2, 0);
    const disk_program disk = built(songs, options);
    ASSERT_EQ(disk.banks.size(), 2u);
    ASSERT_EQ(disk.banks[0].first, 0);
    ASSERT_EQ(disk.banks[1].first, 4);
    std::ifstream rom_file(rom_path, std::ios::binary);
    basic_session::session session;
    session.rom.assign(std::istreambuf_iterator<char>(rom_file), std::istreambuf_iterator<char>());
    session.tape = disk_tape_file(disk);
    session.steps = {{"load \"\"", 0, {}}};
    // The session counts the menu as started when it reaches this address; `entered` reports it.
    session.program = disk.main.start;
    session.give_up_after = 60'000'000;  // the menu starts some 16M T-states in, fast loading
    struct paging_case {
        const char* what;
        basic_session::session::paging memory;
        bool plays;
    };
    for (const paging_case& c : {paging_case{"a 128K in its own BASIC", basic_session::session::paging::banks, true},
                                 paging_case{"a 128K in 48 BASIC: paging locked", basic_session::session::paging::locked, false},
                                 paging_case{"a 48K: no banks", basic_session::session::paging::none, false}}) {
        SCOPED_TRACE(c.what);
        // The tape, the ROM and the typed command stay the same in the three cases, so the paging
        // alone decides what happens.
        session.memory = c.memory;
        const basic_session::outcome ran = basic_session::run(session);
        EXPECT_EQ(ran.entered, c.plays) << "the menu started";
        if (!c.plays) {
            // BASIC printed the loader's line, and stopped.
            std::string text;
            // The screen's lines are joined with nothing between them, because the message is
            // longer than a 32-column line and may be split across two.
            for (const std::string& line : ran.screen) text += line;
            EXPECT_NE(text.find("The songs need 128 BASIC: paging is locked"), std::string::npos) << text;
            continue;
        }
        // Each bank's block in its bank, the byte the test put in bank 4 the block's own.
        for (const auto& bank : disk.banks) {
            SCOPED_TRACE(bank.first);
            ASSERT_EQ(ran.banks.size(), 8u * 0x4000);
            // The eight banks follow one another in bank order, 0x4000 bytes each, so bank 4
            // starts at 0x10000. Only the block's own length is compared; what lies after it in
            // the bank is not looked at.
            const auto at = ran.banks.begin() + static_cast<long>(bank.first) * 0x4000;
            EXPECT_TRUE(std::equal(bank.second.begin(), bank.second.end(), at));
        }
    }
}
