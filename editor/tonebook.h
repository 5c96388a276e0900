// The tonebook program as the machine runs it.
#pragma once

#include "editor/tonebook_data.h"
#include "pc/dos/dos.h"
#include "pcxherc/pcxherc.h"
#include "title/title.h"
#include "tool/tool.h"

// The globals of every subsystem linked into tonebook, as one record in the
// program's image.
struct TonebookImage {
    TonebookData tb;
    ToolData tk;
    TitleData tt;
    PcxData ih;
};

// Places a fresh record in the running program's image, points tb, tk, tt
// and ih at its parts and gives the editor's part its start values.
TonebookImage* tonebook_globals();

pc::Program tonebook_program();
