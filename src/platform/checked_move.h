// Checked moves of shared words: a word's every move is a row of a table (a move_row) that
// says which word, who moves it, from which values, to which value, and when. The code moves
// a word by naming its row, so the row is what the move does; every real change is handed to
// move_record, which traces it when the trace is on, and in a debug build stops the program
// when the word held a value the row does not list.
//
// The layers keep their own words and rows: a word is described here only by its name and
// the names of its values, a mover only by its name.
#pragma once

#include <cstdint>

namespace zr {

// A word that moves by rows: its name in the trace and the names of its values. A flag is
// traced and checked as clear (0) or set (1), whatever non-zero value it holds.
struct move_word {
    const char *name;
    const char *(*value_name)(int32_t value);
    bool flag;
};

// One move: `by` (the mover's name) takes `word` from one of the values in `from` (one bit
// per value) to `to`, when `when` holds.
struct move_row {
    const move_word &word;
    const char *by;
    uint32_t from;
    int32_t to;
    const char *when;
};

// The bit set of the values given.
template <typename... V>
constexpr uint32_t value_set(V... v) {
    return ((1u << static_cast<uint32_t>(v)) | ... | 0u);
}
inline constexpr uint32_t clear_or_set = value_set(0, 1);

// The names of a flag's values.
inline const char *clear_or_set_name(int32_t value) { return value != 0 ? "set" : "clear"; }

// A debug build checks every move against its row (see move_record).
#ifdef NDEBUG
inline constexpr bool move_checks = false;
#else
inline constexpr bool move_checks = true;
#endif

// A real change of a word (before != row.to) that the code made through `row`: traced when
// the trace is on; in a debug build, a `before` that the row does not list stops the program
// with a report on the standard error stream.
void move_record(const move_row &row, int32_t before);

// The trace of the moves, one line each ("move <word> <before> -> <after> by <mover>:
// <when>") at level 0, which no log threshold but 0 lets through. Off unless switched on:
// by move_trace_switch, or in a debug build by ZRNTRIP_TRACE_MOVES=1 in the environment
// (read once, at the first move).
void move_trace_switch(bool on);

}  // namespace zr
