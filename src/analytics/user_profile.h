#pragma once
#include <cstdint>
#include <string>

// The user-profile rule book: per property name, which profile operation a new value
// becomes (write once, accumulate, overwrite, append), and the fixed profile updates that
// follow an activation, a launch of a known user and a payment. A name or value type that
// does not fit its mode throws MvException naming the operation.
namespace morvik::usage {

enum class ProfileMode : int { None = 0, SetOnce = 1, Increment = 2, Set = 3, Append = 4 };
ProfileMode UserPropertyMode(const std::string& name);

void ProfileUserPropertyString(const std::string& name, const std::string& value);
void ProfileUserPropertyNumber(const std::string& name, int value);
void ProfileUserPropertyNumber(const std::string& name, double value);
// Seconds since 1970, or milliseconds when above 157789439999.
void ProfileUserPropertyDateTime(const std::string& name, int64_t value);

struct ProfileFacts {
    std::string os, osVersion, appStore, appName, appVersion;
};

// Each adds the records it makes to the pending count; nowMs is the current time.
void FirstVisitUpdate(const ProfileFacts& facts, int64_t nowMs);
void VisitUpdate(int64_t nowMs);
void PaidUpdate(double paidAmount, int64_t nowMs);

}  // namespace morvik::usage
