#pragma once
#include <map>
#include <string>

// The installer's usage reports. Each does nothing while analytics is switched off or no
// tracker exists, so callers behave the same whether analytics runs or not.
namespace morvik::usage {

// One pair, "AB" -> the caller's A/B value.
using AbMap = std::map<std::string, std::string>;

void TrackTaskEvent(const std::string& taskName, float elapsedSeconds, const std::string& reason, const AbMap& ab);
void TrackClickEvent(const std::string& buttonText, const AbMap& ab);
void TrackViewEvent(const AbMap& ab);
void TrackCrashEvent();

}  // namespace morvik::usage
