// The analytics record model and its validation: event names, property keys, identities and
// string values of any bytes, built into records.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analytics/core/properties.h"
#include "analytics/core/sdk.h"

using usage_analytics::PropertiesNode;
using usage_analytics::Sdk;

namespace {

// Splits the input at zero bytes into up to four fields.
std::string Field(std::string_view input, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t zero = input.find('\0', start);
        if (zero == std::string_view::npos) return {};
        start = zero + 1;
    }
    const size_t end = input.find('\0', start);
    return std::string(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zentravo-record-fuzz-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder) std::abort();
    // Nothing is ever sent: records only queue up (the oldest are dropped past the capacity).
    Sdk::Init(std::string(folder) + "/staging.txt", "http://127.0.0.1:1/sa?project=pc", "device", false);
    Sdk::SetRecordListener([](const std::string& record) {
        if (record.empty() || record.front() != '{' || record.back() != '}') std::abort();
        if (record.find('\n') != std::string::npos) std::abort();  // one record, one staging line
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string event = Field(input, 0);
    const std::string key = Field(input, 1);
    const std::string value = Field(input, 2);
    const std::string identity = Field(input, 3);

    (void)usage_analytics::CheckKeyName("Event Name", event);
    (void)usage_analytics::CheckIdentity("Distinct ID", identity);
    const bool valid = usage_analytics::IsValidUtf8(value);

    PropertiesNode node;
    const bool stored = node.SetString(key, value);
    if (stored && !valid) std::abort();  // an invalid string is never stored
    node.SetList("list", {value, key});
    double number = 0;
    if (size >= sizeof number) {
        __builtin_memcpy(&number, data, sizeof number);
        (void)node.SetNumber("n", number);
    }
    std::string json = node.ToJson();
    std::string quoted;
    usage_analytics::AppendQuoted(quoted, value);
    (void)Sdk::TrackEvent(event, node);
    if (!identity.empty()) (void)Sdk::SignUp(identity);
    return 0;
}
