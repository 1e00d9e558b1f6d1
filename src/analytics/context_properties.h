#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analytics/core/properties.h"
#include "analytics/events.h"

namespace morvik::usage {

// Properties a caller registers once by key and attaches to chosen event kinds; the
// tracking call of kind k copies those registered for k into its event. The installer uses
// it for the A/B group "mvc_ab" that every event carries.
class MvContextProperties {
public:
    enum class ValueType : int { Bool = 0, DateTime = 1, Number = 2, String = 3, List = 4 };
    using Value = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;
    struct Entry {
        std::shared_ptr<const Value> value;  // shared by every kind that names the key
        ValueType type;
        std::string key;
    };

    // Registers the key (a key may be registered once), then appends it to each kind's list
    // in order. Throws "Property[key] already exist!" or "MvEvent[code] overflow!"; a bad
    // code leaves the key registered and the earlier kinds extended.
    void setProperty(const std::vector<int>& kinds, const std::string& key, const std::string& value);
    void setBoolProperty(const std::vector<int>& kinds, const std::string& key, bool value);
    // Seconds, or milliseconds when above 157789439999; sent as local date-time text.
    void setDateTimeProperty(const std::vector<int>& kinds, const std::string& key, int64_t value);
    void setNumberProperty(const std::vector<int>& kinds, const std::string& key, double value);
    void setListProperty(const std::vector<int>& kinds, const std::string& key, std::vector<std::string> value);

    const std::vector<Entry>& getEventProperties(int kind) const;

    // Copies the kind's entries into the node (replacing equal keys); true when there was one.
    bool Attach(int kind, usage_analytics::PropertiesNode& node) const;

    // Empty: false. Otherwise one to three characters, A-Z first, then A-Z or 0-9; anything
    // else throws.
    static bool isValidABValue(const std::string& value);

private:
    void Register(const std::vector<int>& kinds, const std::string& key, ValueType type, Value value);

    std::unordered_map<std::string, std::shared_ptr<const Value>> registry_;
    std::vector<Entry> lists_[kEventKindCount];
};

// The A/B attachment of the installer's reports: with a valid "AB" value in the map, a
// container holding "mvc_ab" for that one kind; otherwise an empty one.
MvContextProperties MakeAbContext(const std::map<std::string, std::string>& ab, int kind);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" local time of a seconds-or-milliseconds count.
std::string FormatContextDateTime(int64_t value);

// A count above this is milliseconds since 1970, at or below it seconds.
constexpr int64_t kMillisecondsThreshold = 157789439999LL;

}  // namespace morvik::usage
