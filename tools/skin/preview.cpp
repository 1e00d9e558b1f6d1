// zentravo-skin-preview: renders windows of the installer's skin to PNG files, for review.
//   zentravo-skin-preview --layout <file.xml> --out <file.png>
//                         [--select <tab>=<page> ...] [--text <name>=<text> ...]
//                         [--background <name>=<image> ...] [--time <ms>] [--shadow]
//   zentravo-skin-preview --all <folder> [--shadow]
// Either form takes [--scale <factor>] (image pixels per layout pixel: 2 draws the window as a
// screen of scale factor 2 shows it, 1.5 as a fractional one) and [--text-scale <factor>]
// (the desktop's text enlargement, 1.25 for 120 dpi).
// Layouts and pictures come from the skin archive built into the program; layout names
// are looked up as window code asks for them ("MainWnd.xml" finds mainWnd.xml). --all
// writes every page of the main window and every dialog into the folder. The texts are drawn
// as the installer draws them: with the desktop's Chinese font, or the one it carries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "ui/skin_preview.h"
#include "ui/text_font.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zentravo-skin-preview --layout <file.xml> --out <file.png> [--select <tab>=<page> ...]\n"
                 "                             [--text <name>=<text> ...] [--background <name>=<image> ...]\n"
                 "                             [--time <ms>] [--shadow] [--scale <factor>] [--text-scale <factor>]\n"
                 "       zentravo-skin-preview --all <folder> [--shadow] [--scale <factor>] [--text-scale <factor>]\n");
    return 2;
}

bool SplitPair(const std::string& v, std::string& name, std::string& value) {
    const size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = v.substr(0, eq);
    value = v.substr(eq + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ui::PreviewPage page;
    std::string out, all;
    ui::PreviewLook look;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        std::string name, value;
        if (arg == "--layout") {
            page.layout = next();
        } else if (arg == "--out") {
            out = next();
        } else if (arg == "--all") {
            all = next();
        } else if (arg == "--shadow") {
            look.withShadow = true;
        } else if (arg == "--scale" || arg == "--text-scale") {
            const std::string v = next();
            char* end = nullptr;
            const double factor = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(factor >= 0.5 && factor <= 4)) return Usage();
            (arg == "--scale" ? look.scale : look.textScale) = factor;
        } else if (arg == "--time") {
            page.animationMs = std::atoi(next().c_str());
        } else if (arg == "--select" && SplitPair(next(), name, value)) {
            page.selects.emplace_back(name, std::atoi(value.c_str()));
        } else if (arg == "--text" && SplitPair(next(), name, value)) {
            page.texts.emplace_back(name, value);
        } else if (arg == "--background" && SplitPair(next(), name, value)) {
            page.backgrounds.emplace_back(name, value);
        } else {
            return Usage();
        }
    }
    ui::PrepareTextFont();
    if (!all.empty()) {
        if (!platform::DirectoryExists(all) && !platform::CreateOneDirectory(all)) {
            std::fprintf(stderr, "cannot create %s\n", all.c_str());
            return 1;
        }
        int failures = 0;
        for (const auto& p : ui::AllPreviewPages()) {
            const std::string path = all + "/" + p.file;
            if (auto error = ui::RenderPreview(p, path, look)) {
                std::fprintf(stderr, "%s: %s\n", p.file.c_str(), error->c_str());
                ++failures;
            } else {
                std::printf("%s\n", path.c_str());
            }
        }
        return failures ? 1 : 0;
    }
    if (page.layout.empty() || out.empty()) return Usage();
    if (auto error = ui::RenderPreview(page, out, look)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return 0;
}
