/*
 * A single table of registers, in stack order, gives both each argument's place, one byte per
 * register, and the instructions that load it.
 */
#include "engine/c_calls.h"

#include <cstddef>
#include <cstring>

namespace {

// Each argument's registers, low byte first, by c_argument: the order of
// the arguments on the stack, the first nearest the return address.
constexpr const char* argument_registers[] = {"ed", "a", "b", "c", "ed"};
// Taken from the last c_argument: one added after test must replace it here.
constexpr std::size_t argument_count = static_cast<std::size_t>(c_argument::test) + 1;
static_assert(sizeof argument_registers / sizeof argument_registers[0] == argument_count, "each argument's registers");
constexpr unsigned return_address_bytes = 2;

std::size_t index_of(c_argument argument) {
    return static_cast<std::size_t>(argument);
}

}  // namespace

unsigned c_argument_at(c_argument argument) {
    unsigned at = return_address_bytes;
    // The song is at 2, the mode at 4, the rows at 5, the keys at 6, the test at 7.
    for (std::size_t i = 0; i < index_of(argument); ++i)
        at += static_cast<unsigned>(std::strlen(argument_registers[i]));
    return at;
}

std::vector<std::string> c_argument_loads(c_argument first, c_argument last) {
    std::vector<std::string> loads;
    for (std::size_t i = index_of(first); i <= index_of(last); ++i) {
        for (const char* r = argument_registers[i]; *r != '\0'; ++r) {
            // No INC HL follows the last load, so HL stays on the last byte read.
            if (!loads.empty()) loads.push_back("inc hl");
            loads.push_back(std::string("ld ") + *r + ",(hl)");
        }
    }
    return loads;
}
