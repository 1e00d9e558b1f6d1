// Draws the installer's artwork: every picture the skin layouts name, at the size the layouts
// expect and again at twice that size ("name@2x.png") for high-density screens, into a folder
// tree that the skin packer turns into the archives.
//
//   zentravo-skin-art <output folder>
//
// The look: a pale blue-white window, one blue (#1675FE with its lighter hover and darker
// pressed shades) for everything that can be pressed, grey-blue text glyphs, and the product
// icon (a rounded blue square holding a white "Z") that the logo and the progress animation
// share. Everything is drawn with cairo and pango, so the output is reproducible on any
// machine with the same fonts.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r, g, b, a;
};

constexpr Rgba Hex(unsigned rgb, double a = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}

// The palette, shared by every picture.
constexpr Rgba kBlue = Hex(0x1675FE);
constexpr Rgba kBlueHover = Hex(0x5A9DFD);
constexpr Rgba kBluePressed = Hex(0x1365DB);
constexpr Rgba kBlueDeep = Hex(0x0B4FC0);
constexpr Rgba kInk = Hex(0x282A43);
constexpr Rgba kGlyph = Hex(0x8991AF);
constexpr Rgba kGlyphDark = Hex(0x606178);
constexpr Rgba kLine = Hex(0xCFD6E4);
constexpr Rgba kWhite = Hex(0xFFFFFF);

const char* const kCjkFont = "WenQuanYi Micro Hei, Noto Sans CJK SC, Droid Sans Fallback, sans";
const char* const kLatinFont = "DejaVu Sans, sans";

fs::path g_root;
int g_written = 0;

void Set(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Draws one picture at `scale` pixels per layout pixel and writes it as PNG under the output
// folder. The drawing code works in layout pixels; the scale only adds detail.
void Render(const std::string& name, int w, int h, int scale, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    const fs::path path = g_root / name;
    fs::create_directories(path.parent_path());
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    cairo_surface_destroy(surface);
    ++g_written;
}

// One picture of the given size, and its double-resolution variant for screens of scale
// factor 2 and above ("bg1.png" gets "bg1@2x.png", twice as wide and high).
void Picture(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
    Render(name, w, h, 1, draw);
    const size_t dot = name.rfind('.');
    Render(name.substr(0, dot) + "@2x" + name.substr(dot), w, h, 2, draw);
}

// Centres one line of text on (cx, cy).
// The text is laid out as on a picture of scale 1 whatever the scale it is drawn at, so that
// the glyphs of a double-resolution variant sit where they sit in the picture itself.
void Text(cairo_t* cr, const char* text, const char* family, int pixels, bool bold, Rgba colour, double cx, double cy) {
    static cairo_surface_t* const reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* metrics = cairo_create(reference);
    PangoLayout* layout = pango_cairo_create_layout(metrics);
    cairo_destroy(metrics);
    PangoFontDescription* font = pango_font_description_from_string(family);
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    Set(cr, colour);
    cairo_move_to(cr, cx - logical.width / 2.0 - logical.x, cy - logical.height / 2.0 - logical.y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// The product icon: a rounded blue square with a soft highlight and a white "Z" made of two
// bars and a diagonal, inside the square (x, y, size).
void ProductIcon(cairo_t* cr, double x, double y, double size) {
    const double r = size * 0.24;
    cairo_pattern_t* fill = cairo_pattern_create_linear(x, y, x + size, y + size);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.33, 0.64, 1.0);
    cairo_pattern_add_color_stop_rgb(fill, 1, kBlueDeep.r, kBlueDeep.g, kBlueDeep.b);
    RoundRect(cr, x, y, size, size, r);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);

    // A faint sheen over the upper half.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(x, y, x, y + size * 0.55);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.28);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0.0);
    RoundRect(cr, x, y, size, size, r);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    const double m = size * 0.26;  // margin of the letter inside the square
    const double t = size * 0.13;  // stroke thickness
    const double l = x + m, rt = x + size - m, top = y + m, bottom = y + size - m;
    Set(cr, kWhite);
    cairo_move_to(cr, l, top);
    cairo_line_to(cr, rt, top);
    cairo_line_to(cr, rt, top + t);
    cairo_line_to(cr, l + t * 1.35, bottom - t);
    cairo_line_to(cr, rt, bottom - t);
    cairo_line_to(cr, rt, bottom);
    cairo_line_to(cr, l, bottom);
    cairo_line_to(cr, l, bottom - t);
    cairo_line_to(cr, rt - t * 1.35, top + t);
    cairo_line_to(cr, l, top + t);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Background(cairo_t* cr, int w, int h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.992, 0.996, 1.0);
    cairo_pattern_add_color_stop_rgb(p, 0.55, 0.945, 0.965, 0.996);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.878, 0.922, 0.988);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // Two large soft circles in the lower right corner give the plane some depth.
    for (auto [cx, cy, rad, alpha] :
         {std::tuple{w * 0.92, h * 1.05, h * 0.55, 0.06}, std::tuple{w * 1.02, h * 0.70, h * 0.40, 0.05}}) {
        cairo_arc(cr, cx, cy, rad, 0, 2 * kPi);
        cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, alpha);
        cairo_fill(cr);
    }
}

// A pressable filled shape in one of the three states (0 normal, 1 hover, 2 pressed).
Rgba StateBlue(int state) { return state == 0 ? kBlue : state == 1 ? kBlueHover : kBluePressed; }

void FilledButton(cairo_t* cr, int w, int h, double radius, int state) {
    const Rgba base = StateBlue(state);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, std::min(1.0, base.r + 0.06), std::min(1.0, base.g + 0.06),
                                     std::min(1.0, base.b + 0.03));
    cairo_pattern_add_color_stop_rgb(p, 1, base.r * 0.94, base.g * 0.94, base.b * 0.97);
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Glyph buttons of the title bars: a faint disc behind the glyph on hover and press.
void GlyphBackdrop(cairo_t* cr, int state, bool danger) {
    if (state == 0) return;
    if (danger) cairo_set_source_rgba(cr, 0.93, 0.30, 0.30, state == 1 ? 0.90 : 1.0);
    else cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, state == 1 ? 0.12 : 0.22);
    RoundRect(cr, 1, 1, 22, 22, 5);
    cairo_fill(cr);
}

void CommonButtons() {
    for (int state = 0; state < 3; ++state) {
        const std::string n = std::to_string(state + 1);
        Picture("res/common/minbtn" + n + ".png", 24, 24, [&](cairo_t* cr) {
            GlyphBackdrop(cr, state, false);
            Set(cr, state == 0 ? kGlyph : kGlyphDark);
            cairo_set_line_width(cr, 1.6);
            cairo_move_to(cr, 7, 12.5);
            cairo_line_to(cr, 17, 12.5);
            cairo_stroke(cr);
        });
        Picture("res/common/closebtn" + n + ".png", 24, 24, [&](cairo_t* cr) {
            GlyphBackdrop(cr, state, true);
            Set(cr, state == 0 ? kGlyph : kWhite);
            cairo_set_line_width(cr, 1.6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_move_to(cr, 7.5, 7.5);
            cairo_line_to(cr, 16.5, 16.5);
            cairo_move_to(cr, 16.5, 7.5);
            cairo_line_to(cr, 7.5, 16.5);
            cairo_stroke(cr);
        });
        // The dialogs' close button: smaller, grey, no backdrop, darker when touched.
        Picture("res/common/closebtnM_" + n + ".png", 24, 24, [&](cairo_t* cr) {
            const Rgba c = state == 0 ? Hex(0x9AA0B4) : state == 1 ? Hex(0x5A6078) : Hex(0x282A43);
            if (state > 0) {
                cairo_set_source_rgba(cr, 0, 0, 0, state == 1 ? 0.05 : 0.09);
                cairo_arc(cr, 12, 12, 10, 0, 2 * kPi);
                cairo_fill(cr);
            }
            Set(cr, c);
            cairo_set_line_width(cr, 1.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_move_to(cr, 8, 8);
            cairo_line_to(cr, 16, 16);
            cairo_move_to(cr, 16, 8);
            cairo_line_to(cr, 8, 16);
            cairo_stroke(cr);
        });
    }
}

void MainWindowPictures() {
    for (int i = 1; i <= 4; ++i)
        Picture("res/mainWnd/bg" + std::to_string(i) + ".png", 600, 400, [](cairo_t* cr) { Background(cr, 600, 400); });

    Picture("res/mainWnd/logo.png", 272, 70, [](cairo_t* cr) {
        ProductIcon(cr, 6, 6, 58);
        Text(cr, "Zentravo", kLatinFont, 38, true, kInk, 6 + 58 + 12 + 91, 35);
    });

    for (int state = 0; state < 3; ++state) {
        const std::string n = std::to_string(state + 1);
        Picture("res/mainWnd/installBtn" + n + ".png", 200, 46,
                [&](cairo_t* cr) { FilledButton(cr, 200, 46, 6, state); });
        Picture("res/mainWnd/chDirBtn" + n + ".png", 80, 36, [&](cairo_t* cr) { FilledButton(cr, 80, 36, 4, state); });
        Picture("res/mainWnd/backBtn" + n + ".png", 64, 30, [&](cairo_t* cr) {
            const Rgba c = state == 0 ? kGlyphDark : StateBlue(state);
            if (state > 0) {
                cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, state == 1 ? 0.08 : 0.15);
                RoundRect(cr, 0.5, 0.5, 63, 29, 4);
                cairo_fill(cr);
            }
            Set(cr, c);
            cairo_set_line_width(cr, 1.8);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, 16, 9);
            cairo_line_to(cr, 10, 15);
            cairo_line_to(cr, 16, 21);
            cairo_stroke(cr);
            Text(cr, "返回", kCjkFont, 14, false, c, 37, 15);
        });
    }

    for (int ticked = 0; ticked < 2; ++ticked)
        Picture("res/mainWnd/Cb" + std::to_string(ticked + 1) + ".png", 15, 14, [&](cairo_t* cr) {
            if (ticked) {
                Set(cr, kBlue);
                RoundRect(cr, 0.5, 0, 14, 14, 2.5);
                cairo_fill(cr);
                Set(cr, kWhite);
                cairo_set_line_width(cr, 1.7);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_move_to(cr, 4, 7.2);
                cairo_line_to(cr, 6.6, 9.8);
                cairo_line_to(cr, 11.2, 4.4);
                cairo_stroke(cr);
            } else {
                Set(cr, kWhite);
                RoundRect(cr, 1, 0.5, 13, 13, 2.5);
                cairo_fill_preserve(cr);
                Set(cr, Hex(0xA9B1C7));
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
        });

    for (int hover = 0; hover < 2; ++hover)
        Picture("res/mainWnd/customeBtn" + std::to_string(hover + 1) + ".png", 16, 16, [&](cairo_t* cr) {
            Set(cr, hover ? kInk : kGlyphDark);
            cairo_set_line_width(cr, 1.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, 4.5, 6.5);
            cairo_line_to(cr, 8, 10);
            cairo_line_to(cr, 11.5, 6.5);
            cairo_stroke(cr);
        });

    // A dark bubble pointing down at the licence check box below it.
    Picture("res/mainWnd/tipLbl.png", 120, 36, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 0.16, 0.17, 0.26, 0.88);
        RoundRect(cr, 0, 0, 120, 29, 4);
        cairo_fill(cr);
        cairo_move_to(cr, 14, 28);
        cairo_line_to(cr, 20, 36);
        cairo_line_to(cr, 26, 28);
        cairo_close_path(cr);
        cairo_fill(cr);
        Text(cr, "请阅读后勾选同意", kCjkFont, 13, false, kWhite, 60, 14.5);
    });

    Picture("res/mainWnd/installDirEdit.png", 340, 36, [](cairo_t* cr) {
        Set(cr, kWhite);
        RoundRect(cr, 0.5, 0.5, 339, 35, 4);
        cairo_fill_preserve(cr);
        Set(cr, kLine);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });

    Picture("res/mainWnd/installPrg1.png", 520, 8, [](cairo_t* cr) {
        Set(cr, Hex(0xDCE4F0));
        RoundRect(cr, 0, 0, 520, 8, 4);
        cairo_fill(cr);
    });
    Picture("res/mainWnd/installPrg2.png", 520, 8, [](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 520, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.35, 0.72, 1.0);
        cairo_pattern_add_color_stop_rgb(p, 1, kBlue.r, kBlue.g, kBlue.b);
        RoundRect(cr, 0, 0, 520, 8, 4);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });

    Picture("res/mainWnd/finished.png", 80, 80, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, 0.12);
        cairo_arc(cr, 40, 40, 39, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_t* p = cairo_pattern_create_linear(12, 12, 68, 68);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.33, 0.64, 1.0);
        cairo_pattern_add_color_stop_rgb(p, 1, kBluePressed.r, kBluePressed.g, kBluePressed.b);
        cairo_arc(cr, 40, 40, 31, 0, 2 * kPi);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        Set(cr, kWhite);
        cairo_set_line_width(cr, 5.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, 26, 41);
        cairo_line_to(cr, 36, 51);
        cairo_line_to(cr, 55, 31);
        cairo_stroke(cr);
    });
}

// One arc of the animation, with a tail that fades out behind its head.
void FadingArc(cairo_t* cr, double radius, double head, double sweep, double width, Rgba c, bool clockwise) {
    const int pieces = 24;
    cairo_set_line_width(cr, width);
    // Butt ends, so that neighbouring pieces neither overlap nor leave seams; the head gets a
    // round end of its own.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < pieces; ++i) {
        const double f0 = double(i) / pieces, f1 = double(i + 1) / pieces;
        const double a0 = clockwise ? head - sweep * (1 - f0) : head + sweep * (1 - f0);
        const double a1 = clockwise ? head - sweep * (1 - f1) : head + sweep * (1 - f1);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * (0.08 + 0.92 * f1 * f1));
        cairo_new_path(cr);
        if (clockwise) cairo_arc(cr, 75, 75, radius, a0, a1);
        else cairo_arc_negative(cr, 75, 75, radius, a0, a1);
        cairo_stroke(cr);
    }
    Set(cr, c);
    cairo_new_path(cr);
    cairo_arc(cr, 75 + radius * std::cos(head), 75 + radius * std::sin(head), width / 2, 0, 2 * kPi);
    cairo_fill(cr);
}

// 26 frames of 150×150: the product icon in the middle between two arcs, the outer one
// turning clockwise and the inner one the other way, each a full turn over the 26 frames so
// that the loop has no jump.
void AnimationFrames() {
    constexpr int kFrames = 26;
    for (int f = 0; f < kFrames; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "res/mainWnd/installBtnAnimate/%03d.png", f);
        Picture(name, 150, 150, [f](cairo_t* cr) {
            const double step = 2 * kPi / kFrames;
            cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, 0.06);
            cairo_arc(cr, 75, 75, 70, 0, 2 * kPi);
            cairo_fill(cr);
            FadingArc(cr, 66, -kPi / 2 + f * step, kPi * 1.1, 5, kBlue, true);
            FadingArc(cr, 54, kPi / 2 - f * step, kPi * 0.8, 3.5, kBlueHover, false);
            ProductIcon(cr, 47, 47, 56);
        });
    }
}

void DialogIcons() {
    auto disc = [](cairo_t* cr, Rgba c) {
        cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.16);
        cairo_arc(cr, 20, 20, 20, 0, 2 * kPi);
        cairo_fill(cr);
        Set(cr, c);
        cairo_arc(cr, 20, 20, 15.5, 0, 2 * kPi);
        cairo_fill(cr);
    };
    Picture("res/MessageBoxWnd/icoWarn.png", 40, 40, [&](cairo_t* cr) {
        disc(cr, Hex(0xFA9A14));
        Set(cr, kWhite);
        cairo_set_line_width(cr, 3.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 20, 11.5);
        cairo_line_to(cr, 20, 22.5);
        cairo_stroke(cr);
        cairo_arc(cr, 20, 28, 2, 0, 2 * kPi);
        cairo_fill(cr);
    });
    Picture("res/MessageBoxWnd/icoQuest.png", 40, 40, [&](cairo_t* cr) {
        disc(cr, kBlue);
        Set(cr, kWhite);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_arc(cr, 20, 16, 5, -kPi * 0.95, kPi * 0.35);
        cairo_curve_to(cr, 21.5, 20.5, 20, 21, 20, 23.5);
        cairo_stroke(cr);
        cairo_arc(cr, 20, 28.5, 2, 0, 2 * kPi);
        cairo_fill(cr);
    });
    Picture("res/MessageBoxWnd/icoNetwork.png", 40, 40, [&](cairo_t* cr) {
        disc(cr, Hex(0xF5753B));
        Set(cr, kWhite);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 2.6);
        for (double r : {12.0, 7.5}) {
            cairo_new_path(cr);
            cairo_arc(cr, 20, 27, r, -kPi * 0.78, -kPi * 0.22);
            cairo_stroke(cr);
        }
        cairo_arc(cr, 20, 27, 2.4, 0, 2 * kPi);
        cairo_fill(cr);
        // The slash: the connection is poor.
        cairo_set_line_width(cr, 2.4);
        cairo_move_to(cr, 11, 10);
        cairo_line_to(cr, 29, 30);
        cairo_stroke(cr);
    });
}

// The window and taskbar icon in the sizes desktops ask for.
void WindowIcons() {
    for (int size : {16, 32, 48, 64, 128, 256}) {
        Picture("res/common/icon" + std::to_string(size) + ".png", size, size,
                [size](cairo_t* cr) { ProductIcon(cr, 0, 0, size); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    CommonButtons();
    MainWindowPictures();
    AnimationFrames();
    DialogIcons();
    WindowIcons();
    std::printf("%d pictures written to %s\n", g_written, g_root.c_str());
    return 0;
}
