// The installer's pages on high-density screens and under the desktop's text enlargement:
// every picture has its double-resolution variant, every page drawn at 1.5 and 2 carries more
// detail than its scale-1 picture enlarged (in the texts and in the artwork), keeps its
// layout, and no text of any page is cut at 125 % text size.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui/skin_archive.h"
#include "ui/skin_frame.h"
#include "ui/skin_preview.h"
#include "ui_test_support.h"

namespace {

using toolkit::Rect;

int Be32(const std::string& bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
}

TEST(HiDpiSkin, EveryPictureHasAVariantOfTwiceItsSize) {
    auto skin = ui::OpenEmbeddedSkin(ui::kSkinResourceType, ui::kSkinResourceId);
    auto variants = ui::OpenEmbeddedSkin(ui::kSkinResourceType, ui::kSkinDoubleResolutionResourceId);
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(variants, nullptr);
    auto resources = ui::SkinResources(std::string(ui::kSkinResourceType), ui::kSkinResourceId);
    size_t pictures = 0;
    for (const std::string& name : skin->StoredNames()) {
        ASSERT_EQ(name.find("@2x"), std::string::npos) << "variants stay out of the main archive: " << name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        ++pictures;
        const std::string plain = *skin->Read(name);
        const std::string variantName = name.substr(0, name.size() - 4) + "@2x.png";
        const auto variant = variants->Read(variantName);
        ASSERT_TRUE(variant) << variantName;
        EXPECT_EQ(Be32(*variant, 16), 2 * Be32(plain, 16)) << variantName;
        EXPECT_EQ(Be32(*variant, 20), 2 * Be32(plain, 20)) << variantName;
        // The skin's provider finds it under the layouts' spelling too.
        std::string asLayoutsWrite = variantName;
        for (char& c : asLayoutsWrite)
            if (c == '/') c = '\\';
        EXPECT_EQ(resources->Read(asLayoutsWrite), variant) << asLayoutsWrite;
    }
    EXPECT_EQ(variants->Count(), pictures) << "nothing but variants in the variants' archive";
    EXPECT_EQ(pictures, 67u);
}

// A skin window whose resources lack the double-resolution variants: what the pages would
// look like if the toolkit enlarged the scale-1 pictures.
class WindowWithoutVariants : public ui::PreviewWindow {
public:
    using ui::PreviewWindow::PreviewWindow;
    std::shared_ptr<const toolkit::ResourceProvider> GetResources() const override {
        struct Filter : toolkit::ResourceProvider {
            std::shared_ptr<const toolkit::ResourceProvider> inner;
            std::optional<std::string> Read(const std::string& path) const override {
                if (path.find("@2x") != std::string::npos) return std::nullopt;
                return inner->Read(path);
            }
        };
        auto filter = std::make_shared<Filter>();
        filter->inner = ui::PreviewWindow::GetResources();
        return filter;
    }
};

// The regions of a page that show text, and those that show pictures other than the plain
// background, in layout pixels.
struct Regions {
    std::vector<Rect> text, artwork;
};

Regions RegionsOf(toolkit::SkinWindowBase& window) {
    Regions regions;
    const toolkit::Size client = window.GetClientSize();
    window.GetRoot()->ForEach([&](toolkit::Control& c) {
        if (!c.IsVisibleOnScreen()) return;
        const Rect r = c.GetPos().Intersect(Rect::FromXYWH(0, 0, client.cx, client.cy));
        if (r.Empty() || (r.Width() == client.cx && r.Height() == client.cy)) return;
        auto* button = dynamic_cast<toolkit::Button*>(&c);
        const bool picture = !c.GetBkImage().empty() || (button && !button->GetNormalImage().empty()) ||
                             c.GetClass().find("Sequence") != std::string::npos;
        if (!c.GetText().empty()) regions.text.push_back(r);
        else if (picture) regions.artwork.push_back(r);
    });
    return regions;
}

double Luma(cairo_surface_t* s, int x, int y) {
    const toolkit::Color p = uitest::PixelAt(s, x, y);
    return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
}

// Mean squared luminance step between neighbouring pixels over the regions (layout pixels,
// scaled to the surface's pixels): fine detail and sharp edges raise it, blur lowers it.
double GradientEnergy(cairo_surface_t* s, const std::vector<Rect>& regions, double scale) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    double sum = 0;
    long count = 0;
    for (const Rect& r : regions) {
        const int x0 = static_cast<int>(r.left * scale), y0 = static_cast<int>(r.top * scale);
        const int x1 = std::min(w - 1, static_cast<int>(r.right * scale)),
                  y1 = std::min(h - 1, static_cast<int>(r.bottom * scale));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double here = Luma(s, x, y);
                const double dx = Luma(s, x + 1, y) - here, dy = Luma(s, x, y + 1) - here;
                sum += dx * dx + dy * dy;
                ++count;
            }
    }
    return count ? sum / count : 0;
}

// The scale-1 picture enlarged to the size of a scale-s one, as a screen would show a program
// that knows nothing of scale factors (bilinear).
cairo_surface_t* Enlarged(cairo_surface_t* plain, double scale) {
    const int w = static_cast<int>(std::ceil(cairo_image_surface_get_width(plain) * scale - 1e-9));
    const int h = static_cast<int>(std::ceil(cairo_image_surface_get_height(plain) * scale - 1e-9));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, plain, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

struct Rendering {
    cairo_surface_t* surface = nullptr;
    Regions regions;
    std::vector<toolkit::DrawnText> texts;
    std::map<std::string, Rect> controls;  // every visible named control, layout pixels
};

template <class Window = ui::PreviewWindow>
Rendering Render(const ui::PreviewPage& page, double scale, double textScale = 1.0) {
    toolkit::HeadlessHost host;
    host.SetTextScale(textScale);
    host.SetDeviceScale(scale);
    Window window(page.layout);
    Rendering out;
    if (auto error = ui::PreparePreview(host, window, page)) {
        ADD_FAILURE() << page.file << ": " << *error;
        return out;
    }
    out.surface = window.RenderToSurface(false, scale, &out.texts);
    out.regions = RegionsOf(window);
    window.GetRoot()->ForEach([&](toolkit::Control& c) {
        if (!c.GetName().empty() && c.IsVisibleOnScreen()) out.controls[c.GetName()] = c.GetPos();
    });
    return out;
}

TEST(HiDpiPages, DrawnAtTheScaleTheyCarryMoreDetailThanTheScale1PictureEnlarged) {
    std::printf("%-26s %5s %10s %10s %22s\n", "page", "scale", "text", "artwork", "artwork w/o variants");
    std::map<double, double> artSharp, artPlainOnly;  // by scale, over every page
    for (const auto& page : ui::AllPreviewPages()) {
        Rendering plain = Render(page, 1.0);
        ASSERT_NE(plain.surface, nullptr);
        ASSERT_FALSE(plain.regions.text.empty()) << page.file;
        ASSERT_FALSE(plain.regions.artwork.empty()) << page.file;
        for (double scale : {1.5, 2.0}) {
            Rendering sharp = Render(page, scale);
            Rendering withoutVariants = Render<WindowWithoutVariants>(page, scale);
            cairo_surface_t* enlarged = Enlarged(plain.surface, scale);
            ASSERT_EQ(cairo_image_surface_get_width(sharp.surface), cairo_image_surface_get_width(enlarged));
            const double text = GradientEnergy(sharp.surface, plain.regions.text, scale) /
                                GradientEnergy(enlarged, plain.regions.text, scale);
            const double artEnlarged = GradientEnergy(enlarged, plain.regions.artwork, scale);
            const double art = GradientEnergy(sharp.surface, plain.regions.artwork, scale) / artEnlarged;
            const double artWithout =
                GradientEnergy(withoutVariants.surface, plain.regions.artwork, scale) / artEnlarged;
            artSharp[scale] += art;
            artPlainOnly[scale] += artWithout;
            std::printf("%-26s %5.1f %10.2f %10.2f %22.2f\n", page.file.c_str(), scale, text, art, artWithout);
            // Thresholds well below what the drawing reaches (see the printed table) and well
            // above what an enlarged picture gives (about 1).
            const double floor = scale >= 2.0 ? 1.5 : 1.2;
            EXPECT_GT(text, floor) << page.file << " at " << scale << ": texts";
            EXPECT_GT(art, floor) << page.file << " at " << scale << ": artwork";
            cairo_surface_destroy(enlarged);
            cairo_surface_destroy(sharp.surface);
            cairo_surface_destroy(withoutVariants.surface);
        }
        cairo_surface_destroy(plain.surface);
    }
    // The double-resolution pictures, not only the finer drawing around them, make the
    // difference (a progress bar's smooth picture gains nothing from its variant, a glyph
    // button a lot: hence the sum over the pages).
    for (const auto& [scale, sum] : artSharp) {
        std::printf("artwork over all pages at %.1f: %.2f with the variants, %.2f without\n", scale, sum,
                    artPlainOnly[scale]);
        EXPECT_GT(sum, artPlainOnly[scale] * 1.3) << "at " << scale;
    }
}

// Luminance of a picture reduced by `factor` (the mean of each factor × factor block), then
// softened with a 3 × 3 box: what remains is where things are, not how their edges fall on
// the pixel grid.
std::vector<double> Coarse(cairo_surface_t* s, int factor, int w, int h) {
    std::vector<double> reduced(static_cast<size_t>(w * h)), out(reduced.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = 0; k < factor * factor; ++k) sum += Luma(s, factor * x + k % factor, factor * y + k / factor);
            reduced[static_cast<size_t>(y * w + x)] = sum / (factor * factor);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
                    sum += reduced[static_cast<size_t>((y + dy) * w + x + dx)];
                    ++n;
                }
            out[static_cast<size_t>(y * w + x)] = sum / n;
        }
    return out;
}

// Drawn at 2 and reduced to scale 1, a page is its scale-1 picture: the layout stays in layout
// pixels, only the detail changes. Glyph edges may fall half a pixel apart (the rasteriser
// aligns them to the finer grid), so the comparison is of the softened pictures, over the
// whole page and over each region that shows text or artwork: a control drawn a few pixels
// off, or at another size, fails it.
TEST(HiDpiPages, ScaleChangesTheDetailNotTheLayout) {
    for (const auto& page : ui::AllPreviewPages()) {
        Rendering plain = Render(page, 1.0);
        Rendering sharp = Render(page, 2.0);
        ASSERT_NE(sharp.surface, nullptr);
        EXPECT_EQ(sharp.controls, plain.controls) << page.file;
        const int w = cairo_image_surface_get_width(plain.surface), h = cairo_image_surface_get_height(plain.surface);
        ASSERT_EQ(cairo_image_surface_get_width(sharp.surface), 2 * w);
        ASSERT_EQ(cairo_image_surface_get_height(sharp.surface), 2 * h);
        const std::vector<double> a = Coarse(plain.surface, 1, w, h), b = Coarse(sharp.surface, 2, w, h);
        auto meanDifference = [&](const Rect& r) {
            double total = 0;
            long n = 0;
            for (int y = std::max(0, r.top); y < std::min(h, r.bottom); ++y)
                for (int x = std::max(0, r.left); x < std::min(w, r.right); ++x, ++n)
                    total += std::abs(a[static_cast<size_t>(y * w + x)] - b[static_cast<size_t>(y * w + x)]);
            return n ? total / n : 0.0;
        };
        double worst = 0;
        for (const auto* regions : {&plain.regions.text, &plain.regions.artwork})
            for (const Rect& r : *regions) worst = std::max(worst, meanDifference(r));
        const double page_ = meanDifference(Rect::FromXYWH(0, 0, w, h));
        std::printf("%-26s mean difference %.2f, worst region %.2f\n", page.file.c_str(), page_, worst);
        EXPECT_LT(page_, 1.0) << page.file;
        EXPECT_LT(worst, 7.0) << page.file;
        cairo_surface_destroy(plain.surface);
        cairo_surface_destroy(sharp.surface);
    }
}

// Under the desktop's text enlargement every text of every page and dialog is drawn whole:
// its pixels inside its box and inside what the containers leave visible of it. Where a box
// has room the text grows.
TEST(HiDpiPages, NoTextIsCutAtLargerTextSizes) {
    for (double textScale : {1.0, 1.25, 1.5}) {
        int grown = 0, kept = 0;
        for (const auto& page : ui::AllPreviewPages()) {
            toolkit::HeadlessHost host;
            host.SetTextScale(textScale);
            ui::PreviewWindow window(page.layout);
            ASSERT_FALSE(ui::PreparePreview(host, window, page)) << page.file;
            std::vector<toolkit::DrawnText> texts;
            cairo_surface_destroy(window.RenderToSurface(false, 1.0, &texts));
            ASSERT_FALSE(texts.empty()) << page.file;
            for (const auto& t : texts) {
                if (t.ink.Empty()) continue;
                const Rect shown = t.ink.Intersect(t.visible);
                EXPECT_EQ(shown.top, t.ink.top) << page.file << " at " << textScale << ": " << t.text;
                EXPECT_EQ(shown.bottom, t.ink.bottom) << page.file << " at " << textScale << ": " << t.text;
                if (!t.scrolls) {
                    EXPECT_EQ(shown, t.ink) << page.file << " at " << textScale << ": " << t.text;
                }
                (t.size > t.layoutSize ? grown : kept) += 1;
            }
        }
        std::printf("text scale %.2f: %d texts enlarged, %d kept at the layout's size\n", textScale, grown, kept);
        if (textScale > 1.0) {
            EXPECT_GT(grown, kept) << "most texts have room to grow";
        }
    }
}

}  // namespace
