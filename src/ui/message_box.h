#pragma once
#include <optional>
#include <string>

#include "ui/skin_frame.h"

// The installer's one dialog class: a modal window built from one of the dialog layouts,
// whose result tells which button closed it.
class CMessageBoxWnd : public CSkinFrame {
public:
    // Result values.
    static constexpr int kOk = 0;      // okBtn
    static constexpr int kCancel = 1;  // cancelBtn, or closed without a click
    static constexpr int kOther = 2;   // any other click (the close button)

    explicit CMessageBoxWnd(const std::string& layoutFile);

    int GetResult() const { return result_; }
    // The dialog's named parts; each may be absent from the layout (nullptr).
    toolkit::Control* OkButton() const { return okBtn_; }
    toolkit::Control* CancelButton() const { return cancelBtn_; }
    toolkit::Control* TextLabel() const { return textLbl_; }
    toolkit::Control* CaptionLabel() const { return captionLbl_; }

    void InitWindow() override;
    void OnClick(toolkit::Notification& notification) override;

private:
    int result_ = kCancel;
    toolkit::Control* okBtn_ = nullptr;
    toolkit::Control* cancelBtn_ = nullptr;
    toolkit::Control* textLbl_ = nullptr;
    toolkit::Control* captionLbl_ = nullptr;
};

// Shows the dialog of `layoutFile` modally over `parent` (its owner, disabled meanwhile),
// with the text and caption replaced when given and the layout has textLbl / captionLbl, and
// returns its result. The window's title is "消息框".
int ShowMessageBox(toolkit::SkinWindowBase* parent, const std::string& layoutFile,
                   const std::optional<std::string>& text = std::nullopt,
                   const std::optional<std::string>& caption = std::nullopt);
// The same on a given host, for a dialog without an owner (parent may be nullptr).
int ShowMessageBox(toolkit::Host& host, toolkit::SkinWindowBase* parent, const std::string& layoutFile,
                   const std::optional<std::string>& text = std::nullopt,
                   const std::optional<std::string>& caption = std::nullopt);
