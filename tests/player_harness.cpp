#include "tests/player_harness.h"

#include "engine/engine.h"
#include "tests/harness_machine.h"

#include <algorithm>
#include <memory>

namespace player_harness {

namespace {

constexpr std::uint16_t return_address = 0x7000;  // a NOP the call returns to
constexpr std::uint16_t stack_top = 0xFF00;  // above the player's tables, uncontended

}  // namespace

namespace machine_core {

// Where an address's byte lies: in the paged bank above #C000, else in memory.
std::uint8_t& byte_at(machine& m, Z80EX_WORD address) {
    if (m.paged >= 0 && address >= 0xC000) return m.banks[static_cast<std::size_t>(m.paged) * 0x4000 + (address - 0xC000u)];
    return m.memory[address];
}

// The ULA's wait at T-state `t` from the call: in each of the 192 screen
// lines from contended_from, the first 128 T-states wait 6,5,4,3,2,1,0,0.
std::uint32_t ula_wait(const machine& m, std::uint64_t t) {
    if (m.contended_from == 0) return 0;
    const std::uint64_t in_frame = (t + m.call_in_frame) % (static_cast<std::uint64_t>(m.line_t_states) * m.lines);
    if (in_frame < m.contended_from) return 0;
    const std::uint64_t line = (in_frame - m.contended_from) / m.line_t_states;
    const std::uint64_t in_line = (in_frame - m.contended_from) % m.line_t_states;
    if (line >= 192 || in_line >= 128) return 0;
    static const std::uint32_t waits[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    return waits[in_line % 8];
}

// The running instruction's I/O cycle to port #FE (bit 0 reset): where a
// write's level changes, after the ULA's C:1 wait for a high byte of #40 to
// #7F but before its port's own C:3 wait, and where a read takes the port,
// after both. N:1 C:3, or C:1 C:3. Adds the waits to the instruction.
struct io_times {
    std::uint64_t write = 0;
    std::uint64_t read = 0;
};
io_times io_check(machine& m, Z80EX_CONTEXT* cpu, Z80EX_WORD port) {
    const std::uint8_t first = m.memory[m.op_pc];
    const std::uint8_t second = m.memory[static_cast<std::uint16_t>(m.op_pc + 1)];
    std::uint64_t check = 0;
    if (first == 0xD3 || first == 0xDB) {
        check = m.op_start + 8;   // OUT (n),A and IN A,(n): M1 4, n 3, then the I/O cycle
    } else if (first == 0xED && second == 0xA3) {
        check = m.op_start + 13;  // OUTI: M1 4, M1 5, (HL) 3, then the I/O cycle
    } else {
        ++m.odd_io;
        const std::uint64_t at = m.op_start + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));
        return io_times{at, at};
    }
    const std::uint8_t high = static_cast<std::uint8_t>(port >> 8);
    const std::uint32_t early = high >= 0x40 && high <= 0x7F ? ula_wait(m, check - 1) : 0;
    const std::uint32_t wait = early + ula_wait(m, check + early);
    if (wait != 0) z80ex_w_states(cpu, wait);
    m.waited += wait;
    return io_times{check + early, check + wait};
}

// A memory cycle at `address`: in #4000-#7FFF the ULA holds it as it holds
// port #FE's I/O, from the cycle's first T-state (z80ex calls back there).
void memory_cycle(machine& m, Z80EX_CONTEXT* cpu, Z80EX_WORD address) {
    if (m.contended_from == 0 || address < 0x4000 || address >= 0x8000) return;
    const std::uint64_t at = m.now + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));
    const std::uint32_t wait = ula_wait(m, at);
    if (wait != 0) z80ex_w_states(cpu, wait);
    m.waited += wait;
    m.contended.push_back(memory_access{at, wait});
}

Z80EX_BYTE read_memory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int, void* data) {
    auto* m = static_cast<machine*>(data);
    memory_cycle(*m, cpu, address);
    return byte_at(*m, address);
}

void write_memory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, Z80EX_BYTE value, void* data) {
    auto* m = static_cast<machine*>(data);
    memory_cycle(*m, cpu, address);
    if (address >= 0x4000) byte_at(*m, address) = value;  // the ROM stays as it is
}

// The keyboard: bits 0 to 4 low for a pressed key, in every half-row; the
// Kempston joystick at port #1F (no ULA wait there): a bit high for each
// direction and fire.
Z80EX_BYTE read_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* data) {
    auto* m = static_cast<machine*>(data);
    if ((port & 0xFF) == 0x1F) {
        const std::uint64_t at = m->op_start + 8;  // IN A,(n)'s I/O cycle
        return at >= m->joystick_at && at < m->joystick_until ? m->joystick : 0x00;
    }
    if ((port & 1) != 0) return 0xFF;
    const std::uint64_t at = io_check(*m, cpu, port).read;
    std::uint8_t keys = 0xBF;
    if (at >= m->key_down_at && ((port >> 8) & m->key_half_row) == 0) keys &= 0xFE;
    for (const machine::pressed& down : m->typed) {
        if (at >= down.from && at < down.until && ((port >> 8) & (1u << down.half_row)) == 0) {
            keys = static_cast<std::uint8_t>(keys & ~(1u << down.bit));
        }
    }
    return keys;
}

void write_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    auto* m = static_cast<machine*>(data);
    if (m->paged >= 0 && (port & 0x8002) == 0 && !m->paging_locked) {
        m->paged = value & 7;
        m->paging_locked = (value & 0x20) != 0;
        m->pages.push_back(value);
        m->pages_at.push_back(m->op_start);
    }
    if ((port & 1) != 0) return;
    const io_times at = io_check(*m, cpu, port);
    // The level changes before the port's own wait: only the waits before it count.
    m->writes.push_back(port_write{at.write, value, m->waited - (at.read - at.write)});
}

Z80EX_BYTE read_interrupt(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

void fit_banks(machine& m, const std::vector<std::vector<std::uint8_t>>& banks) {
    m.paged = 0;
    m.banks.clear();
    for (const std::vector<std::uint8_t>& bank : banks) {
        std::vector<std::uint8_t> whole = bank;
        whole.resize(0x4000, 0);
        m.banks.insert(m.banks.end(), whole.begin(), whole.end());
    }
    m.banks.resize(8 * 0x4000, 0);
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

std::uint64_t type_chords(machine& m, const std::vector<std::vector<key>>& chords, std::uint64_t at) {
    std::uint64_t last = at;
    for (const std::vector<key>& chord : chords) {
        for (const key& k : chord) m.typed.push_back(machine::pressed{at, at + chord_held, k.half_row, k.bit});
        last = at;
        at += chord_held + chord_gap;
    }
    return last;
}

Z80EX_CONTEXT* create_cpu(machine& m) {
    m.cpu = z80ex_create(read_memory, &m, write_memory, &m, read_port, &m, write_port, &m, read_interrupt, &m);
    return m.cpu;
}

// One instruction, or its prefix: the instruction's start is kept for its I/O.
void step(machine& m) {
    if (z80ex_last_op_type(m.cpu) == 0) {
        m.op_start = m.now;
        m.op_pc = z80ex_get_reg(m.cpu, regPC);
    }
    m.now += static_cast<std::uint64_t>(z80ex_step(m.cpu));
}

void advance(machine& m) {
    if (m.frame_interrupts && m.now >= m.next_interrupt && z80ex_last_op_type(m.cpu) == 0) {
        m.next_interrupt += static_cast<std::uint64_t>(m.line_t_states) * m.lines;
        const int taken = z80ex_int(m.cpu);
        if (taken != 0) m.interrupts_taken.push_back(m.now);
        m.now += static_cast<std::uint64_t>(taken);
        return;
    }
    step(m);
}

bool run_to(machine& m, std::uint16_t stop, std::uint64_t give_up_after) {
    while (m.now < give_up_after) {
        if (z80ex_get_reg(m.cpu, regPC) == stop && z80ex_last_op_type(m.cpu) == 0) return true;
        advance(m);
    }
    return false;
}

// The opcode at the PC is LD A,I or LD A,R (ED 57, ED 5F).
bool reads_i_or_r(const machine& m, std::uint16_t pc) {
    return m.memory[pc] == 0xED && (m.memory[static_cast<std::uint16_t>(pc + 1)] == 0x57 ||
                                    m.memory[static_cast<std::uint16_t>(pc + 1)] == 0x5F);
}

// Runs `instructions` whole instructions, then raises one interrupt: taken
// when interrupts are on, with the NMOS Z80's P/V after LD A,I or LD A,R.
// True when it was taken.
bool interrupt_after(machine& m, int instructions) {
    for (int done = 0; done < instructions;) {
        step(m);
        if (z80ex_last_op_type(m.cpu) == 0) ++done;
    }
    const bool after_read = instructions > 0 && reads_i_or_r(m, m.op_pc);
    const int taken = z80ex_int(m.cpu);
    if (taken == 0) return false;
    m.now += static_cast<std::uint64_t>(taken);
    if (after_read) {
        // The NMOS Z80 copies IFF2 to P/V at the end of LD A,I, after the
        // interrupt has begun to clear it.
        z80ex_set_reg(m.cpu, regAF, static_cast<Z80EX_WORD>(z80ex_get_reg(m.cpu, regAF) & ~0x0004));
    }
    return true;
}

}  // namespace machine_core

using namespace machine_core;

machine_run run_machine(const std::vector<std::uint8_t>& memory, std::uint16_t start, std::uint16_t stack,
                        std::uint16_t stop, std::uint64_t give_up_after) {
    auto m = std::make_unique<machine>();
    std::copy(memory.begin(), memory.begin() + static_cast<long>(std::min<std::size_t>(memory.size(), 0x10000)),
              m->memory.begin());
    // Without a ROM, the interrupt routine is EI, RET; the machine files wait for the frame's interrupt.
    if (m->memory[0x0038] == 0) {
        m->memory[0x0038] = 0xFB;
        m->memory[0x0039] = 0xC9;
    }
    m->frame_interrupts = true;
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    z80ex_set_reg(cpu, regIM, 1);
    z80ex_set_reg(cpu, regPC, start);
    z80ex_set_reg(cpu, regSP, stack);
    z80ex_set_reg(cpu, regIY, 0x5C3A);
    machine_run run;
    run.stopped = run_to(*m, stop, give_up_after);
    run.writes = std::move(m->writes);
    run.interrupts_taken = std::move(m->interrupts_taken);
    z80ex_destroy(cpu);
    return run;
}

session_result run_session(const session_request& request) {
    auto m = std::make_unique<machine>();
    std::copy(request.memory.begin(),
              request.memory.begin() + static_cast<long>(std::min<std::size_t>(request.memory.size(), 0x10000)),
              m->memory.begin());
    if (m->memory[0x0038] == 0) {
        m->memory[0x0038] = 0xFB;
        m->memory[0x0039] = 0xC9;
    }
    if (!request.banks.empty()) fit_banks(*m, request.banks);
    for (const typed_key& k : request.keys) m->typed.push_back(machine::pressed{k.from, k.until, k.half_row, k.bit});
    m->joystick_at = request.joystick.from;
    m->joystick_until = request.joystick.until;
    m->joystick = request.joystick.reading;
    m->frame_interrupts = true;
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    z80ex_set_reg(cpu, regIM, 1);
    z80ex_set_reg(cpu, regPC, request.start);
    z80ex_set_reg(cpu, regSP, request.stack);
    z80ex_set_reg(cpu, regIY, 0x5C3A);
    // Runs to an address no program reaches: the time decides.
    run_to(*m, 0x0000, request.run_for);
    session_result result;
    result.writes = std::move(m->writes);
    for (unsigned a = 0; a < 0x10000; ++a) result.memory.push_back(byte_at(*m, static_cast<Z80EX_WORD>(a)));
    result.pages = std::move(m->pages);
    result.pages_at = std::move(m->pages_at);
    result.interrupts_taken = std::move(m->interrupts_taken);
    z80ex_destroy(cpu);
    return result;
}

bool kept_registers::operator==(const kept_registers& other) const {
    return sp == other.sp && ix == other.ix && iy == other.iy && bc_ == other.bc_ && de_ == other.de_ &&
           hl_ == other.hl_ && iff1 == other.iff1 && iff2 == other.iff2;
}

play_result play(const play_request& request) {
    auto m = std::make_unique<machine>();
    m->key_down_at = request.key_down_at;
    m->key_half_row = request.key_half_row;
    m->joystick_at = request.joystick_at;
    m->joystick = request.joystick;
    m->line_t_states = request.machine->line_t_states;
    m->lines = request.machine->lines;
    m->contended_from = request.ula_waits ? request.machine->contended_from : 0;
    m->call_in_frame = request.call_in_frame;
    const std::vector<std::uint8_t> code = player_code_at(request.placement);
    std::copy(code.begin(), code.end(), m->memory.begin() + request.placement.code);
    m->memory[0x0038] = 0xFB;  // the interrupt routine: EI, RET
    m->memory[0x0039] = 0xC9;
    std::copy(request.routine_bytes.begin(), request.routine_bytes.end(), m->memory.begin() + request.routine);
    const std::vector<std::uint8_t> song = place_song_data(request.song_data, request.song_address);
    std::copy(song.begin(), song.end(), m->memory.begin() + request.song_address);
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    // The call: the return address on the stack, HL = the song.
    const std::uint16_t sp = stack_top - 2;
    m->memory[sp] = return_address & 0xFF;
    m->memory[sp + 1] = return_address >> 8;
    z80ex_set_reg(cpu, regSP, sp);
    z80ex_set_reg(cpu, regPC, static_cast<Z80EX_WORD>(request.placement.code + player_entry_offset(request.entry)));
    z80ex_set_reg(cpu, regAF, static_cast<Z80EX_WORD>(request.mode << 8));
    z80ex_set_reg(cpu, regBC, static_cast<Z80EX_WORD>(request.key_rows << 8 | request.key_mask));
    z80ex_set_reg(cpu, regDE, request.routine);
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
    if (request.interrupt_after >= 0) result.interrupted = interrupt_after(*m, request.interrupt_after);
    result.returned = run_to(*m, return_address, request.give_up_after);
    result.after = registers_of(cpu);
    result.t_states = m->now;
    result.writes = std::move(m->writes);
    result.odd_io = m->odd_io;
    result.contended = std::move(m->contended);
    if (request.keep_memory) result.memory = m->memory;
    z80ex_destroy(cpu);
    return result;
}

std::optional<std::vector<std::uint8_t>> boot_and_type(const std::vector<std::uint8_t>& rom,
                                                       const std::vector<std::vector<key>>& keys, std::uint16_t stop,
                                                       std::uint64_t give_up_after) {
    auto m = std::make_unique<machine>();
    std::copy(rom.begin(), rom.begin() + static_cast<long>(std::min<std::size_t>(rom.size(), 0x4000)),
              m->memory.begin());
    const std::uint64_t last_chord = type_chords(*m, keys, booted);
    m->frame_interrupts = true;
    Z80EX_CONTEXT* cpu = create_cpu(*m);
    std::optional<std::vector<std::uint8_t>> snapshot;
    // Not before the last chord is down: it is the one that starts the work.
    if (run_to(*m, stop, give_up_after) && m->now > last_chord) {
        // The .sna keeps the PC on the stack.
        std::uint16_t sp = z80ex_get_reg(cpu, regSP);
        const std::uint16_t pc = z80ex_get_reg(cpu, regPC);
        sp = static_cast<std::uint16_t>(sp - 2);
        m->memory[sp] = static_cast<std::uint8_t>(pc & 0xFF);
        m->memory[static_cast<std::uint16_t>(sp + 1)] = static_cast<std::uint8_t>(pc >> 8);
        std::vector<std::uint8_t> sna;
        const auto word = [&sna](unsigned value) {
            sna.push_back(static_cast<std::uint8_t>(value & 0xFF));
            sna.push_back(static_cast<std::uint8_t>(value >> 8));
        };
        sna.push_back(static_cast<std::uint8_t>(z80ex_get_reg(cpu, regI)));
        for (const Z80_REG_T r : {regHL_, regDE_, regBC_, regAF_, regHL, regDE, regBC, regIY, regIX}) {
            word(z80ex_get_reg(cpu, r));
        }
        sna.push_back(z80ex_get_reg(cpu, regIFF2) != 0 ? 0x04 : 0x00);
        sna.push_back(static_cast<std::uint8_t>(z80ex_get_reg(cpu, regR)));
        word(z80ex_get_reg(cpu, regAF));
        word(sp);
        sna.push_back(static_cast<std::uint8_t>(z80ex_get_reg(cpu, regIM)));
        sna.push_back(7);  // white border, as the ROM's prompt leaves it
        sna.insert(sna.end(), m->memory.begin() + 0x4000, m->memory.end());
        snapshot = std::move(sna);
    }
    z80ex_destroy(cpu);
    return snapshot;
}

}  // namespace player_harness
