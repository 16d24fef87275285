#pragma once

#include <QIcon>

namespace tervalo {

// Every size of the program's icon, for the system to take the one that fits each place. The
// PNGs are read the first time a picture of the icon is asked for, not when it is made: where the
// platform takes no picture of it before the window's first frame (offscreen, for one), that
// frame comes sooner; X11 reads them all as the window is made, as before.
QIcon program_icon();

} // namespace tervalo
