#include "convert/sheet.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

#include "convert/timeline.h"

namespace tbscore {

namespace {

// A4 portrait in points, and the page's parts.
constexpr double kPageW = 595.28, kPageH = 841.89;
constexpr double kMarginX = 56, kTop = 56;
constexpr double kTitleBlock = 84;  // title and the key/tempo line, on the first page
constexpr double kRowPitch = 52;
constexpr double kBarW = (kPageW - 2 * kMarginX) / 4;
constexpr double kPageGap = 24;  // between pages on one picture
constexpr const char* kFont = "Noto Serif CJK SC";

struct CairoDel {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(PangoLayout* l) const { g_object_unref(l); }
    void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
template <class T>
using Own = std::unique_ptr<T, CairoDel>;

cairo_status_t append(void* closure, const unsigned char* data, unsigned int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + len);
    return CAIRO_STATUS_SUCCESS;
}

// Text at (x, y): align -1 left, 0 centred, 1 right; y is the baseline.
// Returns the width drawn.
double text(cairo_t* cr, const std::string& s, double x, double y, double pt, int align, bool bold = false) {
    Own<PangoLayout> l(pango_cairo_create_layout(cr));
    Own<PangoFontDescription> f(pango_font_description_from_string(kFont));
    pango_font_description_set_absolute_size(f.get(), pt * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(f.get(), PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(l.get(), f.get());
    pango_layout_set_text(l.get(), s.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_extents(l.get(), &ink, &logical);
    double w = double(logical.width) / PANGO_SCALE;
    double base = double(pango_layout_get_baseline(l.get())) / PANGO_SCALE;
    double left = align < 0 ? x : align == 0 ? x - w / 2 : x - w;
    cairo_move_to(cr, left, y - base);
    pango_cairo_show_layout(cr, l.get());
    return w;
}

void dot(cairo_t* cr, double x, double y) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 1.5, 0, 2 * M_PI);
    cairo_fill(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, double w) {
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// One bar: its non-empty cells spread evenly over the bar's width, with
// the underlines of neighbouring short cells joined.
void draw_bar(cairo_t* cr, const Score& s, int page, int bar, double x0, double base) {
    std::vector<uint16_t> cells;
    for (int sl = 0; sl < kSlots; ++sl)
        if (uint16_t v = s.at(page, bar, sl)) cells.push_back(v);
    const double pad = 7;  // room beside the bar lines
    const double cell_w = (kBarW - 2 * pad) / double(std::max<size_t>(cells.size(), 4));
    const double start = x0 + (kBarW - cell_w * double(cells.size())) / 2;
    const double digit_h = kDigitPt * 0.72;  // height of a digit above its baseline
    const double under_y = base + 3.5;
    bool any_short = false;
    for (uint16_t v : cells) any_short = any_short || (v & kUnderline);
    const double low_y = base + (any_short ? 8.5 : 5);
    for (size_t i = 0; i < cells.size(); ++i) {
        uint16_t v = cells[i];
        double cx = start + cell_w * (double(i) + 0.5);
        if (v == kHold) {
            line(cr, cx - 4.5, base - digit_h / 2, cx + 4.5, base - digit_h / 2, 1.4);
            continue;
        }
        bool note = is_note(v);
        std::string glyph = note ? std::string(1, char('0' + degree_of(v))) : "0";
        // The sharp first, at the digit's upper left, so the text reads "♯4".
        if (note && (v & kSharp)) text(cr, "\u266F", cx - 5.2, base - digit_h * 0.45, kDigitPt * 0.6, 1);
        text(cr, glyph, cx, base, kDigitPt, 0);
        if (note && octave_of(v) == 3) dot(cr, cx, base - digit_h - 4);
        if (note && octave_of(v) == 1) dot(cr, cx, low_y);
        // Underlines: one line across a run of short cells.
        bool shrt = (v & kUnderline) && (note || v == kShortRest);
        bool prev = i > 0 && (cells[i - 1] & kUnderline) && (is_note(cells[i - 1]) || cells[i - 1] == kShortRest);
        if (shrt && !prev) {
            size_t j = i;
            while (j + 1 < cells.size() && (cells[j + 1] & kUnderline) &&
                   (is_note(cells[j + 1]) || cells[j + 1] == kShortRest))
                ++j;
            double a = cx - cell_w / 2 + cell_w * 0.18, b = start + cell_w * (double(j) + 0.5) + cell_w / 2 - cell_w * 0.18;
            line(cr, a, under_y, b, under_y, 1.0);
        }
    }
}

void draw_page(cairo_t* cr, const Score& s, const Settings& st, const std::vector<SheetRow>& rows, int pg,
               int n_pages) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, kPageW, kPageH);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    double y = kTop;
    if (pg == 0) {
        text(cr, st.title, kPageW / 2, y + 20, 20, 0, true);
        int bpm = int(std::lround(60000.0 / quarter_ms(st.speed)));
        text(cr, "1=C", kMarginX, y + 52, 12, -1);
        text(cr, "\u2669=" + std::to_string(bpm), kMarginX + 42, y + 52, 12, -1);
        y += kTitleBlock;
    }
    size_t first = size_t(pg) * kRowsPerPage;
    for (size_t r = first; r < rows.size() && r < first + kRowsPerPage; ++r) {
        double base = y + 30 + kRowPitch * double(r - first);
        const auto& bars = rows[r].bars;
        for (size_t b = 0; b < bars.size(); ++b) {
            double x0 = kMarginX + kBarW * double(b);
            draw_bar(cr, s, bars[b].first, bars[b].second, x0, base);
            double xe = x0 + kBarW, top = base - kDigitPt * 0.72 - 9, bottom = base + 11;
            bool last = r + 1 == rows.size() && b + 1 == bars.size();
            if (last) {  // the final double bar: thin, then thick
                line(cr, xe - 4.5, top, xe - 4.5, bottom, 0.8);
                line(cr, xe - 1, top, xe - 1, bottom, 2.6);
            } else {
                line(cr, xe, top, xe, bottom, 0.8);
            }
        }
    }
    text(cr, std::to_string(pg + 1) + " / " + std::to_string(n_pages), kPageW / 2, kPageH - 30, 10, 0);
}

}  // namespace

std::vector<SheetRow> sheet_rows(const Score& s) {
    std::vector<SheetRow> rows;
    for (int p = 0; p < kPages; ++p) {
        if (page_skipped(s, p)) continue;
        for (int r = 0; r < 3; ++r) {
            SheetRow row;
            for (int b = 4 * r; b < 4 * r + 4; ++b)
                if (!s.bar_empty(p, b)) row.bars.push_back({p, b});
            if (!row.bars.empty()) rows.push_back(row);
        }
    }
    return rows;
}

int sheet_pages(const Score& s) {
    size_t n = sheet_rows(s).size();
    return std::max(1, int((n + kRowsPerPage - 1) / kRowsPerPage));
}

bool sheet_bytes(const Score& s, const Settings& st, SheetKind kind, std::vector<uint8_t>& out, std::string& err) {
    out.clear();
    auto rows = sheet_rows(s);
    int n = std::max(1, int((rows.size() + kRowsPerPage - 1) / kRowsPerPage));
    const double tall = kPageH * n + kPageGap * (n - 1);
    const double scale = kind == SheetKind::Png ? kPngDpi / 72 : 1;
    Own<cairo_surface_t> surf;
    switch (kind) {
    case SheetKind::Pdf: surf.reset(cairo_pdf_surface_create_for_stream(append, &out, kPageW, kPageH)); break;
    case SheetKind::Svg: surf.reset(cairo_svg_surface_create_for_stream(append, &out, kPageW, tall)); break;
    case SheetKind::Png:
        surf.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(kPageW * scale)),
                                              int(std::ceil(tall * scale))));
        break;
    }
    if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) {
        err = std::string("cannot draw the sheet: ") + cairo_status_to_string(cairo_surface_status(surf.get()));
        return false;
    }
    if (kind == SheetKind::Pdf) {
        std::string title = st.title;
        cairo_pdf_surface_set_metadata(surf.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surf.get(), CAIRO_PDF_METADATA_CREATOR, "tbconv");
    }
    {
        Own<cairo_t> cr(cairo_create(surf.get()));
        cairo_scale(cr.get(), scale, scale);
        if (kind != SheetKind::Pdf) {  // the gaps between the pages
            cairo_set_source_rgb(cr.get(), 0.6, 0.6, 0.6);
            cairo_paint(cr.get());
        }
        for (int pg = 0; pg < n; ++pg) {
            cairo_save(cr.get());
            if (kind != SheetKind::Pdf) cairo_translate(cr.get(), 0, (kPageH + kPageGap) * pg);
            draw_page(cr.get(), s, st, rows, pg, n);
            cairo_restore(cr.get());
            if (kind == SheetKind::Pdf) cairo_show_page(cr.get());
        }
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            err = std::string("cannot draw the sheet: ") + cairo_status_to_string(cairo_status(cr.get()));
            return false;
        }
    }
    if (kind == SheetKind::Png) {
        cairo_surface_flush(surf.get());
        if (cairo_surface_write_to_png_stream(surf.get(), append, &out) != CAIRO_STATUS_SUCCESS) {
            err = "cannot encode the sheet as PNG";
            return false;
        }
    } else {
        cairo_surface_finish(surf.get());
        if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) {
            err = "cannot finish the sheet";
            return false;
        }
    }
    return true;
}

namespace {
Outcome sheet(const Song& song, const Settings& st, SheetKind kind, std::vector<uint8_t>& out) {
    Outcome r;
    r.ok = sheet_bytes(song.score, st, kind, out, r.error);
    if (r.ok && sheet_rows(song.score).empty()) r.warnings.push_back("the score is empty: the sheet shows only its title");
    return r;
}
}  // namespace

Outcome write_sheet_pdf(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return sheet(song, st, SheetKind::Pdf, out);
}
Outcome write_sheet_svg(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return sheet(song, st, SheetKind::Svg, out);
}
Outcome write_sheet_png(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return sheet(song, st, SheetKind::Png, out);
}

}  // namespace tbscore
