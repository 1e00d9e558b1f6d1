/*
 * Keeps each context property once per key in a registry and lists it under every event kind it
 * names; Attach later copies a kind's list into a PropertiesNode. Register checks the key for
 * duplicates before it checks any kind, and appends kind by kind, so a throw partway leaves the
 * earlier work in place. MakeAbContext uses this to build a container for the A/B group value.
 */
#include "analytics/context_properties.h"

#include "analytics/mv_exception.h"

namespace morvik::usage {

std::string FormatContextDateTime(int64_t value) {
    // 1700000000123 is above the threshold, so it becomes second 1700000000 with millisecond 123.
    // 1700000000 is not above it, so it is taken as whole seconds with millisecond 0.
    if (value > kMillisecondsThreshold) {
        return usage_analytics::FormatLocalDateTime(value / 1000, static_cast<int>(value % 1000));
    }
    return usage_analytics::FormatLocalDateTime(value, 0);
}

void MvContextProperties::Register(const std::vector<int>& kinds, const std::string& key, ValueType type, Value value) {
    if (registry_.count(key)) MV_THROW("setProperty", "Property[" + key + "] already exist!");
    // One immutable value per key: every kind's Entry points to this same object rather than
    // holding its own copy.
    auto shared = std::make_shared<const Value>(std::move(value));
    registry_.emplace(key, shared);
    for (const int kind : kinds) {
        if (kind < 0 || kind >= kEventKindCount)
            MV_THROW("setProperty", "MvEvent[" + std::to_string(kind) + "] overflow!");
        // The type tag is stored beside the value so Attach knows which variant alternative to
        // read. Each setter pairs the tag with the matching alternative.
        lists_[kind].push_back(Entry{shared, type, key});
    }
}

void MvContextProperties::setProperty(const std::vector<int>& kinds, const std::string& key, const std::string& value) {
    Register(kinds, key, ValueType::String, value);
}

void MvContextProperties::setBoolProperty(const std::vector<int>& kinds, const std::string& key, bool value) {
    Register(kinds, key, ValueType::Bool, value);
}

void MvContextProperties::setDateTimeProperty(const std::vector<int>& kinds, const std::string& key, int64_t value) {
    Register(kinds, key, ValueType::DateTime, value);
}

void MvContextProperties::setNumberProperty(const std::vector<int>& kinds, const std::string& key, double value) {
    Register(kinds, key, ValueType::Number, value);
}

void MvContextProperties::setListProperty(const std::vector<int>& kinds, const std::string& key,
                                          std::vector<std::string> value) {
    Register(kinds, key, ValueType::List, std::move(value));
}

const std::vector<MvContextProperties::Entry>& MvContextProperties::getEventProperties(int kind) const {
    if (kind < 0 || kind >= kEventKindCount) {
        MV_THROW("getEventProperties", "MvEvent[" + std::to_string(kind) + "] overflow!");
    }
    return lists_[kind];
}

bool MvContextProperties::Attach(int kind, usage_analytics::PropertiesNode& node) const {
    // Goes through getEventProperties, so an out-of-range kind throws here too.
    const auto& list = getEventProperties(kind);
    for (const Entry& entry : list) {
        switch (entry.type) {
            case ValueType::Bool:
                // std::get must match the alternative the setter stored; a mismatched tag would
                // throw std::bad_variant_access.
                node.SetBool(entry.key, std::get<bool>(*entry.value));
                break;
            case ValueType::DateTime:
                node.SetString(entry.key, FormatContextDateTime(std::get<int64_t>(*entry.value)));
                break;
            case ValueType::Number:
                node.SetNumber(entry.key, std::get<double>(*entry.value));
                break;
            case ValueType::String:
                node.SetString(entry.key, std::get<std::string>(*entry.value));
                break;
            case ValueType::List:
                node.SetList(entry.key, std::get<std::vector<std::string>>(*entry.value));
                break;
        }
    }
    // Reports only whether the kind had entries, not whether the node accepted each one.
    return !list.empty();
}

bool MvContextProperties::isValidABValue(const std::string& value) {
    if (value.empty()) return false;
    // "A1B" passes; "AB12" throws here; "a" throws at the first-character check.
    if (value.size() >= 4) MV_THROW("isValidABValue", "value's length is great than 3.");
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!upper(value[0])) MV_THROW("isValidABValue", "First char is not in A to Z");
    if (value.size() > 1 && !upper(value[1]) && !digit(value[1])) {
        MV_THROW("isValidABValue", "second char is not in A to Z and 0 to 9");
    }
    if (value.size() > 2 && !upper(value[2]) && !digit(value[2])) {
        MV_THROW("isValidABValue", "third char is not in A to Z and 0 to 9");
    }
    return true;
}

MvContextProperties MakeAbContext(const std::map<std::string, std::string>& ab, int kind) {
    MvContextProperties context;
    const auto it = ab.find("AB");
    // A malformed value throws out of this function rather than giving an empty container. Only a
    // missing key or an empty value gives one.
    if (it != ab.end() && MvContextProperties::isValidABValue(it->second)) {
        context.setProperty({kind}, "mvc_ab", it->second);
    }
    return context;
}

}  // namespace morvik::usage
