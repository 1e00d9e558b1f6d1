/*
 * Builds typed property values, checks and stores them in key-sorted maps, and writes them out as
 * JSON. Each Make factory sets the kind and the one field it uses through Holding, leaving the
 * other fields at their defaults. MakeObject copies entries into a fresh shared node.
 * ObjectNode::AppendJson walks the map in key order and hands each value to AppendValue, which
 * recurses into nested objects. PropertiesNode adds checks on top: strings must pass the length
 * and UTF-8 tests, numbers must be finite, and nested objects are refused both by SetObject and by
 * Merge.
 */
#include "analytics/core/properties.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "analytics/core/diagnostics.h"
#include "platform/calendar.h"

namespace usage_analytics {

namespace {

// A value of `kind` whose field for that kind holds `value`.
template <typename Field>
PropertyValue Holding(ValueKind kind, Field PropertyValue::*field, Field value) {
    PropertyValue v;
    v.kind = kind;
    v.*field = std::move(value);
    return v;
}

}  // namespace

PropertyValue PropertyValue::MakeNumber(double value) {
    return Holding(ValueKind::Number, &PropertyValue::number, value);
}

PropertyValue PropertyValue::MakeInt(int64_t value) { return Holding(ValueKind::Int, &PropertyValue::integer, value); }

PropertyValue PropertyValue::MakeString(std::string value) {
    return Holding(ValueKind::String, &PropertyValue::text, std::move(value));
}

PropertyValue PropertyValue::MakeList(std::vector<std::string> value) {
    return Holding(ValueKind::List, &PropertyValue::list, std::move(value));
}

PropertyValue PropertyValue::MakeDateTime(int64_t seconds, int milliseconds) {
    PropertyValue v = Holding(ValueKind::DateTime, &PropertyValue::seconds, seconds);
    v.milliseconds = milliseconds;
    return v;
}

PropertyValue PropertyValue::MakeBool(bool value) { return Holding(ValueKind::Bool, &PropertyValue::boolean, value); }

// Copies entry by entry into a new node, so later changes to `value` do not reach the stored
// object. Objects nested one level deeper stay shared, because copying a PropertyValue copies its
// shared_ptr.
PropertyValue PropertyValue::MakeObject(const utils::ObjectNode& value) {
    PropertyValue v;
    v.kind = ValueKind::Object;
    auto copy = std::make_shared<utils::ObjectNode>();
    for (const auto& [key, item] : value.Entries()) copy->SetValue(key, item);
    v.object = std::move(copy);
    return v;
}

// The lead byte fixes the sequence length, and for E0, ED, F0 and F4 the second byte is narrowed
// to exclude overlongs, surrogates and code points above U+10FFFF. Example: C3 A9 passes (C3 is in
// C2..DF and A9 is a continuation byte), while ED A0 80 fails because A0 is above 9F. Other
// control bytes, 0x7F, C0, C1 and F5..FF fail at once.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Both helpers answer false past the end, so a sequence cut short by the end of the text fails
    // instead of reading beyond it.
    auto cont = [&](size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
    auto in = [&](size_t at, unsigned lo, unsigned hi) { return at < n && p[at] >= lo && p[at] <= hi; };
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c == 0xE0) {
            if (!in(i + 1, 0xA0, 0xBF) || !cont(i + 2)) return false;
            i += 3;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            i += 3;
        } else if (c == 0xED) {
            if (!in(i + 1, 0x80, 0x9F) || !cont(i + 2)) return false;
            i += 3;
        } else if (c == 0xF0) {
            if (!in(i + 1, 0x90, 0xBF) || !cont(i + 2) || !cont(i + 3)) return false;
            i += 4;
        } else if (c >= 0xF1 && c <= 0xF3) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            i += 4;
        } else if (c == 0xF4) {
            if (!in(i + 1, 0x80, 0x8F) || !cont(i + 2) || !cont(i + 3)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Six significant digits in general form fit easily in 64 bytes, so result.ptr marks the end. NaN
// and infinities come out as text such as "nan" or "inf".
std::string FormatNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string FormatLocalDateTime(int64_t seconds, int milliseconds) {
    const platform::LocalTime t = platform::LocalTimeOf(seconds, milliseconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return buffer;
}

// Every other byte, multi-byte UTF-8 included, is copied as it is.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

namespace {

// Number goes through FormatNumber, so 1234567.0 is written as 1.23457e+06, while Int keeps all
// its digits. DateTime is written as a quoted local-time string, not as seconds.
void AppendValue(std::string& out, const PropertyValue& v) {
    switch (v.kind) {
        case ValueKind::Number:
            out += FormatNumber(v.number);
            break;
        case ValueKind::Int:
            out += std::to_string(v.integer);
            break;
        case ValueKind::String:
            AppendQuoted(out, v.text);
            break;
        case ValueKind::List: {
            out += '[';
            for (size_t i = 0; i < v.list.size(); ++i) {
                if (i) out += ',';
                AppendQuoted(out, v.list[i]);
            }
            out += ']';
            break;
        }
        case ValueKind::DateTime:
            AppendQuoted(out, FormatLocalDateTime(v.seconds, v.milliseconds));
            break;
        case ValueKind::Bool:
            out += v.boolean ? "true" : "false";
            break;
        // A null object pointer is written as an empty object.
        case ValueKind::Object:
            if (v.object) v.object->AppendJson(out);
            else out += "{}";
            break;
    }
}

}  // namespace

namespace utils {

void ObjectNode::SetObject(const std::string& key, const ObjectNode& value) {
    entries_[key] = PropertyValue::MakeObject(value);
}

const PropertyValue* ObjectNode::Find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void ObjectNode::AppendJson(std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : entries_) {
        if (!first) out += ',';
        first = false;
        // Keys are written as they are, whereas values pass through AppendQuoted.
        out += '"';
        out += key;
        out += "\":";
        AppendValue(out, value);
    }
    out += '}';
}

std::string ObjectNode::ToJson() const {
    std::string out;
    AppendJson(out);
    return out;
}

}  // namespace utils

// Does nothing and reports nothing, so a properties node never gains a nested object this way.
void PropertiesNode::SetObject(const std::string&, const ObjectNode&) {}

// Length is checked before UTF-8. On either failure the key keeps whatever value it already had,
// and the error line carries the whole rejected value.
bool PropertiesNode::SetString(const std::string& key, const std::string& value) {
    if (value.size() > kMaxStringBytes) {
        ReportError("String property '" + key + "' is too long, value: " + value);
        return false;
    }
    if (!IsValidUtf8(value)) {
        ReportError("String property '" + key + "' is not valid UTF-8 string, value: " + value);
        return false;
    }
    entries_[key] = PropertyValue::MakeString(value);
    return true;
}

// A null pointer is stored as the empty string, which passes both checks.
bool PropertiesNode::SetString(const std::string& key, const char* value) {
    return SetString(key, std::string(value ? value : ""));
}

void PropertiesNode::SetInt(const std::string& key, int32_t value) { entries_[key] = PropertyValue::MakeInt(value); }

// NaN and infinities are refused; FormatNumber still renders them for the error line.
bool PropertiesNode::SetNumber(const std::string& key, double value) {
    if (!std::isfinite(value)) {
        ReportError("Number property '" + key + "' is not a finite number, value: " + FormatNumber(value));
        return false;
    }
    entries_[key] = PropertyValue::MakeNumber(value);
    return true;
}

void PropertiesNode::SetBool(const std::string& key, bool value) { entries_[key] = PropertyValue::MakeBool(value); }

void PropertiesNode::SetDateTime(const std::string& key, int64_t seconds, int milliseconds) {
    entries_[key] = PropertyValue::MakeDateTime(seconds, milliseconds);
}

void PropertiesNode::SetList(const std::string& key, std::vector<std::string> value) {
    entries_[key] = PropertyValue::MakeList(std::move(value));
}

// Unlike the setters, Merge copies values without the string and number checks, so a string longer
// than kMaxStringBytes in `other` arrives unchanged.
void PropertiesNode::Merge(const ObjectNode& other) {
    for (const auto& [key, value] : other.Entries()) {
        // A properties node never holds nested objects, whatever the other node has.
        if (value.kind == ValueKind::Object) continue;
        entries_[key] = value;
    }
}

}  // namespace usage_analytics
