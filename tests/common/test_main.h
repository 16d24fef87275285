#pragma once

#include "system/platform.h"

#include <QtTest>

namespace tervalo::test {

// How long a test waits for what it expects to happen (QTRY_*_WITH_TIMEOUT, a process or a
// thread to end): far more than an instrumented build on a busy machine takes, since the wait
// costs time only when the test fails.
inline constexpr int patient_ms = 60'000;

} // namespace tervalo::test

// QTEST_MAIN and QTEST_GUILESS_MAIN, ending as the programs end (leave_main): on Windows a test
// program otherwise at times hangs in mingw's runtime after "Finished testing".
#define TERVALO_TEST_MAIN_WITH(Application, TestObject)                                            \
    int main(int argc, char* argv[]) {                                                             \
        const int exit_code = [&] {                                                                \
            Application app(argc, argv);                                                           \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
            TestObject test;                                                                       \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            return QTest::qExec(&test, argc, argv);                                                \
        }();                                                                                       \
        return tervalo::leave_main(exit_code);                                                     \
    }

#define TERVALO_TEST_MAIN(TestObject) TERVALO_TEST_MAIN_WITH(QApplication, TestObject)
#define TERVALO_TEST_GUILESS_MAIN(TestObject) TERVALO_TEST_MAIN_WITH(QCoreApplication, TestObject)
