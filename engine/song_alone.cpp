// The song alone for a program of one's own: a .bin, the placed C player or
// the song as C, each from its writer and the placement rule.
#include "engine/engine.h"

namespace {

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

song_alone song_alone_output(tap_output kind, const std::vector<std::uint8_t>& song_data, const std::string& name,
                             std::uint16_t address) {
    song_alone made;
    if (kind == tap_output::c_song) {
        made.bytes = text_bytes(song_c_source(song_data, name));
    } else if (kind == tap_output::c_player) {
        const std::optional<player_placement> placement = c_player_placement(address, song_tempo_word(song_data));
        if (placement) made.bytes = text_bytes(player_c_source(*placement));
        else made.error = c_player_error(song_tempo_word(song_data));
    } else if (kind == tap_output::song_bytes) {
        if (part_fits(song_part(address, song_data.size()))) made.bytes = place_song_data(song_data, address);
        else made.error = song_placement_error(song_data.size());
    }
    return made;
}
