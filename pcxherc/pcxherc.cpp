/*
 * Decodes a window of a run-length coded picture into a far block of whole bytes. readimghercfile
 * sizes the file, has ReadIMGHERCFileHdr fill the header behind ih, clips the window, loads the
 * encoded bytes into a temporary block and expands them row by row. ih must point to a PcxData
 * before a header is read, and each header read overwrites the last one. A decoded picture is a
 * record plus a separate byte block, and the caller gives both back through freeimgherc.
 */
#include "pcxherc/pcxherc.h"

#include <algorithm>

#include "dosrt/dosrt.h"

PcxData* ih = nullptr;

namespace {

constexpr uint32_t HEADER_BYTES = 128;
constexpr uint16_t READ_BLOCK = 256;
// Together with READ_BLOCK this caps the encoded data taken from a file at 256 * 800 = 204800
// bytes.
constexpr uint32_t READ_BLOCKS = 800;
// Decoded bytes beyond this column are counted but not stored. The window ends at byte 639 / 8 =
// 79 at the latest, so its columns lie inside the store.
constexpr uint16_t LINE_STORE = 320;

// The encoded data as it was read: the block and the bytes it really holds.
struct Encoded {
    pc::FarPtr p;
    uint32_t held;
};

// Reads up to want bytes of an open file into a huge block, in requests that
// fit one DOS read; returns the bytes read or -1 on a read failure.
long read_huge(int h, pc::FarPtr dst, uint32_t want) {
    uint32_t got = 0;
    while (got < want) {
        // A request of 100000 bytes goes out as three of 32768 and one of 1696, each fitting the
        // 16-bit count.
        uint16_t n = uint16_t(std::min<uint32_t>(want - got, 0x8000));
        long r = dosrt::read(h, dst + got, n);
        // A failure after some data is reported as a short read, so -1 means that nothing arrived.
        if (r < 0) return got ? long(got) : -1;
        got += uint32_t(r);
        if (uint32_t(r) < n) break;
    }
    return long(got);
}

}  // namespace

// Seeks to the end and takes the resulting position as the size; -1 stands for a failed open or
// seek.
int32_t reckon_file(const char* filename) {
    int h = dosrt::open(filename, 0);
    if (h < 0) return -1;
    long size = dosrt::lseek(h, 0, 2);
    dosrt::close(h);
    return size < 0 ? -1 : int32_t(size);
}

// Returns 0 on success, -2 if the file does not open, -3 on a short header and -4 on a wrong first
// byte. The bytes go straight into the shared header, so even a rejected file has replaced its
// contents.
int ReadIMGHERCFileHdr(const char* FileName, int Verbose) {
    int h = dosrt::open(FileName, 0);
    if (h < 0) {
        dosrt::printf("IMGHERC FILE %s NOT FOUND\n", FileName);
        return -2;
    }
    IMGHERC_File& d = ih->IMGHERCData;
    long n = dosrt::read(h, dosrt::far_of(&d), sizeof(IMGHERC_File));
    if (n != long(sizeof(IMGHERC_File))) {
        dosrt::print("ERROR READING IMGHERC FILE HEADER\n");
        dosrt::close(h);
        return -3;
    }
    dosrt::close(h);
    const IMGHERCFileHeader& f = d.IMGHERCHeader;
    if (f.Header != 0x0A) {
        dosrt::print("ERROR NOT A IMGHERC FILE\n");
        return -4;
    }
    if (Verbose) {
        dosrt::printf("IMGHERC Image Information For File: %s\n\n", FileName);
        dosrt::printf("\tVersion: %d\n", f.Version);
        dosrt::printf("\tCompression: %s\n", f.Encode == 0 ? "None" : "RLL");
        dosrt::printf("\tBits Per Pixel: %d\n", f.BitPerPix);
        dosrt::printf("\tx1: %d\n", int16_t(f.x1));
        dosrt::printf("\ty1: %d\n", int16_t(f.y1));
        dosrt::printf("\tx2: %d\n", int16_t(f.x2));
        dosrt::printf("\ty2: %d\n", int16_t(f.y2));
        dosrt::printf("\tHoriz Resolution: %d\n", int16_t(f.Hres));
        dosrt::printf("\tVert  Resolution: %d\n", int16_t(f.Vres));
        dosrt::printf("\tVMode: %d\n", d.Info.Vmode);
        dosrt::printf("\tNumber of Planes: %d\n", d.Info.NumOfPlanes);
        dosrt::printf("\tBytes Per Scan Line One Plane: %d\n", int16_t(d.Info.BytesPerLine));
        dosrt::print("\nHit any key to proceed\n");
        dosrt::dos(0x08);  // one key, no echo
        dosrt::printf("Color Register Values for IMGHERC file: %s\n\n", FileName);
        for (int i = 0; i < 16; i++) {
            const IMGHERCPalette& c = d.Palette[i];
            dosrt::printf("Palette Index: %2d R = %2x G = %2x B = %2x\n", i, c.Red, c.Green, c.Blue);
        }
        dosrt::dos(0x08);
    }
    return 0;
}

// Returns 1 with a picture, 0 when the file or window is unusable and -1 when memory runs out. The
// window corners are inclusive dot coordinates.
int readimghercfile(const char* filename, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, pc::FarPtr* imgherc) {
    int32_t fsize = reckon_file(filename);
    if (fsize == 0) return 0;

    pc::FarPtr rec = dosrt::farcalloc(sizeof(IMGHERCImage));
    *imgherc = rec;
    if (rec.null()) {
        dosrt::print(" Memory not enough.\n");
        return -1;
    }
    // A picture that cannot be read whole is not handed out: its blocks go
    // back to DOS and the caller's pointer is null.
    pc::FarPtr pic;
    // Captures pic by reference, so an exit after the picture block is allocated releases that
    // block as well as the record.
    auto give_up = [&](int result) {
        dosrt::farfree(pic);
        dosrt::farfree(rec);
        *imgherc = pc::FarPtr();
        return result;
    };
    if (ReadIMGHERCFileHdr(filename, 0) != 0) return give_up(0);
    const IMGHERC_File& hd = ih->IMGHERCData;
    uint16_t last_row = hd.IMGHERCHeader.y2;
    uint16_t planes = hd.Info.NumOfPlanes;
    uint16_t bpl = hd.Info.BytesPerLine;

    if (x1 > x2 || y1 > y2) {
        dosrt::print("Invalid x,y.\n");
        return give_up(0);
    }
    if (y1 > last_row) {
        dosrt::print("Y1 out of image.\n");
        return give_up(0);
    }
    x2 = std::min<uint16_t>(x2, 639);
    y2 = std::min<uint16_t>(y2, 399);
    y2 = std::min<uint16_t>(y2, last_row);
    // A window that starts right of column 639 or below row 399 has nothing
    // left after the clip.
    if (x1 > x2 || y1 > y2) {
        dosrt::print("Invalid x,y.\n");
        return give_up(0);
    }

    IMGHERCImage* img = dosrt::ptr<IMGHERCImage>(rec);
    // These keep the dot positions that byte columns lose: x1 = 13 and x2 = 20 give leftleft 5 and
    // rightleft 5, with a width of 2 bytes.
    img->leftleft = x1 % 8;
    img->rightleft = x2 % 8 + 1;
    uint16_t bx1 = x1 / 8, bx2 = x2 / 8;
    uint16_t width = uint16_t(bx2 - bx1 + 1);
    uint16_t height = uint16_t(y2 - y1 + 1);
    img->width = width;
    img->height = height;

    // Rows the data does not reach stay dark.
    pic = dosrt::farcalloc(uint32_t(height) * width);
    img = dosrt::ptr<IMGHERCImage>(rec);
    img->bufferp = pic;
    if (pic.null()) {
        dosrt::print("Memory not enough.\n");
        return give_up(-1);
    }

    uint32_t enc_size = fsize > int32_t(HEADER_BYTES) ? uint32_t(fsize) - HEADER_BYTES : 0;
    Encoded enc{enc_size ? dosrt::farmalloc(enc_size) : pc::FarPtr{}, 0};
    if (enc.p.null()) {
        dosrt::print(" Memory not enough.\n");
        return give_up(-1);
    }
    auto fail = [&](const char* msg) {
        dosrt::print(msg);
        dosrt::farfree(enc.p);
        return give_up(0);
    };

    // The header reader has closed its own handle, so the file is opened again and positioned just
    // past the header.
    int h = dosrt::open(filename, 0);
    if (h < 0) {
        dosrt::printf("Couldn't open %s.\n", filename);
        dosrt::farfree(enc.p);
        return give_up(0);
    }
    if (dosrt::lseek(h, HEADER_BYTES, 0) != long(HEADER_BYTES)) {
        dosrt::close(h);
        return fail("File read error.\n");
    }
    long got = read_huge(h, enc.p, std::min<uint32_t>(enc_size, READ_BLOCK * READ_BLOCKS));
    // Also catches the -1 of a failed read, since the comparison is signed.
    if (got < long(READ_BLOCK)) {
        dosrt::close(h);
        return fail("File read error.\n");
    }
    // Decoding is bounded by the bytes that arrived, not by the size of the block, because the
    // rest of the block was never filled.
    enc.held = uint32_t(got);
    if (dosrt::close(h) != 0) return fail("File close error.\n");

    // The encoded block may pass 64 KiB: read it by linear address.
    pc::Machine& m = dosrt::machine();
    uint32_t base = enc.p.linear();
    auto src = [&](uint32_t i) { return m.rb(base + i); };
    uint32_t pos = 0;

    // Skip the rows above the window, counting decoded bytes.
    uint64_t skip = uint64_t(y1) * planes * bpl;
    uint64_t counted = 0;
    while (counted < skip) {
        if (pos >= enc.held) return fail("File read error.\n");
        uint8_t b = src(pos);
        // Two high bits set mark a run whose length is the low six bits: C5 3F stands for five
        // bytes of 3F. A single data byte of C0 or above therefore has to be stored as a run of
        // one, such as C1 FF.
        if ((b & 0xC0) == 0xC0) {
            if (pos + 1 >= enc.held) return fail("File read error.\n");
            // A run is consumed whole, so the window starts at the right byte only if runs end at
            // the boundary above it.
            counted += b & 0x3F;
            pos += 2;
        } else {
            counted += 1;
            pos += 1;
        }
    }

    // Decode each window row into the line store and keep its byte columns.
    uint8_t line[LINE_STORE];
    uint8_t* out = m.host_linear(pic.linear(), uint32_t(height) * width);
    for (uint32_t row = 0; row < height; row++) {
        std::fill(line, line + LINE_STORE, 0);
        uint32_t n = 0;
        while (n < bpl) {
            if (pos >= enc.held) return fail("File read error.\n");
            uint8_t b = src(pos);
            if ((b & 0xC0) == 0xC0) {
                if (pos + 1 >= enc.held) return fail("File read error.\n");
                uint8_t v = src(pos + 1);
                uint32_t c = b & 0x3F;
                // n advances even past the store, because it also decides when the row is
                // complete.
                for (uint32_t k = 0; k < c; k++, n++)
                    if (n < LINE_STORE) line[n] = v;
                pos += 2;
            } else {
                if (n < LINE_STORE) line[n] = b;
                n++;
                pos += 1;
            }
        }
        // Columns bx1 to bx2 inclusive are width bytes, so the output rows follow each other
        // without padding.
        std::copy(line + bx1, line + bx2 + 1, out + row * width);
    }

    dosrt::farfree(enc.p);
    return 1;
}

// The byte block goes first because its address is held in the record. A null pointer, or a record
// without a block, is accepted.
void freeimgherc(pc::FarPtr imgherc) {
    if (imgherc.null()) return;
    const IMGHERCImage* img = dosrt::ptr<IMGHERCImage>(imgherc);
    if (!img->bufferp.null()) dosrt::farfree(img->bufferp);
    dosrt::farfree(imgherc);
}
