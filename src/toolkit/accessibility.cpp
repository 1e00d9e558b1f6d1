/*
 * Mirrors a skinned window's control tree as an accessibility model and reports how it changes.
 * Snapshot walks the controls depth first and gives each a role; ignored controls get no node, and
 * their children attach to the nearest kept ancestor. It then adds states, names and texts, label
 * links and a fallback focus. Nodes sit in one vector, with index mapping each control to its node
 * and top and children holding node indices. Diff matches two snapshots by control and role and
 * orders tree, property, blur and focus changes. Press queues a button's activation on the window.
 */
#include "toolkit/accessibility.h"

#include <algorithm>
#include <memory>

#include "toolkit/window.h"

namespace toolkit::accessibility {

namespace {

// A tab layout counts as a page tab list only when at least one page has a tooltip to name it;
// otherwise the layout and its pages are passed over.
bool HasNamedPages(const TabLayout& tab) {
    for (size_t i = 0; i < tab.GetCount(); ++i) {
        if (!tab.GetItemAt(i)->GetToolTip().empty()) return true;
    }
    return false;
}

// The tests run in order and the first match wins. TabLayout is tested before Container and
// CheckBox before Button, so a control of both kinds takes the earlier role. A check box with a
// group name reads as a radio button, and a label without text falls through to the tooltip test.
Role RoleOf(const Control& c, bool pageOfTabList) {
    if (pageOfTabList) return Role::PageTab;
    if (auto* edit = dynamic_cast<const Edit*>(&c)) return edit->IsPassword() ? Role::PasswordText : Role::Text;
    if (dynamic_cast<const Progress*>(&c)) return Role::ProgressBar;
    if (auto* check = dynamic_cast<const CheckBox*>(&c))
        return check->GetGroup().empty() ? Role::CheckBox : Role::RadioButton;
    if (dynamic_cast<const Button*>(&c)) return Role::PushButton;
    if (auto* tab = dynamic_cast<const TabLayout*>(&c)) return HasNamedPages(*tab) ? Role::PageTabList : Role::Ignored;
    if (dynamic_cast<const Container*>(&c)) return Role::Ignored;
    if (dynamic_cast<const Label*>(&c) && !c.GetText().empty()) return Role::Label;
    // A picture says nothing to a reader unless the layout names it.
    return c.GetToolTip().empty() ? Role::Ignored : Role::Image;
}

// True for ignored controls that are not containers, such as unnamed pictures and empty labels.
bool IsSpacer(const Control& c) { return RoleOf(c, false) == Role::Ignored && !dynamic_cast<const Container*>(&c); }

// The label in front of an edit box or a bar in its row: the nearest earlier sibling, past
// spacers only.
Control* LabelBefore(const Control& c) {
    Container* parent = c.GetParent();
    if (!parent) return nullptr;
    // In a row [label "Name", unnamed picture, edit], the edit finds the label; with a button
    // between them, it finds none.
    for (int i = parent->GetItemIndex(&c) - 1; i >= 0; --i) {
        Control* sibling = parent->GetItemAt(static_cast<size_t>(i));
        if (RoleOf(*sibling, false) == Role::Label) return sibling;
        if (!IsSpacer(*sibling)) return nullptr;
    }
    return nullptr;
}

uint32_t StatesOf(const Control& c, Role role, bool chainVisible, bool windowShown) {
    uint32_t s = 0;
    // Enabled and sensitive are always set together.
    if (c.IsEnabled()) s |= kEnabled | kSensitive;
    if (chainVisible) s |= kVisible;
    // Visible follows the control's own flag and those of every ancestor; showing also needs the
    // window to be shown and the control to be on screen.
    const bool showing = windowShown && c.IsVisibleOnScreen();
    if (showing) s |= kShowing;
    if (c.IsFocusable()) s |= kFocusable;
    // The window keeps its focus on a control that a layout change hid; a reader must not.
    if (c.IsFocused() && showing) s |= kFocused;
    switch (role) {
        case Role::CheckBox:
        case Role::RadioButton:
            s |= kCheckable;
            if (static_cast<const CheckBox&>(c).IsSelected()) s |= kChecked;
            break;
        case Role::Text:
        case Role::PasswordText:
            if (!static_cast<const Edit&>(c).IsReadOnly()) s |= kEditable;
            s |= kSingleLine;
            break;
        case Role::Label:
            s |= c.GetTextStyle().multiline ? kMultiLine : kSingleLine;
            break;
        case Role::ProgressBar:
            s |= static_cast<const Progress&>(c).IsHorizontal() ? kHorizontal : kVertical;
            break;
        case Role::PageTab: {
            // A page tab is always selectable and focusable, and it is selected when its parent
            // shows it.
            s |= kSelectable | kFocusable;
            const Container* tab = c.GetParent();
            if (tab && tab->IsChildShown(&c)) s |= kSelected;
            break;
        }
        default:
            break;
    }
    return s;
}

void AddControl(Model& m, Control& c, int parent, bool pageOfTabList, bool parentVisible, bool windowShown) {
    const Role role = RoleOf(c, pageOfTabList);
    const bool chainVisible = parentVisible && c.IsVisible();
    // An ignored control adds no node, so its children attach to the parent's node, or to the top
    // level when parent is -1.
    int self = parent;
    if (role != Role::Ignored) {
        // Each node is pushed before its children, so every parent index is lower than its
        // children's; PageOf and Snapshot follow these links.
        self = static_cast<int>(m.nodes.size());
        Node n;
        n.control = &c;
        n.role = role;
        n.parent = parent;
        n.states = StatesOf(c, role, chainVisible, windowShown);
        n.rect = c.GetPos();
        m.nodes.push_back(std::move(n));
        m.index[&c] = self;
        (parent < 0 ? m.top : m.nodes[static_cast<size_t>(parent)].children).push_back(self);
    }
    if (auto* box = dynamic_cast<Container*>(&c)) {
        // Only the direct children of a page tab list become page tabs; a tab layout without named
        // pages passes false on.
        const bool pages = role == Role::PageTabList;
        for (size_t i = 0; i < box->GetCount(); ++i)
            AddControl(m, *box->GetItemAt(i), self, pages, chainVisible, windowShown);
    }
}

void Describe(Node& n) {
    const Control& c = *n.control;
    switch (n.role) {
        case Role::PushButton:
        case Role::CheckBox:
        case Role::RadioButton:
        case Role::Label:
        case Role::Image:
            // An image-only button is named by its tooltip; one with text may explain more there.
            n.name = c.GetText().empty() ? c.GetToolTip() : c.GetText();
            // The tooltip becomes a description only next to visible text, and only when it says
            // something different.
            if (!c.GetText().empty() && c.GetToolTip() != c.GetText()) n.description = c.GetToolTip();
            break;
        case Role::PageTab:
        case Role::PageTabList:
            n.name = c.GetToolTip();
            break;
        case Role::Text:
        case Role::PasswordText:
        case Role::ProgressBar:
            // Fields and bars take their name from a tooltip, or else from the label in front of
            // them; Snapshot later turns that link into the label's labelFor.
            if (!c.GetToolTip().empty()) n.name = c.GetToolTip();
            else if (Control* label = LabelBefore(c)) {
                n.name = label->GetText();
                n.labelledBy = label;
            }
            break;
        default:
            break;
    }
    if (n.role == Role::Label) n.text = c.GetText();
    if (auto* edit = dynamic_cast<const Edit*>(&c); edit && (n.role == Role::Text || n.role == Role::PasswordText)) {
        const std::string& text = edit->GetText();
        // A password reads as one '*' per character, so "abc" becomes "***". Caret and anchor are
        // converted from bytes to characters.
        n.text = edit->IsPassword() ? std::string(static_cast<size_t>(CharCount(text)), '*') : text;
        n.caret = CharOffset(text, edit->GetCaret());
        const int anchor = CharOffset(text, edit->GetAnchor());
        // Caret and anchor can be in either order; the selection runs from the smaller offset to
        // the larger.
        n.selectionStart = std::min(anchor, n.caret);
        n.selectionEnd = std::max(anchor, n.caret);
    }
    if (auto* bar = dynamic_cast<const Progress*>(&c); bar && n.role == Role::ProgressBar) {
        n.minimum = bar->GetMinValue();
        n.maximum = bar->GetMaxValue();
        // The upper bound is kept at or above the minimum, which clamp requires even when the
        // maximum lies below the minimum. With 0 to 100, a value of 130 reads 100.
        n.value = std::clamp<double>(bar->GetValue(), n.minimum, std::max(n.minimum, n.maximum));
    }
}

// Nodes match across snapshots by control and role, so a control whose role changes counts as
// removed and added again.
bool Same(const Node& a, const Node& b) { return a.control == b.control && a.role == b.role; }

// True for a UTF-8 continuation byte, that is, a byte inside a character.
bool Continues(const std::string& s, size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

// What was removed from and inserted into a text: the part between the common beginning and
// the common end, on character boundaries.
void TextDifference(const std::string& a, const std::string& b, Control* control, std::vector<Change>& out) {
    // If the common prefix ends inside a multi-byte character in either text, it steps back to
    // that character's start.
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    while (prefix > 0 && (Continues(a, prefix) || Continues(b, prefix))) --prefix;
    size_t suffix = 0;
    // The suffix is bounded by what the prefix left, so the two never overlap. For "abc" to "aXc",
    // a prefix of 1 and a suffix of 1 give "b" removed and "X" inserted at offset 1.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && Continues(a, a.size() - suffix)) --suffix;
    // The suffix was backed off to a boundary in a only; its bytes equal b's, so the cut in b
    // falls on a boundary too.
    const std::string removed = a.substr(prefix, a.size() - prefix - suffix);
    const std::string added = b.substr(prefix, b.size() - prefix - suffix);
    const int at = CharOffset(a, prefix);
    // The removal comes before the insertion, both at the same character offset; an empty part is
    // not reported.
    for (const auto& [kind, text] : {std::pair{Change::TextRemoved, removed}, std::pair{Change::TextInserted, added}}) {
        if (text.empty()) continue;
        Change c(kind);
        c.control = control;
        c.offset = at;
        c.length = CharCount(text);
        c.text = text;
        out.push_back(std::move(c));
    }
}

// The page tab a node lies on, or -1.
int PageOf(const Model& m, int node) {
    // Starts at the node's parent, so a page tab reports an enclosing page, if any, and not
    // itself.
    for (int i = m.nodes[static_cast<size_t>(node)].parent; i >= 0; i = m.nodes[static_cast<size_t>(i)].parent) {
        if (m.nodes[static_cast<size_t>(i)].role == Role::PageTab) return i;
    }
    return -1;
}

}  // namespace

const char* RoleName(Role role) {
    switch (role) {
        case Role::Ignored:
            return "ignored";
        case Role::Frame:
            return "frame";
        case Role::Dialog:
            return "dialog";
        case Role::PushButton:
            return "push button";
        case Role::CheckBox:
            return "check box";
        case Role::RadioButton:
            return "radio button";
        case Role::Text:
            return "text";
        case Role::PasswordText:
            return "password text";
        case Role::ProgressBar:
            return "progress bar";
        case Role::Label:
            return "label";
        case Role::Image:
            return "image";
        case Role::PageTabList:
            return "page tab list";
        case Role::PageTab:
            return "page tab";
    }
    // Reached only by values outside the enumeration.
    return "none";
}

// Takes a single bit; a combination of bits gives an empty name.
const char* StateName(State state) {
    switch (state) {
        case kEnabled:
            return "enabled";
        case kSensitive:
            return "sensitive";
        case kVisible:
            return "visible";
        case kShowing:
            return "showing";
        case kFocusable:
            return "focusable";
        case kFocused:
            return "focused";
        case kCheckable:
            return "checkable";
        case kChecked:
            return "checked";
        case kEditable:
            return "editable";
        case kSingleLine:
            return "single line";
        case kMultiLine:
            return "multi line";
        case kSelectable:
            return "selectable";
        case kSelected:
            return "selected";
        case kHorizontal:
            return "horizontal";
        case kVertical:
            return "vertical";
        case kModal:
            return "modal";
    }
    return "";
}

const Node* Model::Find(const Control* control) const {
    auto it = index.find(control);
    return it == index.end() ? nullptr : &nodes[static_cast<size_t>(it->second)];
}

const std::vector<int>& Model::ChildrenOf(const Control* parent) const {
    if (!parent) return top;
    // A static empty vector, so the returned reference stays valid when the control has no node.
    static const std::vector<int> none;
    const Node* n = Find(parent);
    return n ? n->children : none;
}

Model Snapshot(const SkinWindowBase& window) {
    Model m;
    const bool shown = window.IsShown();
    // A window with an owner is a dialog; any other window is a frame.
    const bool dialog = window.GetOwner() != nullptr;
    m.role = dialog ? Role::Dialog : Role::Frame;
    if (shown) m.states |= kShowing;
    if (dialog && window.IsModal()) m.states |= kModal;
    if (Control* root = window.GetRoot()) AddControl(m, *root, -1, false, true, shown);
    // Names are set only once all nodes exist, and the labelledBy links below can resolve only
    // after every node is described.
    for (Node& n : m.nodes) Describe(n);
    for (const Node& n : m.nodes) {
        if (!n.labelledBy) continue;
        // A label that has no node stays unlinked.
        if (auto it = m.index.find(n.labelledBy); it != m.index.end())
            m.nodes[static_cast<size_t>(it->second)].labelFor = n.control;
    }

    // Without a focused control on the screen, the focus is on the page itself: a reader
    // says which page shows, and Tab goes on from there to its first control.
    const Control* focus = window.GetFocus();
    const Node* focused = focus ? m.Find(focus) : nullptr;
    // This also covers a focused control that has a node but is not showing, since StatesOf then
    // leaves out kFocused.
    if (!focused || !(focused->states & kFocused)) {
        for (Node& list : m.nodes) {
            if (list.role != Role::PageTabList || !(list.states & kShowing)) continue;
            for (int child : list.children) {
                Node& page = m.nodes[static_cast<size_t>(child)];
                if (page.states & kSelected) page.states |= kFocused;
            }
            // Only the first showing page tab list receives the focus.
            break;
        }
    }

    // The title names a frame, and also a dialog that has no caption label.
    m.name = window.GetTitle();
    if (dialog) {
        // The caption band's text names a dialog; its other texts are what it says.
        const int band = window.Attributes().caption;
        const Node* caption = nullptr;
        std::string message;
        for (const Node& n : m.nodes) {
            // Labels that name a field are left out of both the name and the message.
            if (n.role != Role::Label || !(n.states & kVisible) || n.labelFor) continue;
            // With a band of 30 and visible labels at tops 10 "Error", 20 "x" and 50 "Disk full",
            // the name becomes "Error", "x" is dropped and the description is "Disk full".
            if (!caption && n.rect.top < band) {
                caption = &n;
                continue;
            }
            if (n.rect.top < band) continue;
            if (!message.empty()) message += "\n";
            message += n.text;
        }
        if (caption) m.name = caption->text;
        m.description = message;
    }
    return m;
}

std::vector<Change> Diff(const Model& before, const Model& after) {
    std::vector<Change> tree, changes, blurred, focused;

    // The tree: per parent present in both looks, the children that left and came.
    auto compareChildren = [&](Control* parent, const std::vector<int>& was, const std::vector<int>& is) {
        // Removals run from the last child back, with indices from the old list, so a consumer
        // that applies them in order keeps the lower indices right. Additions run forward, with
        // indices from the new list.
        for (int i = static_cast<int>(was.size()) - 1; i >= 0; --i) {
            const Node& old = before.nodes[static_cast<size_t>(was[static_cast<size_t>(i)])];
            // Each child is searched for in the other list, so the cost grows with the product of
            // the two lists' sizes.
            const bool kept = std::any_of(is.begin(), is.end(),
                                          [&](int n) { return Same(after.nodes[static_cast<size_t>(n)], old); });
            if (kept) continue;
            Change c(Change::ChildRemoved);
            c.control = parent;
            c.child = old.control;
            c.index = i;
            tree.push_back(c);
        }
        for (size_t i = 0; i < is.size(); ++i) {
            const Node& now = after.nodes[static_cast<size_t>(is[i])];
            const bool existed = std::any_of(was.begin(), was.end(),
                                             [&](int n) { return Same(before.nodes[static_cast<size_t>(n)], now); });
            if (existed) continue;
            Change c(Change::ChildAdded);
            c.control = parent;
            c.child = now.control;
            c.index = static_cast<int>(i);
            tree.push_back(c);
        }
    };
    compareChildren(nullptr, before.top, after.top);
    for (const Node& now : after.nodes) {
        const Node* old = before.Find(now.control);
        // Children are compared only under parents that kept their control and role; children
        // under a new parent are not reported one by one.
        if (old && Same(*old, now)) compareChildren(now.control, old->children, now.children);
    }

    auto property = [&](Change::Kind kind, Control* control) {
        Change c(kind);
        c.control = control;
        changes.push_back(c);
    };
    // A null control stands for the window itself.
    if (before.name != after.name) property(Change::Name, nullptr);
    if (before.description != after.description) property(Change::Description, nullptr);

    for (size_t i = 0; i < after.nodes.size(); ++i) {
        const Node& now = after.nodes[i];
        const Node* old = before.Find(now.control);
        if (!old || !Same(*old, now)) continue;
        if (old->name != now.name) property(Change::Name, now.control);
        if (old->description != now.description) property(Change::Description, now.control);
        if (old->text != now.text) TextDifference(old->text, now.text, now.control, changes);
        // Each single bit from 1 up to kAllStates is checked; focus gains and losses are held back
        // in lists of their own.
        for (uint32_t bit = 1; bit <= kAllStates; bit <<= 1) {
            if (((old->states ^ now.states) & bit) == 0) continue;
            Change c(Change::StateChanged);
            c.control = now.control;
            c.state = static_cast<State>(bit);
            c.on = (now.states & bit) != 0;
            if (bit == kFocused) (c.on ? focused : blurred).push_back(c);
            else changes.push_back(c);
        }
        if (old->value != now.value) property(Change::Value, now.control);
        if (old->caret != now.caret) {
            Change c(Change::Caret);
            c.control = now.control;
            c.offset = now.caret;
            changes.push_back(c);
        }
        // An empty selection is only the caret: it moves with the caret event.
        auto selection = [](const Node& n) {
            // Moving the caret from 3 to 5 with nothing selected maps both nodes to (0, 0), so
            // only a Caret change results.
            return n.selectionEnd > n.selectionStart ? std::pair{n.selectionStart, n.selectionEnd} : std::pair{0, 0};
        };
        if (selection(*old) != selection(now)) property(Change::TextSelection, now.control);
        if (!(old->rect == now.rect)) property(Change::Bounds, now.control);
        if (now.role == Role::PageTabList) {
            auto selected = [](const Model& m, const Node& list) -> const Control* {
                for (int child : list.children) {
                    if (m.nodes[static_cast<size_t>(child)].states & kSelected)
                        return m.nodes[static_cast<size_t>(child)].control;
                }
                return nullptr;
            };
            // Compares the selected page's control, so switching pages raises PageSelected on the
            // list.
            if (selected(before, *old) != selected(after, now)) property(Change::PageSelected, now.control);
        }
        // Text that appears in place, on a page that was showing already, is announced: a
        // sighted user sees it come.
        const bool appeared = !(old->states & kShowing) && (now.states & kShowing);
        // Needs a named label or image that is newly showing, in a window that was already
        // showing. On a page, that page must have had a node that was showing in the earlier
        // snapshot, so switching to a new page announces nothing by itself.
        if (appeared && (now.role == Role::Label || now.role == Role::Image) && !now.name.empty() &&
            (before.states & kShowing)) {
            const int page = PageOf(after, static_cast<int>(i));
            const Node* pageBefore = page < 0 ? nullptr : before.Find(after.nodes[static_cast<size_t>(page)].control);
            if (page < 0 || (pageBefore && (pageBefore->states & kShowing))) {
                Change c(Change::Announcement);
                c.control = now.control;
                c.text = now.name;
                changes.push_back(c);
            }
        }
    }

    // Tree changes come first, then properties and states, then focus losses before focus gains,
    // so a reader hears the old focus leave before the new one arrives.
    std::vector<Change> out = std::move(tree);
    for (auto* part : {&changes, &blurred, &focused}) {
        for (Change& c : *part) out.push_back(std::move(c));
    }
    return out;
}

std::string ActionName(const Control& control) {
    // CheckBox is tested first, so a control that is both reads as toggle.
    if (dynamic_cast<const CheckBox*>(&control)) return "toggle";
    if (dynamic_cast<const Button*>(&control)) return "press";
    return "";
}

bool Press(Control& control) {
    SkinWindowBase* window = control.GetWindow();
    auto* button = dynamic_cast<Button*>(&control);
    // Only an enabled, on-screen button in an open window that takes input can be pressed.
    if (!button || !window || window->IsClosed() || !window->IsInputEnabled()) return false;
    if (!control.IsEnabled() || !control.IsVisibleOnScreen()) return false;
    // The press runs later on the window's queue; true means it was queued, not that it happened.
    window->PostToWindow([window, button] {
        // The same checks again: the page may have changed meanwhile, or the control gone.
        bool present = false;
        // The button must still be in the window's tree; the search compares only addresses until
        // it finds it.
        if (Control* root = window->GetRoot()) root->ForEach([&](Control& c) { present = present || &c == button; });
        if (!present || !window->IsInputEnabled() || !button->IsEnabled() || !button->IsVisibleOnScreen()) return;
        button->Activate();
    });
    return true;
}

// The whole text's byte length converted to characters, that is, its count of non-continuation
// bytes.
int CharCount(const std::string& text) { return CharOffset(text, text.size()); }

size_t ByteOffset(const std::string& text, int characters) {
    size_t at = 0;
    // Stops at the end of the text, so asking for extra characters gives the text's size. For
    // "aéb" and 2 characters, it skips the continuation byte of é and returns 3.
    for (int n = 0; n < characters && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

int CharOffset(const std::string& text, size_t bytes) {
    int n = 0;
    // Counts the non-continuation bytes before the limit, so a limit inside a character still
    // counts that character; limits past the end are clamped.
    const size_t end = std::min(bytes, text.size());
    for (size_t i = 0; i < end; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace toolkit::accessibility
