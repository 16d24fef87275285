#pragma once

#include <QCoreApplication>

namespace tervalo::cli {

// The console program's texts for people, written in Chinese as `Text::tr("...")`; Qt Linguist
// finds them there, and the catalogue of the user's language gives them in that language.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(Text)
};

} // namespace tervalo::cli
