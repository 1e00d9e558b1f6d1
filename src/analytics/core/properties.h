#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usage_analytics {

namespace utils {
class ObjectNode;
}

// The kind codes are part of the record checks ($time must be DateTime, $project String).
enum class ValueKind : int { Number = 0, Int = 1, String = 2, List = 3, DateTime = 4, Bool = 5, Object = 6 };

// One typed value of a record.
struct PropertyValue {
    ValueKind kind = ValueKind::Int;
    double number = 0.0;
    int64_t integer = 0;
    std::string text;
    std::vector<std::string> list;
    int64_t seconds = 0;   // DateTime: seconds since 1970-01-01 UTC ...
    int milliseconds = 0;  // ... and milliseconds
    bool boolean = false;
    std::shared_ptr<const utils::ObjectNode> object;

    static PropertyValue MakeNumber(double value);
    static PropertyValue MakeInt(int64_t value);
    static PropertyValue MakeString(std::string value);
    static PropertyValue MakeList(std::vector<std::string> value);
    static PropertyValue MakeDateTime(int64_t seconds, int milliseconds);
    static PropertyValue MakeBool(bool value);
    static PropertyValue MakeObject(const utils::ObjectNode& value);
};

namespace utils {

// A JSON object whose keys are kept in byte order, which is also the order on the wire.
class ObjectNode {
public:
    virtual ~ObjectNode() = default;

    // Stores a copy of another object under the key.
    virtual void SetObject(const std::string& key, const ObjectNode& value);

    // Stores any value, replacing an earlier one of the same key (no checks).
    void SetValue(const std::string& key, PropertyValue value) { entries_[key] = std::move(value); }
    const PropertyValue* Find(const std::string& key) const;
    void Remove(const std::string& key) { entries_.erase(key); }
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    const std::map<std::string, PropertyValue>& Entries() const { return entries_; }

    std::string ToJson() const;
    void AppendJson(std::string& out) const;

protected:
    std::map<std::string, PropertyValue> entries_;
};

}  // namespace utils

// The properties of one record. It never holds nested objects. Strings are checked: more
// than 8192 bytes or not valid UTF-8 and the key is left unset (with an error line).
class PropertiesNode : public utils::ObjectNode {
public:
    static constexpr size_t kMaxStringBytes = 8192;

    void SetObject(const std::string& key, const ObjectNode& value) override;

    bool SetString(const std::string& key, const std::string& value);
    bool SetString(const std::string& key, const char* value);
    void SetInt(const std::string& key, int32_t value);
    // Non-finite numbers have no JSON form; they are refused like a bad string.
    bool SetNumber(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetDateTime(const std::string& key, int64_t seconds, int milliseconds);
    void SetList(const std::string& key, std::vector<std::string> value);
    // Copies every key of the other node in, overwriting.
    void Merge(const ObjectNode& other);
};

// The strict UTF-8 check of record strings: printable ASCII, tab, line feed and carriage
// return, and well-formed multi-byte sequences without surrogates or overlongs.
bool IsValidUtf8(std::string_view text);

// Six significant digits, exponent form when needed: 0.1 -> "0.1", 1234567.0 -> "1.23457e+06".
std::string FormatNumber(double value);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" of the local time of the moment.
std::string FormatLocalDateTime(int64_t seconds, int milliseconds);

// The string between double quotes with exactly the seven escapes \b \t \n \f \r \" \\.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace usage_analytics
