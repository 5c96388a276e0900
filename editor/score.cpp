#include "editor/editor.h"

// The largest cell value of the page on show; 0 when the page is empty.
int16_t ms() {
    int16_t m = 0;
    for (int b = 0; b < 12; b++)
        for (int s = 0; s < 6; s++)
            if (tb->beat_rec[tb->page][b][s] > m) m = tb->beat_rec[tb->page][b][s];
    return m;
}
