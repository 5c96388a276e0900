// The layout's options for a song, apart from the drawing (the web page's
// converter sets the sheet without cairo).
#include <cctype>
#include <cmath>

#include "convert/sheet.h"
#include "convert/timeline.h"

namespace tbscore {

sheet::Options sheet_options(const Song& song, const Settings& st) {
    sheet::Options o;
    o.title = st.title;
    if (!st.title_given) {
        // a file's name: an 8.3 name in capitals reads as a word ("FRERE": "Frere")
        bool caps = !o.title.empty();
        for (char c : o.title) caps = caps && !std::islower((unsigned char)c) && (unsigned char)c < 0x80;
        if (caps)
            for (size_t i = 1; i < o.title.size(); ++i)
                if (std::isalpha((unsigned char)o.title[i - 1]))
                    o.title[i] = char(std::tolower((unsigned char)o.title[i]));
    }
    // The editor's speed as quarters a minute, for a grid or a speed that was given.
    if (song.piece.header.metronome.per_minute <= 0 && (song.grid || st.speed_given || song.piece.header.speed))
        o.per_minute = int(std::lround(60000.0 / quarter_ms(st.speed)));
    return o;
}

}  // namespace tbscore
