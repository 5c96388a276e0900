// Jianpu text: a score as plain UTF-8 text that a person types and reads.
//
//   title: Twinkle          optional header lines, before the first bar
//   speed: 44               (the editor's speed, 1..99)
//   1 1 5 5 | 6 6 5 - |     cells separated by spaces; | closes a bar
//   page                    ends the current page
//
// A cell: "." empty, "-" hold, "0" rest, "0_" short rest, a note
// [#]digit['|,][_] (sharp, degree 1..7, high or low octave, underlined), or
// {0xHHHH} for any other 16-bit value. A bar holds at most six cells; twelve
// bars fill a page, which then ends by itself. "%" starts a comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/score.h"

namespace tbscore {

struct TextHeaders {
    std::optional<std::string> title;
    std::optional<int> speed;  // 1..99
};

struct TextReadResult : ReadResult {
    TextHeaders headers;
    int line = 0, column = 0;  // where the error is, when !ok (1-based)
};

// Reads jianpu text into a score that starts empty. On an error the result
// names the line, the column and what was expected; out is then unspecified.
TextReadResult parse_jianpu_text(std::string_view text, Score& out);
TextReadResult read_jianpu_text(const std::string& path, Score& out);

// The canonical text of a score: the given headers, then page by page (empty
// pages at the end left out, a "page" line between pages) the bars up to the
// last non-empty one, four to a line as the editor's rows, each bar's cells
// up to its last non-empty one followed by "|".
std::string jianpu_text(const Score& s, const TextHeaders& headers = {});

// The text of one cell as the canonical text writes it.
std::string cell_text(uint16_t v);

}  // namespace tbscore
