// The display list drawn with cairo and pango, for PDF, SVG and PNG.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

#include "convert/sheet.h"

namespace tbscore {

namespace {

using sheet::Item;
using sheet::Kind;

// One deleter for all the C handles used here: the pointer's type picks the overload, so Own<T>
// releases each with its own library call.
struct CairoDel {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(PangoLayout* l) const { g_object_unref(l); }
    void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
    void operator()(PangoAttrList* a) const { pango_attr_list_unref(a); }
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
template <class T>
using Own = std::unique_ptr<T, CairoDel>;

// Cairo hands over the encoded file in pieces, in order; closure is the caller's vector, which
// must outlive the surface that writes to it.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + len);
    return CAIRO_STATUS_SUCCESS;
}

// Text as the layout measured it: unhinted metrics, no kerning, the left
// end and the baseline where the layout put them.
struct TextSetter {
    // One layout serves all text items; show sets its font and text anew each time.
    Own<PangoLayout> layout;
    Own<PangoFontDescription> regular, bold;
    explicit TextSetter(cairo_t* cr) : layout(pango_cairo_create_layout(cr)) {
        Own<cairo_font_options_t> fo(cairo_font_options_create());
        cairo_font_options_set_hint_metrics(fo.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fo.get(), CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), fo.get());
        // Pango does not notice by itself that the context's font options changed; this makes the
        // layout drop what it worked out under the old ones.
        pango_layout_context_changed(layout.get());
        Own<PangoAttrList> attrs(pango_attr_list_new());
        // The list takes over the attribute, so only the list needs an owner here; the layout then
        // holds its own reference to it.
        pango_attr_list_insert(attrs.get(), pango_attr_font_features_new("kern 0"));
        pango_layout_set_attributes(layout.get(), attrs.get());
        regular.reset(pango_font_description_from_string(sheet::kFontFamily));
        bold.reset(pango_font_description_copy(regular.get()));
        pango_font_description_set_weight(bold.get(), PANGO_WEIGHT_BOLD);
    }
    void show(cairo_t* cr, const Item& it) {
        PangoFontDescription* f = it.bold ? bold.get() : regular.get();
        // An absolute size is in the drawing's units, not scaled by a font resolution; Pango
        // counts in 1/PANGO_SCALE of a unit.
        pango_font_description_set_absolute_size(f, it.size * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), f);
        pango_layout_set_text(layout.get(), it.text.c_str(), -1);
        // Pango draws from the layout's top left corner, while y0 is the baseline. With y0 = 100
        // and a baseline 9 below the top, drawing starts at 91.
        double base = double(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
        cairo_move_to(cr, it.x0, it.y0 - base);
        pango_cairo_show_layout(cr, layout.get());
    }
};

void draw_item(cairo_t* cr, TextSetter& ts, const Item& it) {
    switch (it.kind) {
    case Kind::Text: ts.show(cr, it); break;
    case Kind::Line:
        cairo_set_line_width(cr, it.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, it.x0, it.y0);
        cairo_line_to(cr, it.x1, it.y1);
        cairo_stroke(cr);
        break;
    // A Bezier curve with both control points raised by up rises 3/4 of that at its middle, hence
    // the 4/3. For x 0 to 50 and h = 6, up is 8, the control points sit at x 10 and 40, and the
    // top is 6 above the ends.
    case Kind::Arc: {
        double dx = (it.x1 - it.x0) / 5, up = it.h * 4 / 3;
        cairo_set_line_width(cr, it.width);
        cairo_move_to(cr, it.x0, it.y0);
        cairo_curve_to(cr, it.x0 + dx, it.y0 - up, it.x1 - dx, it.y1 - up, it.x1, it.y1);
        cairo_stroke(cr);
        break;
    }
    case Kind::Dot:
        // cairo_arc draws a line from the current point if there is one, so a point left by an
        // earlier item is dropped first.
        cairo_new_path(cr);
        cairo_arc(cr, it.x0, it.y0, it.size, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Kind::Circle:
        cairo_new_path(cr);
        cairo_set_line_width(cr, it.width);
        cairo_arc(cr, it.x0, it.y0, it.size, 0, 2 * M_PI);
        cairo_stroke(cr);
        break;
    }
}

}  // namespace

// Makes the surface for the kind, draws the pages in layout units, then completes the encoding
// into out. The result counts only when this returns true, since bytes can reach out before a
// later step fails.
bool draw_sheet(const sheet::Layout& l, SheetKind kind, const std::string& title, std::vector<uint8_t>& out,
                std::string& err) {
    using sheet::kPageGap;
    using sheet::kPageH;
    using sheet::kPageW;
    out.clear();
    // A layout without pages still gives one white page.
    int n = std::max<int>(1, int(l.pages.size()));
    // Gaps lie only between pages: three pages take three heights and two gaps.
    const double tall = kPageH * n + kPageGap * (n - 1);
    // Layout units are 1/72 inch, as in PDF, so 72 of them become 150 pixels in the PNG.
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
    // Cairo returns a surface in an error state rather than null, so the status tells whether it
    // was made.
    if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) {
        err = std::string("cannot draw the sheet: ") + cairo_status_to_string(cairo_surface_status(surf.get()));
        return false;
    }
    if (kind == SheetKind::Pdf) {
        cairo_pdf_surface_set_metadata(surf.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surf.get(), CAIRO_PDF_METADATA_CREATOR, "tbconv");
    }
    {
        // This block lets go of the text setter and the context before the surface is completed
        // below.
        Own<cairo_t> cr(cairo_create(surf.get()));
        // The scale comes before the text setter because Pango takes over the context's
        // transformation when it creates the layout.
        cairo_scale(cr.get(), scale, scale);
        TextSetter ts(cr.get());
        // Grey covers the whole picture first; the white pages painted over it leave it showing
        // only in the gaps.
        if (kind != SheetKind::Pdf) {  // the gaps between the pages
            cairo_set_source_rgb(cr.get(), 0.6, 0.6, 0.6);
            cairo_paint(cr.get());
        }
        for (int pg = 0; pg < n; ++pg) {
            // Save and restore keep each page's shift from adding to the last one's.
            cairo_save(cr.get());
            if (kind != SheetKind::Pdf) cairo_translate(cr.get(), 0, (kPageH + kPageGap) * pg);
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_rectangle(cr.get(), 0, 0, kPageW, kPageH);
            cairo_fill(cr.get());
            cairo_set_source_rgb(cr.get(), 0, 0, 0);
            if (size_t(pg) < l.pages.size())
                for (const Item& it : l.pages[size_t(pg)].items) draw_item(cr.get(), ts, it);
            cairo_restore(cr.get());
            if (kind == SheetKind::Pdf) cairo_show_page(cr.get());
        }
        // A cairo error sticks to the context and turns later calls into no-ops, so one check
        // after the loop covers all the drawing.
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
        // Finishing sends the remaining bytes through append, so it must happen before out is
        // handed back, and the status is read after it to catch an error in that last part.
        cairo_surface_finish(surf.get());
        if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) {
            err = "cannot finish the sheet";
            return false;
        }
    }
    return true;
}

}  // namespace tbscore
