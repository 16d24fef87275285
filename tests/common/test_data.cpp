/*
 * Reads a whole fixture from the folder that TERVALO_TEST_DATA names, and ends the program when it
 * cannot be opened.
 */
#include "test_data.h"

#include <QFile>
#include <QString>

namespace tervalo::test {

QByteArray test_data(QStringView relative_path) {
    QFile file(QString::fromUtf8(TERVALO_TEST_DATA "/").append(relative_path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read test data %s: %s", qPrintable(file.fileName()),
               qPrintable(file.errorString()));
    return file.readAll();
}

} // namespace tervalo::test
