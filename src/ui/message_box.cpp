/*
 * Builds a modal dialog from a skin layout, finds its two buttons and two labels once the window
 * exists, and records which button closed it. ShowMessageBox creates the window, fills the labels
 * only when text is given, centres it and runs it modally, then returns the stored result. A
 * missing parent returns kCancel, and a failed creation returns the result without showing
 * anything.
 */
#include "ui/message_box.h"

#include "base/debug_log.h"

namespace {
const char* const kDialogTitle = "消息框";
}

CMessageBoxWnd::CMessageBoxWnd(const std::string& layoutFile) : CSkinFrame(SkinSpec::ForLayout(layoutFile)) {}

// The base class must run first so that the layout's controls exist; any lookup may give nullptr,
// which callers check before use.
void CMessageBoxWnd::InitWindow() {
    CSkinFrame::InitWindow();
    okBtn_ = FindControl("okBtn");
    cancelBtn_ = FindControl("cancelBtn");
    textLbl_ = FindControl("textLbl");
    captionLbl_ = FindControl("captionLbl");
}

void CMessageBoxWnd::OnClick(toolkit::Notification& notification) {
    if (notification.sender && notification.sender == okBtn_) {
        result_ = kOk;
        Close(kOk);
    } else if (notification.sender && notification.sender == cancelBtn_) {
        result_ = kCancel;
        Close(kCancel);
    } else {
        // Clicks on other controls reach the base class first and then count as kOther.
        CSkinFrame::OnClick(notification);
        result_ = kOther;
    }
}

int ShowMessageBox(toolkit::SkinWindowBase* parent, const std::string& layoutFile,
                   const std::optional<std::string>& text, const std::optional<std::string>& caption) {
    if (!parent) {
        MV_LOG("no parent window for %s\r\n", layoutFile.c_str());
        return CMessageBoxWnd::kCancel;
    }
    return ShowMessageBox(parent->GetHost(), parent, layoutFile, text, caption);
}

int ShowMessageBox(toolkit::Host& host, toolkit::SkinWindowBase* parent, const std::string& layoutFile,
                   const std::optional<std::string>& text, const std::optional<std::string>& caption) {
    CMessageBoxWnd dialog(layoutFile);
    if (!dialog.Create(host, kDialogTitle, parent)) {
        MV_LOG("dialog %s cannot be created\r\n", layoutFile.c_str());
        // No click can have been handled yet, so this is still the initial kCancel.
        return dialog.GetResult();
    }
    if (text && dialog.TextLabel()) dialog.TextLabel()->SetText(*text);
    if (caption && dialog.CaptionLabel()) dialog.CaptionLabel()->SetText(*caption);
    dialog.CenterOnOwner();
    dialog.ShowModal();
    return dialog.GetResult();
}
