#pragma once
#include <cairo.h>

#include <map>
#include <string>
#include <vector>

#include "toolkit/image.h"
#include "toolkit/types.h"

typedef struct _PangoLayout PangoLayout;

namespace toolkit {

struct FontSpec {
    std::string family = "Sans";
    int size = 12;  // pixel height
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

// The fonts of a window by id.
class FontTable {
public:
    void Set(int id, const FontSpec& font) { fonts_[id] = font; }
    void SetDefault(int id) { defaultId_ = id; }
    // The font of that id; the default font for an unknown id (or -1).
    const FontSpec& Get(int id) const;
    bool Has(int id) const { return fonts_.count(id) != 0; }

private:
    std::map<int, FontSpec> fonts_;
    int defaultId_ = 0;
    FontSpec fallback_;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextStyle {
    HAlign h = HAlign::Left;
    VAlign v = VAlign::Center;
    bool multiline = false;
    bool endEllipsis = false;
};

struct ShadowSettings {
    bool enabled = false;
    int size = 0;        // -20..20
    int sharpness = 0;   // 0..20
    int darkness = 255;  // 0..255
    Point offset;        // -20..20 each
    Color color = 0xFF000000u;
    std::string image;  // drawn from a picture instead when set
    Rect imageCorner;
    Rect imageHole;
    // Room the shadow needs around the window on each side.
    Rect Margins() const;
};

// A text as the painter drew it, for checks that no text of a layout is cut.
struct DrawnText {
    Rect box;      // the rectangle the text has to fit in
    Rect visible;  // the part of the box that is not clipped away by the containers
    Rect ink;      // where the text's pixels fell (an empty rectangle for blank text)
    std::string text;
    int layoutSize = 0;  // the font's pixel height as the layout gives it
    int size = 0;        // the pixel height drawn
    Size extent;         // the text's logical size (wrapped at the box's width when multi-line)
    bool multiline = false;
    bool scrolls = false;  // an edit's line, which scrolls instead of being cut: only its height counts
};

// The pixel height a text is drawn at when the desktop enlarges texts by textScale: the
// layout's size times the scale, stepped back towards the layout's own size while the text
// would not fit its box at that size (wider than the box on one line, taller than the box
// wrapped at its width). So a text grows where the layout leaves room and is never cut where
// the layout's own size is not. A scale of 1 gives the layout's size without measuring.
int FittedTextSize(const std::string& text, const FontSpec& font, const Rect& box, const TextStyle& style,
                   double textScale);

// Everything the drawing of a control may use: a cairo context, the window's fonts and its
// pictures. The same painter draws into a window and into an image surface. Coordinates are
// layout pixels; the surface's device scale (a high-density screen, or an off-screen picture
// at 2×) maps them to its pixels, and pictures are read from their double-resolution
// variants when the surface has more than one pixel per layout pixel.
class Painter {
public:
    Painter(cairo_t* cr, const FontTable& fonts, ImageCache& images, double deviceScale = 1.0, double textScale = 1.0)
        : cr_(cr), fonts_(fonts), images_(images), deviceScale_(deviceScale), textScale_(textScale) {}

    cairo_t* Cairo() const { return cr_; }
    ImageCache& Images() const { return images_; }
    double DeviceScale() const { return deviceScale_; }
    double TextScale() const { return textScale_; }
    // Every text drawn from now on is appended to texts (nullptr stops it).
    void RecordTexts(std::vector<DrawnText>* texts) { texts_ = texts; }
    bool RecordsTexts() const { return texts_ != nullptr; }
    // Records a text drawn by a control itself: the layout placed at origin inside box.
    void NoteText(const Rect& box, PangoLayout* layout, Point origin, int layoutSize, bool multiline, bool scrolls);

    void FillRect(const Rect& r, Color color, Size round = {});
    void DrawBorder(const Rect& r, Color color, int width, Size round = {});
    // False when the picture is missing (nothing is drawn then).
    bool DrawImage(const Rect& controlRect, const ImageRef& ref);
    bool DrawImage(const Rect& controlRect, const std::string& reference);
    void DrawText(const Rect& r, const std::string& text, int fontId, Color color, const TextStyle& style);

    void PushClip(const Rect& r);
    void PopClip();

private:
    cairo_t* cr_;
    const FontTable& fonts_;
    ImageCache& images_;
    double deviceScale_;
    double textScale_;
    std::vector<DrawnText>* texts_ = nullptr;
};

// The device scale of the surface a context draws on (1 for a plain image surface).
double SurfaceDeviceScale(cairo_t* cr);

// Text layouts. The same font options are used for measuring and for drawing on any surface,
// so that window and off-screen pictures agree to the pixel.
PangoLayout* CreateTextLayout(cairo_t* cr, const FontSpec& font);  // cr may be null (measuring)
Size MeasureText(const std::string& text, const FontSpec& font, int maxWidth = -1);
// How many characters of the text no installed font can show (drawn as boxes).
int CountMissingGlyphs(const std::string& text, const FontSpec& font);

// The pango family list for a layout family: the named family first, then installed faces
// that cover Chinese, so that a missing family such as 微软雅黑 never shows boxes.
std::string FontFamilyList(const std::string& family);

// Draws the window's drop shadow (computed or from its picture) around a client rectangle.
void PaintShadow(cairo_t* cr, const Rect& client, const ShadowSettings& shadow, Size roundCorner, ImageCache& images);

// Adds a rounded rectangle path (corner ellipse of round.cx × round.cy).
void RoundedRectPath(cairo_t* cr, const Rect& r, Size round);

void SetSourceColor(cairo_t* cr, Color color);

}  // namespace toolkit
