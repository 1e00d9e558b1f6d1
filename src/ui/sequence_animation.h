#pragma once
#include <optional>
#include <string>

namespace ui {

// The frame animation shared by the frame-animated label and button: a numbered series of
// pictures shown one per timer tick, forwards in a loop or back and forth.
struct SequenceAnimation {
    std::string frameFormat;  // picture name with one integer conversion ("...\%.3d.png")
    int frameCount = 0;       // frames numbered 0 .. frameCount-1
    int frameSpan = 30;       // timer period in milliseconds
    bool loop = true;         // start again after the last frame
    bool autoStart = false;   // start the timer when the control joins its window
    bool round = false;       // back and forth instead of jumping back to frame 0
    bool forward = true;      // current direction
    unsigned nextFrame = 0;   // frame shown at the next tick

    // What one tick asks of the control.
    struct Step {
        std::optional<std::string> frame;  // picture to show now, if any
        bool stopTimer = false;            // the run has ended
    };

    // One tick. Nothing happens without a usable frame format or without frames (a count
    // of 0 or less, which no layout uses: there is no frame to show).
    Step Advance();

    // Applies a layout attribute; false when the name is not one of the animation's.
    // "sequencebkimage" is matched exactly, the other five ignoring case; boolean values
    // are false exactly for "false" (case-sensitive).
    bool SetAttribute(const std::string& name, const std::string& value);
};

// The frame name for frame `number`: `format` must hold exactly one integer conversion
// (d, i, u, o, x or X, with flags, width and precision but no '*' or length modifier) and
// may hold "%%". Anything else — a format that would read other arguments, such as "%s" —
// gives nullopt, so that a layout cannot make the program read memory it did not pass.
// The result is cut to 260 characters.
std::optional<std::string> FormatFrameName(const std::string& format, int number);

}  // namespace ui
