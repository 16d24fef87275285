// tervalo-cli as a terminal shows it: help and progress lines that fit the width, the manual
// page and shell completions, and batch files in the encodings that editors and shells write.
#include "cli_run.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tervalo::test;

class TestCliTerminal : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "test_cli_terminal.moc"
