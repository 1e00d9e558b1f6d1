#pragma once
#include <string>

namespace toolkit {

class SkinWindowBase;
class Host;

// The automation view: with ZENTRAVO_UI_DUMP=<file> set, a JSON description of every open
// window and its visible named controls, rewritten atomically after changes. Rectangles are
// in screen pixels, or, for a window whose "coordinates" are "window" (a Wayland compositor
// tells no client where its windows are), relative to the corner of the window's surface.
namespace automation {

void Register(SkinWindowBase* window);
void Unregister(SkinWindowBase* window);
// Something shown changed; the file is rewritten once the host's loop gets to it.
void MarkDirty(Host& host);
// The JSON document for the open windows.
std::string Snapshot();
// Writes the file now when the variable is set; false when writing failed.
bool WriteNow();

}  // namespace automation
}  // namespace toolkit
