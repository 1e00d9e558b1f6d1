/*
 * Builds the fixed list of preview pages and renders any page without a display. AllPreviewPages
 * makes one page per main-window tab, 0 to 3, whose title tab, background and button visibility
 * come from LooksOfPage; then it adds the agreement-tip page and five dialogs. PreparePreview
 * creates the window and applies selections, backgrounds, visibility and texts in that order. It
 * then shows the window, runs pending work and advances virtual time. RenderPreview gives each
 * page a fresh host with the look's scales and then writes the PNG.
 */
#include "ui/skin_preview.h"

#include "ui/page_looks.h"

namespace ui {

std::vector<PreviewPage> AllPreviewPages() {
    std::vector<PreviewPage> pages;
    // The main window's pages as the window shows each (the title page is the one the window
    // last selected: the welcome page's before the progress page).
    for (int i = 0; i < 4; ++i) {
        // A page whose looks carry no title page gets the welcome page's title page, which must
        // itself be set, since it is dereferenced.
        const PageLooks looks = LooksOfPage(i);
        PreviewPage p;
        // Page 2 gives "mainWnd-page2.png".
        p.file = "mainWnd-page" + std::to_string(i) + ".png";
        p.layout = "MainWnd.xml";
        p.selects = {{"mainTabLt", i}, {"titleTabLt", looks.titlePage.value_or(*LooksOfPage(kPageWelcome).titlePage)}};
        p.backgrounds = {{"winCtn", looks.background}};
        p.visibility = {{"titleGrpCtn", looks.titleButtons}, {"backBtn", looks.backButton}};
        // Only page 1, the one with the install folder edit box, gets a sample path.
        if (i == 1) p.texts = {{"installDirEdit", "/home/user/.local/share/Zentravo"}};
        // 180 ms of virtual time, run after showing so the page's animation has moved on before
        // drawing.
        p.animationMs = 30 * 6;
        pages.push_back(p);
    }
    // The tip the welcome page shows when the agreement is not ticked.
    PreviewPage tip;
    // No selects or animation here: the tip state is set by PreparePreview, which recognises this
    // file name.
    tip.file = "mainWnd-page0-tip.png";
    tip.layout = "MainWnd.xml";
    pages.push_back(tip);

    // Each dialog page has only a layout and texts: no tab selection, background change or
    // animation time.
    auto dialog = [&](const char* file, const char* layout, std::vector<std::pair<std::string, std::string>> texts) {
        PreviewPage p;
        p.file = file;
        p.layout = layout;
        p.texts = std::move(texts);
        pages.push_back(p);
    };
    dialog("MessageBox1Wnd.png", "MessageBox1Wnd.xml",
           {{"textLbl", "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装"}, {"captionLbl", "温馨提示"}});
    dialog("MessageBox2Wnd.png", "MessageBox2Wnd.xml",
           {{"textLbl", "当前磁盘剩余空间低于1GB，请修改安装路径"}, {"captionLbl", "温馨提示"}});
    dialog("NetworkTipWnd.png", "NetworkTipWnd.xml", {});
    dialog("exitTipWnd.png", "ExitTipWnd.xml", {});
    dialog("InstalledPathTipWnd.png", "InstalledPathTipWnd.xml", {});
    return pages;
}

std::optional<std::string> PreparePreview(toolkit::HeadlessHost& host, PreviewWindow& window, const PreviewPage& page) {
    // Each step returns at the first failure with a message naming what was missing, and the
    // window is then never shown.
    if (!window.Create(host, page.layout)) return "cannot load " + page.layout;
    for (const auto& [name, index] : page.selects) {
        auto* tab = window.Find<toolkit::TabLayout>(name);
        if (!tab) return "no tab layout " + name;
        // A failed selection reads, for example, "no page 5 in mainTabLt".
        if (!tab->SelectItem(index)) return "no page " + std::to_string(index) + " in " + name;
    }
    for (const auto& [name, image] : page.backgrounds) {
        auto* control = window.FindControl(name);
        if (!control) return "no control " + name;
        control->SetBkImage(image);
    }
    for (const auto& [name, visible] : page.visibility) {
        // Unlike the other lists, a missing control here is skipped rather than reported.
        if (auto* control = window.FindControl(name)) control->SetVisible(visible);
    }
    for (const auto& [name, text] : page.texts) {
        auto* control = window.FindControl(name);
        if (!control) return "no control " + name;
        control->SetText(text);
    }
    // Matched by output file name, so renaming the tip page in AllPreviewPages silently drops this
    // state.
    if (page.file == "mainWnd-page0-tip.png") {
        // The state after pressing install without the agreement ticked.
        if (auto* cb = window.Find<toolkit::CheckBox>("treatyCb")) cb->Selected(false);
        if (auto* cb = window.Find<toolkit::CheckBox>("treatyBtn")) cb->Selected(false);
        if (auto* tip = window.FindControl("tipLbl")) tip->SetVisible(true);
    }
    window.Show();
    // Pending work runs before time advances, so the window is laid out before the animation clock
    // moves.
    host.RunPending();
    if (page.animationMs > 0) host.AdvanceTime(static_cast<uint64_t>(page.animationMs));
    return std::nullopt;
}

std::optional<std::string> RenderPreview(const PreviewPage& page, const std::string& pngPath, bool withShadow) {
    // This overload keeps both scales at 1 and only chooses the shadow.
    PreviewLook look;
    look.withShadow = withShadow;
    return RenderPreview(page, pngPath, look);
}

std::optional<std::string> RenderPreview(const PreviewPage& page, const std::string& pngPath, const PreviewLook& look) {
    toolkit::HeadlessHost host;
    // Both scales are set before the window is created, so layout and text measuring use them from
    // the start.
    host.SetTextScale(look.textScale);
    host.SetDeviceScale(look.scale);
    PreviewWindow window(page.layout);
    if (auto error = PreparePreview(host, window, page)) return error;
    // The scale goes to the renderer as well, so the image has that many pixels per layout pixel.
    if (!window.RenderToPng(pngPath, look.withShadow, look.scale)) return "cannot write " + pngPath;
    return std::nullopt;
}

}  // namespace ui
