// Turns a layout document into a control tree and the window's attributes.
#include <pugixml.hpp>

#include <algorithm>

#include "base/debug_log.h"
#include "platform/text.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {
// Compares names ignoring case, so "window", "WINDOW" and "Window" all match; every tag and
// attribute name in this file is checked this way.
bool Is(const std::string& a, const char* b) { return platform::EqualsIgnoreCase(a, b); }
}  // namespace

// A linear scan in document order: with duplicate names the first one wins, and a missing name
// gives an empty string, which the parsers below treat as not given.
std::string WindowAttributes::Get(const std::string& name) const {
    for (const auto& [key, value] : raw) {
        if (platform::EqualsIgnoreCase(key, name)) return value;
    }
    return {};
}

ShadowSettings ParseShadowAttributes(const WindowAttributes& a) {
    ShadowSettings s;
    // Only the word itself turns the shadow on: unlike other booleans, no blanks around it.
    s.enabled = platform::EqualsIgnoreCase(a.Get("showshadow"), "true");
    // A disabled result keeps the struct's defaults; once enabled, size and sharpness restart from
    // 0 and darkness from 255 before the attributes override them.
    if (!s.enabled) return s;
    s.size = 0;
    s.sharpness = 0;
    s.darkness = 255;
    // A value that does not parse, or lies outside its range, keeps the default instead of being
    // clamped: shadowsize "25" leaves 0, while "-20" is taken.
    auto inRange = [](std::optional<int> v, int lo, int hi) { return v && *v >= lo && *v <= hi; };
    if (auto v = ParseInt(a.Get("shadowsize")); inRange(v, -20, 20)) s.size = *v;
    if (auto v = ParseInt(a.Get("shadowsharpness")); inRange(v, 0, 20)) s.sharpness = *v;
    if (auto v = ParseInt(a.Get("shadowdarkness")); inRange(v, 0, 255)) s.darkness = *v;
    {
        auto v = ParseIntList(a.Get("shadowposition"));
        // Only the first two numbers count, and both must lie in -20..20; otherwise the offset
        // stays default-constructed.
        if (v.size() >= 2 && v[0] >= -20 && v[0] <= 20 && v[1] >= -20 && v[1] <= 20) s.offset = {v[0], v[1]};
    }
    if (std::string c = a.Get("shadowcolor"); !c.empty()) {
        // A bare hexadecimal number, "#" allowed: all eight digits, or six for an opaque colour.
        if (auto color = ParseColor(c)) s.color = *color;
    }
    s.image = a.Get("shadowimage");
    if (!s.image.empty()) {
        // Corner and hole rectangles matter only for a picture shadow; one that does not parse
        // becomes an empty Rect{}.
        s.imageCorner = ParseRect(a.Get("shadowcorner")).value_or(Rect{});
        s.imageHole = ParseRect(a.Get("shadowholeoffset")).value_or(Rect{});
    }
    return s;
}

// Maps a tag to a built-in class, ignoring case, with "Text" and "Option" as extra names for Label
// and CheckBox; nullptr means the tag is not built in.
std::unique_ptr<Control> CreateBuiltinControl(const std::string& c) {
    if (Is(c, "Control")) return std::make_unique<Control>();
    if (Is(c, "Container")) return std::make_unique<Container>();
    if (Is(c, "VerticalLayout")) return std::make_unique<VerticalLayout>();
    if (Is(c, "HorizontalLayout")) return std::make_unique<HorizontalLayout>();
    if (Is(c, "TabLayout")) return std::make_unique<TabLayout>();
    if (Is(c, "Label") || Is(c, "Text")) return std::make_unique<Label>();
    if (Is(c, "Button")) return std::make_unique<Button>();
    if (Is(c, "CheckBox") || Is(c, "Option")) return std::make_unique<CheckBox>();
    if (Is(c, "Edit")) return std::make_unique<Edit>();
    if (Is(c, "Progress")) return std::make_unique<Progress>();
    return nullptr;
}

namespace {

// Nesting deeper than this is refused: every level costs stack in building, laying out,
// painting and destroying the tree, and no real window comes near it.
constexpr int kMaxNestingDepth = 256;

// The depth of the element tree below `node`, counted without recursion (the document may be
// deeper than the stack allows); stops counting past `limit`.
int ElementDepth(const pugi::xml_node& node, int limit) {
    int deepest = 0;
    int depth = 0;
    pugi::xml_node current = node.first_child();
    // A pre-order walk where depth counts the levels below node's children, so an element child of
    // node is at depth 0 and counts as 1. For <Window><A><B/></A></Window> the result is 2, and
    // the walk ends when the climb reaches node again.
    while (current && depth >= 0) {
        if (current.type() == pugi::node_element) {
            deepest = std::max(deepest, depth + 1);
            if (deepest > limit) return deepest;
            if (current.first_child()) {
                current = current.first_child();
                ++depth;
                continue;
            }
        }
        while (current && !current.next_sibling()) {
            current = current.parent();
            --depth;
            if (current == node) return deepest;
        }
        if (current) current = current.next_sibling();
    }
    return deepest;
}

// Builds one control and then, recursively, its element children; LoadLayout bounds the depth
// before this is called.
std::unique_ptr<Control> Build(const pugi::xml_node& node, const ControlFactory& factory) {
    std::string tag = node.name();
    // The window is asked only for classes the toolkit does not know.
    std::unique_ptr<Control> control = CreateBuiltinControl(tag);
    if (!control && factory) control = factory(tag);
    if (!control) {
        MV_LOG("layout: unknown control class %s skipped\r\n", tag.c_str());
        return nullptr;
    }
    // Attributes are applied in document order before any child is built.
    for (const pugi::xml_attribute& attr : node.attributes()) control->SetAttribute(attr.name(), attr.value());
    // Children of a control that is not a Container are ignored; an unknown child is dropped with
    // its whole subtree, while its siblings are still built.
    if (auto* box = dynamic_cast<Container*>(control.get())) {
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            if (auto made = Build(child, factory)) box->Add(std::move(made));
        }
    }
    return control;
}

void ReadFont(const pugi::xml_node& node, WindowAttributes& a) {
    int id = 0;
    FontSpec font;
    bool isDefault = false;
    // A missing or unparsable id stores the font under 0, and a repeated id replaces the earlier
    // font; the size is made positive and at least 1, so "-14" gives 14, "0" gives 1 and an
    // unparsable size gives 12.
    for (const pugi::xml_attribute& attr : node.attributes()) {
        std::string name = attr.name(), value = attr.value();
        if (Is(name, "id")) id = ParseInt(value).value_or(0);
        else if (Is(name, "name") || Is(name, "face")) font.family = value;
        else if (Is(name, "size")) font.size = std::max(1, std::abs(ParseInt(value).value_or(12)));
        else if (Is(name, "bold")) font.bold = ParseBool(value);
        else if (Is(name, "underline")) font.underline = ParseBool(value);
        else if (Is(name, "italic")) font.italic = ParseBool(value);
        else if (Is(name, "default")) isDefault = ParseBool(value);
    }
    a.fonts.Set(id, font);
    if (isDefault) a.fonts.SetDefault(id);
}

}  // namespace

// Succeeds only when the text parses, the root element is a Window and the nesting stays within
// kMaxNestingDepth; each failure returns nullptr and sets error when one is given.
std::unique_ptr<Control> LoadLayout(const std::string& xml, WindowAttributes& a, const ControlFactory& factory,
                                    std::string* error) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        if (error) *error = std::string("malformed layout: ") + parsed.description();
        return nullptr;
    }
    pugi::xml_node window = doc.document_element();
    if (!Is(window.name(), "Window")) {
        if (error) *error = "the root element is not <Window>";
        return nullptr;
    }
    // Checked before Build recurses, so the recursion never goes deeper than the limit.
    if (ElementDepth(window, kMaxNestingDepth) > kMaxNestingDepth) {
        if (error) *error = "the layout nests controls deeper than " + std::to_string(kMaxNestingDepth) + " levels";
        return nullptr;
    }
    for (const pugi::xml_attribute& attr : window.attributes()) {
        std::string name = attr.name(), value = attr.value();
        // Every window attribute is kept raw, in order, for later lookups through Get, including
        // the ones parsed here.
        a.raw.emplace_back(name, value);
        // A size that does not parse keeps the previous a.size, while the other size attributes
        // fall back to an empty Size.
        if (Is(name, "size")) a.size = ParseSize(value).value_or(a.size);
        else if (Is(name, "caption")) {
            // One number is the band's height; four (l,t,r,b) give it as the last one.
            auto v = ParseIntList(value);
            // E.g. caption "0,0,0,30" and caption "30" both give a band height of 30.
            if (v.size() >= 4) a.caption = v[3];
            else if (!v.empty()) a.caption = v[0];
        } else if (Is(name, "roundcorner")) a.roundCorner = ParseSize(value).value_or(Size{});
        else if (Is(name, "mininfo")) a.minInfo = ParseSize(value).value_or(Size{});
        else if (Is(name, "maxinfo")) a.maxInfo = ParseSize(value).value_or(Size{});
        else if (Is(name, "icon")) a.icon = value;
    }
    // Runs after all raw attributes are gathered, since it reads them through Get.
    a.shadow = ParseShadowAttributes(a);
    std::unique_ptr<Control> root;
    // Fonts are read wherever they appear among the children; only the first element that is not
    // Font, Default or Image becomes the root, and later ones are ignored.
    for (const pugi::xml_node& child : window.children()) {
        if (child.type() != pugi::node_element) continue;
        if (Is(child.name(), "Font")) {
            ReadFont(child, a);
        } else if (Is(child.name(), "Default") || Is(child.name(), "Image")) {
            continue;  // reserved
        } else if (!root) {
            root = Build(child, factory);
        }
    }
    // Without a root, nullptr is returned even though a's window attributes and fonts have already
    // been filled.
    if (!root && error) *error = "the layout has no root control";
    return root;
}

}  // namespace toolkit
