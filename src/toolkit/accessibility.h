#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/types.h"

namespace toolkit {

class Control;
class SkinWindowBase;

// Told by a window when something a screen reader presents may have changed. The window
// calls it often (every repaint request), so an observer only notes that it must look again.
class AccessibilityObserver {
public:
    virtual ~AccessibilityObserver() = default;
    // Texts, states, values, the page, the focus, positions or the tree may have changed.
    virtual void ControlsChanged() = 0;
    // The control is being destroyed: forget it now and never touch it again. Its subclass
    // parts are gone already; only its address is meaningful.
    virtual void ControlDestroyed(Control& control) = 0;
};

// What a screen reader is told about a window: which controls it sees, as what, with which
// names, states and values, and what changed between two looks. No platform code here; the
// GTK host turns this into ATK objects and events.
namespace accessibility {

enum class Role {
    Ignored,  // not presented (spacers, layouts, pictures without a name)
    Frame,
    Dialog,
    PushButton,
    CheckBox,
    RadioButton,
    Text,
    PasswordText,
    ProgressBar,
    Label,
    Image,
    PageTabList,
    PageTab,
};

// A name for logs and tests ("push button", "page tab", ...), as AT-SPI spells roles.
const char* RoleName(Role role);

enum State : uint32_t {
    kEnabled = 1u << 0,
    kSensitive = 1u << 1,
    kVisible = 1u << 2,
    kShowing = 1u << 3,
    kFocusable = 1u << 4,
    kFocused = 1u << 5,
    kCheckable = 1u << 6,
    kChecked = 1u << 7,
    kEditable = 1u << 8,
    kSingleLine = 1u << 9,
    kMultiLine = 1u << 10,
    kSelectable = 1u << 11,
    kSelected = 1u << 12,
    kHorizontal = 1u << 13,
    kVertical = 1u << 14,
    kModal = 1u << 15,
};
constexpr uint32_t kAllStates = (1u << 16) - 1;
// "enabled", "focused", ... for one bit.
const char* StateName(State state);

// One control as presented.
struct Node {
    Control* control = nullptr;
    Role role = Role::Ignored;
    int parent = -1;  // index in Model::nodes; -1: the window
    std::vector<int> children;
    std::string name;
    std::string description;
    uint32_t states = 0;
    // The text a reader can move through (labels and edit boxes; a password as '*'s), with
    // the caret and the selection in characters.
    std::string text;
    int caret = 0;
    int selectionStart = 0, selectionEnd = 0;
    // Progress bars.
    double value = 0, minimum = 0, maximum = 0;
    Rect rect;  // client coordinates
    // An edit box's label, and the edit box a label names.
    Control* labelledBy = nullptr;
    Control* labelFor = nullptr;
};

// One window as presented at one moment.
struct Model {
    Role role = Role::Frame;
    std::string name;
    std::string description;
    uint32_t states = 0;      // kModal, kShowing
    std::vector<Node> nodes;  // document order
    std::vector<int> top;     // the window's own children
    std::unordered_map<const Control*, int> index;

    const Node* Find(const Control* control) const;
    // The children of a node (nullptr: of the window).
    const std::vector<int>& ChildrenOf(const Control* parent) const;
};

// How a window looks to a screen reader now. Controls are presented by class: buttons, check
// boxes (an option with a group as a radio button), edit boxes, progress bars, labels with
// text, and pictures (a label or plain control with no text) only when their tooltip names
// them. Layouts are left out and their controls join the nearest presented ancestor, except a
// tab layout whose pages carry names (tooltips): a page tab list with one page tab per page.
// A window with an owner is a dialog named by the text in its caption band and described by
// its other labels; a window without one is a frame named by its title. Rectangles are those
// of the last layout (EnsureLayout first for current ones).
Model Snapshot(const SkinWindowBase& window);

// One difference between two looks.
struct Change {
    enum Kind {
        ChildAdded,    // control (nullptr: the window) got child at index
        ChildRemoved,  // control lost child, which was at index
        Name,
        Description,
        StateChanged,  // state turned on or off
        Value,
        TextRemoved,  // offset, length, text (characters)
        TextInserted,
        Caret,  // offset
        TextSelection,
        Bounds,
        PageSelected,  // control: the page tab list
        Announcement,  // text appeared in place (it was not shown by a page change): text
    };
    explicit Change(Kind k, Control* of = nullptr) : kind(k), control(of) {}
    Kind kind;
    Control* control = nullptr;
    Control* child = nullptr;
    int index = 0;
    State state = kEnabled;
    bool on = false;
    int offset = 0, length = 0;
    std::string text;
};

// What changed from `before` to `after`, in the order a reader should hear it: the tree
// first, then each control's changes, the focus leaving one control before it reaches the next.
std::vector<Change> Diff(const Model& before, const Model& after);

// The control's default action as a screen reader offers it ("press" for a button, "toggle"
// for a check box), "" when it has none.
std::string ActionName(const Control& control);
// Does what a click on the control does, soon after (on the window's loop, so that a dialog
// the click opens does not hold up the caller). False when a click would do nothing now: the
// control is disabled, not on the screen, or a modal window is over its window.
bool Press(Control& control);

// UTF-8 helpers for readers, which count in characters.
int CharCount(const std::string& text);
size_t ByteOffset(const std::string& text, int characters);
int CharOffset(const std::string& text, size_t bytes);

}  // namespace accessibility
}  // namespace toolkit
