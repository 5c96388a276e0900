#include "scorefile/scorefile.h"

#include <cstring>
#include <string>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "dosrt/gbtext.h"
#include "editor/mainscreen.h"

using dosrt::gb;

namespace {

constexpr uint16_t MUS_MARKER = 0xABCD;
constexpr uint16_t SCORE_BYTES = sizeof(TonebookData::beat_rec);  // 3456
static_assert(SCORE_BYTES == 3456);

// A red box with a message, acknowledged with a key.
void message_box(int l, int t, int r, int b, int tx, int ty, const char* text) {
    xclearbox(l, t, r, b, 12);
    SetXY(tx, ty);
    DrawString(text);
    bioskey();
}

// "Disk error" at the place the critical-error handler uses while saving.
void save_disk_error() { message_box(250, 180, 360, 220, 256, 208, gb("磁盘出错")); }

// The folder part of a DOS name ("A:", "A:SUB/" or nothing), kept so that the
// temporary file lies beside the file it replaces.
size_t folder_length(const char* name) {
    size_t n = 0;
    for (size_t i = 0; name[i]; i++)
        if (name[i] == ':' || name[i] == '/' || name[i] == '\\') n = i + 1;
    return n;
}

// Writes the marker and the score to a file of a new name in the folder tmp
// names, and brings it to the disk. True when every byte is there and the
// file is closed (tmp then holds its name); otherwise the file is gone again
// (as far as DOS lets it go) and the user has been told.
bool write_score(std::string& tmp) {
    int h = dosrt::creat_unique(tmp, 0);
    if (tb->derr) return false;
    if (h < 0) {
        exec_err(1);
        return false;
    }
    dosrt::StackBlock marker{2};
    marker.put_word(0, MUS_MARKER);
    bool ok = dosrt::write(h, marker.far(), 2) == 2 && !tb->derr;
    if (ok) ok = dosrt::write(h, dosrt::far_of(tb->beat_rec), SCORE_BYTES) == SCORE_BYTES && !tb->derr;
    if (ok) ok = dosrt::commit(h) == 0 && !tb->derr;
    if (dosrt::close(h) != 0) ok = false;
    if (!ok) {
        bool reported = tb->derr;
        if (dosrt::unlink(tmp) != 0 && tmp.size() < sizeof tb->leftover) std::strcpy(tb->leftover, tmp.c_str());
        if (!reported && !tb->derr) save_disk_error();
    }
    return ok;
}

}  // namespace

int xgets(char* name) {
    std::memset(name, 0, 20);
    int i = 0;
    xclearbox(240, 170, 410, 240, 1);
    SetXY(256, 190);
    DrawString(gb("请输入文件名:"));
    SetXY(260, 230);

    uint16_t color = tb->o_val.Color;
    tb->o_val.Color = 0;
    apply_o_val();

    int result;
    for (;;) {
        int c = bioskey();
        if (c == 27) {
            result = 1;
            break;
        }
        if (c == 13) {
            result = 0;
            break;
        }
        if (c == '.' || c == '\\') {
            dosrt::putch(7);
        } else if (c >= 0x21 && c <= 0x7E) {
            if (i < 11) {
                if (c >= 'a' && c <= 'z') c -= 32;
                name[i] = char(c);
                DrawString(&name[i]);
                i++;
            }
        } else if (c == 8 && i > 0) {
            i--;
            name[i] = 0;
            xclearbox(260 + 8 * i, 215, 268 + 8 * i, 230, 1);
            SetXY(260 + 8 * i, 230);
        }
    }

    tb->o_val.Color = color;
    apply_o_val();
    return result;
}

// The score goes first into a temporary file of a new name beside the
// target, and to the disk; only then does the old file go and the new one
// take its name, so at every moment a whole score, old or new, is on the
// drive. When a step after the writing fails, the disk-error box shows and
// the new score stays whole in the temporary file.
void save() {
    char* p1 = dosrt::ptr<char>(tb->p1);
    GetImage(233, 126, 534, 280, p1);
    tb->o_val.Color = 0;
    apply_o_val();

    if (xgets(tb->sname) == 0 && tb->sname[0] != 0) {
        std::strcat(tb->sname, ".MUS");
        tb->derr = 0;
        tb->work = 0;

        int attr = dosrt::attrib(tb->sname);
        bool exists = attr >= 0;
        if (exists) exec_err(0);
        if (tb->derr) {
            // reported by the critical-error handler
        } else if (exists && (attr & 0x11)) {
            exec_err(1);  // read-only file or a folder: it cannot be replaced
        } else {
            std::string tmp(tb->sname, folder_length(tb->sname));
            if (write_score(tmp)) {
                if (exists && dosrt::unlink(tb->sname) != 0) {
                    // The old file stays as it was, the new score beside it.
                    if (!tb->derr) save_disk_error();
                } else if (dosrt::rename(tmp, tb->sname) != 0) {
                    if (exists || tb->derr) {
                        // The new score stays whole in the temporary file.
                        if (!tb->derr) save_disk_error();
                    } else {
                        // A name DOS will not take.
                        dosrt::unlink(tmp);
                        exec_err(1);
                    }
                } else if (tb->leftover[0] && std::strncmp(tb->leftover, tb->sname, folder_length(tb->sname)) == 0 &&
                           folder_length(tb->leftover) == folder_length(tb->sname)) {
                    dosrt::unlink(tb->leftover);
                    tb->leftover[0] = 0;
                }
            }
        }
    }

    PutImage(233, 126, p1, 0);
    tb->o_val.Color = 0;
    apply_o_val();
}

// Code 1: the file of the dialog cannot be created or opened. Unless the
// critical-error handler has already told the user, say so and wait for a
// key. The other codes (an existing file about to be replaced or read)
// show nothing.
void exec_err(int n) {
    if (n != 1 || tb->derr) return;
    if (tb->work == 0)
        message_box(250, 180, 360, 220, 256, 208, gb("无法保存文件"));
    else
        message_box(436, 130, 532, 160, 436, 150, gb("无法打开文件"));
}

void load() {
    bool cancelled = false;
    char* p1 = dosrt::ptr<char>(tb->p1);
    GetImage(433, 70, 534, 400, p1);
    uint16_t color = tb->o_val.Color;

    // The base names found, 19 of 9 bytes.
    dosrt::StackBlock finger_block{19 * 9};
    char(*finger)[9] = reinterpret_cast<char(*)[9]>(finger_block.data());
    std::memset(finger, 0, 19 * 9);

    xclearbox(433, 80, 534, 125, 1);
    tb->o_val.Color = 0;
    apply_o_val();
    SetXY(435, 105);
    DrawString(gb("输入盘符字母"));
    tb->work = 1;

    bool chosen = false;
    while (!chosen && !cancelled) {
        int c = bioskey();
        if (c == 13) {
            tb->WLNAME[0] = char('a' + dosrt::getdisk());
            chosen = true;
        } else if ((c >= 'A' && c <= 'E') || (c >= 'a' && c <= 'e')) {
            tb->WLNAME[0] = char(c);
            chosen = true;
        } else if (c == 27) {
            cancelled = true;
        }
    }

    if (!cancelled) {
        int count = 0;
        tb->derr = 0;
        pc::Regs r;
        pc::FarPtr pat = dosrt::far_of(tb->WLNAME);
        r.ds = pat.seg;
        r.dx = pat.off;
        r.cx = 0;  // normal files only
        r = dosrt::dos(0x4E, r);
        if (!tb->derr) {
            pc::Regs d = dosrt::dos(0x2F);
            const char* found = dosrt::ptr<char>(pc::FarPtr(d.es, uint16_t(d.bx + 30)));
            while (!r.cf() && count < 19) {
                chrcpy(finger[count], found);
                count++;
                r = dosrt::dos(0x4F);
            }

            tb->o_val.Color = 0;
            apply_o_val();
            Rectangle(433, 70, 534, 115 + 15 * count, 0);
            xclearbox(434, 71, 533, 114 + 15 * count, 1);
            tb->o_val.Color = 0;
            apply_o_val();

            if (count == 0) {
                SetXY(445, 89);
                DrawString(gb("无保存文件"));
                bioskey();
            } else {
                SetXY(445, 89);
                DrawString(gb("选择文件后"));
                SetXY(450, 105);
                DrawString(gb("按Enter键"));
                for (int k = 0; k < count; k++) {
                    SetXY(450, 125 + 15 * k);
                    DrawString(finger[k]);
                }
                int k = 0;
                PutImage(450, 109 + 15 * k, tb->fix, 1);
                for (;;) {
                    int c = bioskey();
                    if (c == 0x4800 && k > 0) {
                        PutImage(450, 109 + 15 * k, tb->fix, 1);
                        k--;
                        PutImage(450, 109 + 15 * k, tb->fix, 1);
                    } else if (c == 0x5000 && k < count - 1) {
                        PutImage(450, 109 + 15 * k, tb->fix, 1);
                        k++;
                        PutImage(450, 109 + 15 * k, tb->fix, 1);
                    } else if (c == 13) {
                        tb->sname[0] = tb->WLNAME[0];
                        tb->sname[1] = ':';
                        std::strcpy(tb->sname + 2, finger[k]);
                        ffload();
                        break;
                    } else if (c == 27) {
                        cancelled = true;
                        break;
                    }
                }
            }
        }
    }

    PutImage(433, 70, p1, 0);
    tb->o_val.Color = color;
    apply_o_val();
    if (!cancelled) {
        redraw(tb->page);
        PutImage(slot_x(4 * tb->dy + tb->dx / 6, tb->dx % 6), row_y(tb->dy) + 96, tb->kuang, 1);
    }
}

void ffload() {
    std::strcat(tb->sname, ".MUS");
    if (dosrt::attrib(tb->sname) >= 0) exec_err(3);
    if (tb->derr) return;  // the drive failed and the handler has said so
    int h = dosrt::open(tb->sname, 0);
    if (h < 0) {
        exec_err(1);
        return;
    }
    dosrt::StackBlock marker{2};
    marker.put_word(0, 0);
    if (dosrt::read(h, marker.far(), 2) != 2 || marker.word(0) != MUS_MARKER) {
        message_box(436, 130, 532, 160, 436, 150, gb("文件内容无效"));
    } else {
        dosrt::read(h, dosrt::far_of(tb->beat_rec), SCORE_BYTES);
    }
    dosrt::close(h);
}
