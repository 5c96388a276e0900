// Jianpu text as music: the whole model (key, metre, dots, sixteenths,
// tuplets, ties, slurs, repeats, lyrics ...) in plain UTF-8 text. The
// grammar is in the README ("Jianpu text"); in short:
//
//   title: 茉莉花             header lines first (title subtitle composer
//   composer: 江苏民歌         lyricist arranger tempo metronome speed)
//   1=F 2/4 3 3_ 5_ 6_ 1'_ 1'_ 6_ | 5 5_ 6_ 5 - |
//   w: 好 一 朵 美 丽 的 茉 莉 花                lyrics for the line above
//
// A text of cells only (the editor's grid: today's texts, jianpu_text.h)
// is read as the grid and keeps its cells; every other text is read here.
#pragma once

#include <string>
#include <string_view>

#include "convert/model.h"

namespace tbscore {

struct TextResult : Result {
    int line = 0, column = 0;  // where the error is, when !ok (1-based; columns count characters)
};

// Reads a text as music. On an error the result names the line, the column
// and what was expected; out is then unspecified. Warnings: measures that
// do not hold their metre, lyrics without notes.
TextResult parse_music_text(std::string_view text, Piece& out);

// The canonical text of a piece: header lines, then four measures to a
// line, each line followed by its lyrics, verse by verse. Reads back to the
// same piece.
std::string music_text(const Piece& p);

}  // namespace tbscore
