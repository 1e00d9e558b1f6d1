#pragma once
#include <string>

#include "toolkit/controls.h"
#include "ui/sequence_animation.h"

namespace ui {

// The timer both frame-animated controls run on.
inline constexpr unsigned kSequenceTimerId = 2100;

// Runs a SequenceAnimation on one control: the control's timer 2100, one step per tick,
// each shown frame becoming the control's background picture.
class SequencePlayer {
public:
    SequenceAnimation& Animation() { return animation_; }
    const SequenceAnimation& Animation() const { return animation_; }
    // Starts (or restarts) timer 2100 with the frame span. A span below 1 ms starts nothing.
    // While the control is not visible on screen, the start waits (no timer, no cost) until
    // the control is drawn; a control hidden while it runs stops its timer the same way.
    void StartTimer(toolkit::Control& control);
    // Called when the control is drawn: a waiting start begins now.
    void ResumeIfSuspended(toolkit::Control& control);
    void StopTimer(toolkit::Control& control);
    bool IsRunning(const toolkit::Control& control) const;
    // One animation step (called for every timer event of the control).
    void Step(toolkit::Control& control);

private:
    SequenceAnimation animation_;
    bool suspended_ = false;
};

// What both frame-animated controls add to their toolkit class: the animation's layout
// attributes, its timer, and starting and stopping it.
template <class Base>
class FrameAnimated : public Base {
public:
    ~FrameAnimated() override { player_.StopTimer(*this); }

    void SetAttribute(const std::string& name, const std::string& value) override {
        if (!player_.Animation().SetAttribute(name, value)) Base::SetAttribute(name, value);
    }
    // Starts the timer when "autostart" is set (keeping the current next frame).
    void Init() override {
        Base::Init();
        if (player_.Animation().autoStart) player_.StartTimer(*this);
    }
    void DoEvent(toolkit::Event& e) override {
        Base::DoEvent(e);
        if (e.type == toolkit::EventType::Timer && e.timerId == kSequenceTimerId) player_.Step(*this);
    }
    void Paint(toolkit::Painter& p) override {
        player_.ResumeIfSuspended(*this);
        Base::Paint(p);
    }

    // From frame 0, restarting a running timer.
    void StartSequence() {
        player_.Animation().nextFrame = 0;
        player_.StartTimer(*this);
    }
    // Stops the timer; the last shown frame stays.
    void StopSequence() { player_.StopTimer(*this); }
    bool IsSequenceRunning() const { return player_.IsRunning(*this); }

    // Plain accessors: changing them does not restart a running timer.
    void SetFrameFormat(const std::string& format) { player_.Animation().frameFormat = format; }
    const std::string& GetFrameFormat() const { return player_.Animation().frameFormat; }
    void SetFrameCount(int count) { player_.Animation().frameCount = count; }
    int GetFrameCount() const { return player_.Animation().frameCount; }
    void SetFrameSpan(int ms) { player_.Animation().frameSpan = ms; }
    int GetFrameSpan() const { return player_.Animation().frameSpan; }
    const SequenceAnimation& Animation() const { return player_.Animation(); }

protected:
    SequenceAnimation& MutableAnimation() { return player_.Animation(); }

private:
    SequencePlayer player_;
};

}  // namespace ui

// A label whose background picture steps through a numbered series of frames
// (layout tag "SequenceLabel").
class CSequenceLabelUI : public ui::FrameAnimated<toolkit::Label> {
public:
    std::string GetClass() const override { return "SequenceLabel"; }
};

// A button with the same frame animation (layout tag "SequenceButton"); by default it plays
// back and forth at 60 ms a frame. When pressed, its text may move into a rectangle of its
// own (see SetPushedTextOffsets).
class CSequenceButtonUI : public ui::FrameAnimated<toolkit::Button> {
public:
    CSequenceButtonUI();

    std::string GetClass() const override { return "SequenceButton"; }
    // While pressed, with any offset non-zero: the text in the control's rectangle shrunk by
    // the offsets, in the pressed text colour when set (else the normal or disabled colour).
    // Otherwise as any button.
    void PaintText(toolkit::Painter& p) override;

    // Left, top, right, bottom offsets of the pressed text (no layout attribute).
    void SetPushedTextOffsets(const toolkit::Rect& offsets) {
        pushedTextOffsets_ = offsets;
        Invalidate();
    }
    const toolkit::Rect& GetPushedTextOffsets() const { return pushedTextOffsets_; }

private:
    toolkit::Rect pushedTextOffsets_;
};
