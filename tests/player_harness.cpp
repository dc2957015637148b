#include "tests/player_harness.h"

#include "engine/engine.h"

extern "C" {
#include <z80ex/z80ex.h>
}

#include <algorithm>
#include <memory>

namespace player_harness {

namespace {

constexpr std::uint16_t return_address = 0x7000;  // a NOP the call returns to
constexpr std::uint16_t stack_top = 0x7F00;

struct machine {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<port_write> writes;
    std::uint64_t now = 0;  // T-states before the current opcode
    std::uint64_t key_down_at = ~0ull;
    Z80EX_CONTEXT* cpu = nullptr;
};

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* data) {
    return static_cast<machine*>(data)->memory[address];
}

void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* data) {
    auto* m = static_cast<machine*>(data);
    if (address >= 0x4000) m->memory[address] = value;  // the ROM stays as it is
}

// The keyboard: bits 0 to 4 low for a pressed key, in every half-row.
Z80EX_BYTE read_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* data) {
    auto* m = static_cast<machine*>(data);
    if ((port & 1) != 0) return 0xFF;
    const std::uint64_t at = m->now + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));
    return at >= m->key_down_at ? 0xBE : 0xBF;
}

void write_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    auto* m = static_cast<machine*>(data);
    if ((port & 1) != 0) return;
    m->writes.push_back(port_write{m->now + static_cast<std::uint64_t>(z80ex_op_tstate(cpu)), value});
}

Z80EX_BYTE read_interrupt(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

kept_registers registers_of(Z80EX_CONTEXT* cpu) {
    kept_registers r;
    r.sp = z80ex_get_reg(cpu, regSP);
    r.ix = z80ex_get_reg(cpu, regIX);
    r.iy = z80ex_get_reg(cpu, regIY);
    r.bc_ = z80ex_get_reg(cpu, regBC_);
    r.de_ = z80ex_get_reg(cpu, regDE_);
    r.hl_ = z80ex_get_reg(cpu, regHL_);
    r.iff1 = z80ex_get_reg(cpu, regIFF1) != 0;
    r.iff2 = z80ex_get_reg(cpu, regIFF2) != 0;
    return r;
}

Z80EX_CONTEXT* create_cpu(machine& m) {
    m.cpu = z80ex_create(read_memory, &m, write_memory, &m, read_port, &m, write_port, &m, read_interrupt, &m);
    return m.cpu;
}

// Steps until the PC reaches `stop` at an instruction's start, or time runs out.
bool run_to(machine& m, std::uint16_t stop, std::uint64_t give_up_after) {
    while (m.now < give_up_after) {
        if (z80ex_get_reg(m.cpu, regPC) == stop && z80ex_last_op_type(m.cpu) == 0) return true;
        m.now += static_cast<std::uint64_t>(z80ex_step(m.cpu));
    }
    return false;
}

}  // namespace

machine_run run_machine(const std::vector<std::uint8_t>& memory, std::uint16_t start, std::uint16_t stack,
                        std::uint16_t stop, std::uint64_t give_up_after) {
    auto m = std::make_unique<machine>();
    std::copy(memory.begin(), memory.begin() + static_cast<long>(std::min<std::size_t>(memory.size(), 0x10000)),
              m->memory.begin());
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    z80ex_set_reg(cpu, regPC, start);
    z80ex_set_reg(cpu, regSP, stack);
    z80ex_set_reg(cpu, regIY, 0x5C3A);
    machine_run run;
    run.stopped = run_to(*m, stop, give_up_after);
    run.writes = std::move(m->writes);
    z80ex_destroy(cpu);
    return run;
}

bool kept_registers::operator==(const kept_registers& other) const {
    return sp == other.sp && ix == other.ix && iy == other.iy && bc_ == other.bc_ && de_ == other.de_ &&
           hl_ == other.hl_ && iff1 == other.iff1 && iff2 == other.iff2;
}

play_result play(const play_request& request) {
    auto m = std::make_unique<machine>();
    m->key_down_at = request.key_down_at;
    std::copy(player_code(), player_code() + player_size(), m->memory.begin() + player_play_address());
    const std::vector<std::uint8_t> song = place_song_data(request.song_data, request.song_address);
    std::copy(song.begin(), song.end(), m->memory.begin() + request.song_address);
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    // The call: the return address on the stack, HL = the song.
    const std::uint16_t sp = stack_top - 2;
    m->memory[sp] = return_address & 0xFF;
    m->memory[sp + 1] = return_address >> 8;
    z80ex_set_reg(cpu, regSP, sp);
    z80ex_set_reg(cpu, regPC, player_play_address());
    z80ex_set_reg(cpu, regHL, request.song_address);
    z80ex_set_reg(cpu, regIX, 0x1234);
    z80ex_set_reg(cpu, regIY, 0x5C3A);
    z80ex_set_reg(cpu, regBC_, 0xB1C1);
    z80ex_set_reg(cpu, regDE_, 0xD1E1);
    z80ex_set_reg(cpu, regHL_, 0x2758);
    z80ex_set_reg(cpu, regIM, 1);
    z80ex_set_reg(cpu, regIFF1, request.interrupts_on ? 1 : 0);
    z80ex_set_reg(cpu, regIFF2, request.interrupts_on ? 1 : 0);
    play_result result;
    result.before = registers_of(cpu);
    result.before.sp = stack_top;  // as the caller sees it once the call has returned
    result.returned = run_to(*m, return_address, request.give_up_after);
    result.after = registers_of(cpu);
    result.t_states = m->now;
    result.writes = std::move(m->writes);
    z80ex_destroy(cpu);
    return result;
}

}  // namespace player_harness
