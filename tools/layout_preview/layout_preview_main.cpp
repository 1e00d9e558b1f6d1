// zentravo-ui-preview: renders a layout to a PNG file for review.
//   zentravo-ui-preview --root <folder> --layout <file.xml> --out <file.png>
//                       [--select <tabName>=<page> ...] [--shadow]
// Element classes the toolkit does not know are drawn as labels (their background image and
// text), so that layouts with custom controls can be looked at too.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/headless_host.h"
#include "toolkit/window.h"

namespace {

// A window that loads the layout file given to it from the given resources; CreateControl ignores
// the requested class name and returns a new Label each time.
class PreviewWindow : public toolkit::SkinWindowBase {
public:
    PreviewWindow(std::string layout, std::shared_ptr<const toolkit::ResourceProvider> resources)
        : layout_(std::move(layout)), resources_(std::move(resources)) {}
    std::string GetWindowClassName() const override { return "Preview"; }
    std::string GetSkinFile() const override { return layout_; }
    std::shared_ptr<const toolkit::ResourceProvider> GetResources() const override { return resources_; }
    std::unique_ptr<toolkit::Control> CreateControl(const std::string&) override {
        return std::make_unique<toolkit::Label>();
    }

private:
    std::string layout_;
    std::shared_ptr<const toolkit::ResourceProvider> resources_;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: zentravo-ui-preview --root <folder> --layout <file.xml> --out <file.png> "
                 "[--select <tab>=<page> ...] [--shadow]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, layout, out;
    std::vector<std::pair<std::string, int>> selects;
    bool shadow = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Returns the following argument and advances i, or an empty string when none is left, so
        // a flag given last without a value fails the check after the loop, and --select fails for
        // lack of an '='.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--root") root = next();
        else if (arg == "--layout") layout = next();
        else if (arg == "--out") out = next();
        else if (arg == "--shadow") shadow = true;
        else if (arg == "--select") {
            std::string v = next();
            size_t eq = v.find('=');
            if (eq == std::string::npos) return Usage();
            // atoi turns a page that is not a number into 0, so "tabs=x" selects page 0.
            selects.emplace_back(v.substr(0, eq), std::atoi(v.c_str() + eq + 1));
        } else {
            return Usage();
        }
    }
    // All three of --root, --layout and --out are required.
    if (root.empty() || layout.empty() || out.empty()) return Usage();
    toolkit::HeadlessHost host;
    PreviewWindow window(layout, std::make_shared<toolkit::DirectoryResources>(root));
    // A Create failure is reported as a layout that could not be loaded from the root folder.
    if (!window.Create(host, "Preview")) {
        std::fprintf(stderr, "cannot load %s from %s\n", layout.c_str(), root.c_str());
        return 1;
    }
    // Selections are applied in command-line order, so a later one for the same tab overrides an
    // earlier one.
    for (const auto& [name, page] : selects) {
        auto* tab = window.Find<toolkit::TabLayout>(name);
        // Stops without rendering at the first tab name not found or page that SelectItem rejects.
        if (!tab || !tab->SelectItem(page)) {
            std::fprintf(stderr, "no page %d in tab layout %s\n", page, name.c_str());
            return 1;
        }
    }
    // --shadow is passed to the renderer as given.
    if (!window.RenderToPng(out, shadow)) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
