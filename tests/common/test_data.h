#pragma once

#include <QByteArray>
#include <QStringView>

namespace tervalo::test {

// The bytes of a file under tests/data, e.g. "pages/song.html". A missing file ends the test
// program: no test can say anything without its fixture.
QByteArray test_data(QStringView relative_path);

} // namespace tervalo::test
