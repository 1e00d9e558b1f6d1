#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "toolkit/host.h"

namespace toolkit {

// Real windows through GTK 3: borderless windows drawn by the toolkit's painter, with a
// drawn drop shadow on an RGBA visual when a compositor runs (and a plain window otherwise,
// dialogs with a 1-pixel edge; a compositor starting or stopping switches the look),
// GLib timers, nested main loops for modal windows and ordered posting from any thread.
class GtkHost : public Host {
public:
    // Initialises GTK; nullptr when no display can be opened. The program name (when given)
    // makes the windows' class ("zentravo" gives "zentravo", "Zentravo"), by which the
    // desktop groups them and finds their icon.
    static std::unique_ptr<GtkHost> Create(const std::string& programName = {});
    ~GtkHost() override;

    std::unique_ptr<NativeWindow> CreateNativeWindow(SkinWindowBase& window, NativeWindow* owner,
                                                     const std::string& title) override;
    void Post(std::function<void()> task) override;
    uint64_t NowMs() const override;
    TimerHandle StartTimer(unsigned ms, std::function<void()> fn) override;
    void StopTimer(TimerHandle handle) override;
    void RunModalLoop(SkinWindowBase& window, const std::function<bool()>& finished) override;
    Rect WorkAreaNear(const Rect& r) const override;
    void Pump(unsigned ms) override;
    // The desktop's gtk-cursor-blink, gtk-cursor-blink-time and gtk-cursor-blink-timeout.
    CaretBlink CaretBlinkSettings() const override;
    // The desktop's font resolution over 96 dpi (Xft/DPI of the settings daemon, or Xft.dpi
    // of the X resources, times GDK_DPI_SCALE).
    double TextScale() const override;

    // Whether windows get the translucent shadow (a compositing manager runs).
    bool IsComposited() const;
    // How many times any window has been drawn (for tests waiting for a first frame).
    uint64_t FramesDrawn() const { return frames_.load(); }
    void CountFrame() { ++frames_; }

private:
    GtkHost() = default;
    static int DrainOne(void* self);

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
    unsigned idleSource_ = 0;
    std::atomic<uint64_t> frames_{0};
    mutable double textScale_ = 0;
};

}  // namespace toolkit
