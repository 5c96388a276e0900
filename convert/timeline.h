// A score as a sequence of notes in time, in the two readings the
// converter offers: as the player sounds it (microseconds at a speed) and
// as written music (ticks of 480 to the quarter).
#pragma once

#include <cstdint>
#include <vector>

#include "convert/score.h"

namespace tbscore {

constexpr int kDefaultSpeed = 44;  // the editor's start value
constexpr int kTicksPerQuarter = 480;

struct NoteEvent {
    int64_t start, dur;  // in the timeline's unit
    int key;             // MIDI key: the middle row's C is 60
    friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

struct Bar {
    int64_t start, length;
};

struct Timeline {
    std::vector<NoteEvent> notes;
    std::vector<Bar> bars;  // the bars that are kept, in order
    int64_t end = 0;        // when the last cell (with its gaps) is over
};

// The player's durations at a speed 1..99, in milliseconds.
int beat_ms(int speed);
int short_ms(int speed);
int gap_ms(int speed);
// One quarter at a speed: a beat and its two gaps.
inline int quarter_ms(int speed) { return beat_ms(speed) + 2 * gap_ms(speed); }

// The MIDI key a cell sounds as, or -1 for a cell the player keeps silent.
int sounding_key(int16_t cell);

// The player's frequency of a MIDI key 48..83 (equal temperament rounded
// to whole hertz) and the timer divisor it programs for it.
int key_hz(int key);
uint32_t key_divisor(int key);

// Whether the player passes over the page (its largest cell, compared
// signed, is 0).
bool page_skipped(const Score& s, int page);

// Every tone, rest and gap exactly as playback times them, in microseconds
// from the start of playback.
Timeline played_timeline(const Score& s, int speed);
// The score as music, in ticks: quarters 480, underlined cells 240, holds
// lengthening the note before them; empty pages and empty bars left out.
Timeline notation_timeline(const Score& s);

}  // namespace tbscore
