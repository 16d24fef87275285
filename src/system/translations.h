#pragma once

namespace tervalo {

// Makes Qt's own texts (standard buttons, the folder chooser, the command line parser's words)
// Chinese like the rest of the program, whatever the system's language. Call once the
// application exists. False when Qt's translations are not installed; those texts then stay
// English.
bool load_qt_translations();

} // namespace tervalo
