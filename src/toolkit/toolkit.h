#pragma once
// Everything window code needs of the toolkit (the GTK host is in "toolkit/gtk_host.h").
#include "toolkit/control.h"
#include "toolkit/controls.h"
#include "toolkit/host.h"
#include "toolkit/image.h"
#include "toolkit/painter.h"
#include "toolkit/resources.h"
#include "toolkit/types.h"
#include "toolkit/window.h"
