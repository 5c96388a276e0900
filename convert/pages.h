// Pictures of a score's pages as tonebook shows them, drawn by the real
// program on a fresh virtual PC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/score.h"

namespace tbscore {

struct PagePicture {
    int page;                  // 0..23
    std::vector<uint8_t> png;  // the whole 640x400 screen
};

// Boots a machine whose drive C: holds only the score, starts tonebook,
// loads the score with F3 and turns to each non-empty page with PgDn,
// taking the screen there. data_dir empty: the build's data folder.
bool page_pictures(const Score& s, std::vector<PagePicture>& out, std::string& err,
                   const std::string& data_dir = {});

// page_pictures written as DIR/page-NN.png (NN = page + 1), each whole;
// nothing is written unless every picture was made.
bool write_pages(const Score& s, const std::string& dir, std::string& err);

}  // namespace tbscore
