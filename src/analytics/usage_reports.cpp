#include "analytics/usage_reports.h"

#include "app/installer_config.h"

// The tracker itself arrives with the analytics subsystem; until one exists every report
// is dropped, exactly as it is for a report made before the tracker starts.
namespace morvik::usage {

void TrackTaskEvent(const std::string&, float, const std::string&, const AbMap&) {}
void TrackClickEvent(const std::string&, const AbMap&) {}
void TrackViewEvent(const AbMap&) {}
void TrackCrashEvent() {}

}  // namespace morvik::usage
