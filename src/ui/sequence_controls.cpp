/*
 * Drives a SequenceAnimation from one control's timer and pauses it while the control is off
 * screen. StartTimer or Step records the pause, and the next paint resumes it through
 * ResumeIfSuspended. The button also draws its text in a shrunken rectangle while pressed.
 */
#include "ui/sequence_controls.h"

#include "base/debug_log.h"
#include "toolkit/window.h"

namespace ui {

void SequencePlayer::StartTimer(toolkit::Control& control) {
    toolkit::SkinWindowBase* window = control.GetWindow();
    if (!window) return;
    // A control nobody can see (say, on a page not shown) waits until it is drawn.
    suspended_ = !control.IsVisibleOnScreen();
    if (suspended_) return;
    // This comes after the visibility test, so a hidden control with a bad span logs only once it
    // is drawn.
    if (animation_.frameSpan < 1) {
        MV_LOG("frame span %d of %s is not a period; the animation does not start\r\n", animation_.frameSpan,
               control.GetName().c_str());
        return;
    }
    window->SetTimer(&control, kSequenceTimerId, static_cast<unsigned>(animation_.frameSpan));
}

void SequencePlayer::StopTimer(toolkit::Control& control) {
    // Clearing the pause flag keeps a stopped animation from restarting on the next paint.
    suspended_ = false;
    if (toolkit::SkinWindowBase* window = control.GetWindow()) window->KillTimer(&control, kSequenceTimerId);
}

bool SequencePlayer::IsRunning(const toolkit::Control& control) const {
    toolkit::SkinWindowBase* window = control.GetWindow();
    return window && window->HasTimer(const_cast<toolkit::Control*>(&control), kSequenceTimerId);
}

void SequencePlayer::ResumeIfSuspended(toolkit::Control& control) {
    if (suspended_) StartTimer(control);
}

void SequencePlayer::Step(toolkit::Control& control) {
    if (!control.IsVisibleOnScreen()) {
        // Hidden since the last frame: no timer until it is drawn again.
        if (toolkit::SkinWindowBase* window = control.GetWindow()) window->KillTimer(&control, kSequenceTimerId);
        suspended_ = true;
        return;
    }
    const SequenceAnimation::Step step = animation_.Advance();
    // An ended run goes through StopTimer, so the pause flag is cleared as well.
    if (step.stopTimer) {
        StopTimer(control);
        return;
    }
    if (step.frame) {
        // The picture is looked up by name in the skin when it is drawn.
        control.SetBkImage(*step.frame);
        control.Invalidate();
    }
}

}  // namespace ui

CSequenceButtonUI::CSequenceButtonUI() {
    // These are set before any layout attribute can reach the animation, so sequencespan or
    // sequenceround in a layout still override them.
    MutableAnimation().frameSpan = 60;
    MutableAnimation().round = true;
}

void CSequenceButtonUI::PaintText(toolkit::Painter& p) {
    const toolkit::Rect& o = pushedTextOffsets_;
    const bool offset = o.left != 0 || o.top != 0 || o.right != 0 || o.bottom != 0;
    if (!IsPushed() || !offset) {
        toolkit::Button::PaintText(p);
        return;
    }
    if (GetText().empty()) return;
    toolkit::Color colour = GetPushedTextColor();
    // A colour of 0 counts as unset. The disabled colour is used only when the button is disabled
    // and has one; otherwise the normal colour is used.
    if (colour == 0) colour = !IsEnabled() && GetDisabledTextColor() != 0 ? GetDisabledTextColor() : GetTextColor();
    const toolkit::Rect r = GetPos();
    // Example: position (10, 10, 110, 40) with offsets (2, 3, 0, 0) draws the text in (12, 13,
    // 110, 40).
    p.DrawText({r.left + o.left, r.top + o.top, r.right - o.right, r.bottom - o.bottom}, GetText(), GetFont(), colour,
               GetTextStyle());
}
