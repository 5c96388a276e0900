// Pictures of a score's pages as tonebook shows them, drawn by the real
// program on a fresh virtual PC.
#pragma once

#include <string>

#include "convert/score.h"

namespace pc {
class Dos;
}

namespace tbscore {

// Registers the programs the machine runs by name (GFXDRV, TONEBOOK); the
// executable passes its own (apps/), so the converter knows no program.
using RegisterPrograms = void (*)(pc::Dos& dos);

// Boots a machine whose drive C: holds only the score, starts tonebook,
// loads the score with F3 and turns to each non-empty page with PgDn,
// taking the screen there, as DIR/page-NN.png (NN = page + 1).
//
// Everything is made in a folder beside DIR (the machine's drive and the
// new pictures; see convert/output.h), then put in place: where DIR holds
// only page-NN.png files (or is new), the new folder is exchanged with it in
// one step, so DIR holds the old set or the new one, each whole, at every
// moment; where it holds other files too, they stay, the new pictures are
// moved in one by one (each whole) and the old set's other pages removed.
// Afterwards DIR holds exactly this score's pages. data_dir empty: the
// build's data folder.
bool write_pages(const Score& s, const std::string& dir, RegisterPrograms programs, std::string& err,
                 const std::string& data_dir = {});

}  // namespace tbscore
