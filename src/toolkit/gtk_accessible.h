#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace toolkit {

class Control;
class SkinWindowBase;

// The toplevel GTK window that shows a toolkit window. Its accessible presents the window's
// controls to screen readers through ATK, and so on the AT-SPI bus: roles, names, states,
// values, actions, text and screen positions, with an event for each change. Nothing of that
// is built until an assistive technology asks for the window's accessible, so a session
// without one pays nothing. The accessibles never outlive what they show: a control that
// goes, or the window closing, leaves them defunct.
GtkWidget* NewAccessibleWindow(SkinWindowBase& window);

// The accessible of a window made by NewAccessibleWindow (nullptr when it has none), and of
// one of its controls (nullptr when the control is not presented). Owned by the window; for
// tests that check what a reader is given without a bus.
AtkObject* AccessibleOf(SkinWindowBase& window);
AtkObject* AccessibleOf(SkinWindowBase& window, const Control& control);

}  // namespace toolkit
