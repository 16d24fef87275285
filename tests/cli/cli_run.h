// What every test of the console program needs: recordings to serve, and the built tervalo-cli
// run in a process of its own.
#pragma once

#include "test_server.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

namespace tervalo::test {

// Bytes that differ from one seed to the next, so that a file holding the wrong recording shows.
QByteArray noise(quint32 seed, qsizetype size);

// One ISO base media box: its 32-bit size, its type and `payload`.
QByteArray box(const QByteArray& type, const QByteArray& payload);

// A small but whole M4A, different for every seed.
QByteArray m4a(quint32 seed, qsizetype data_size = 20'000);

// The singer of the recordings that serve_song() serves.
extern const QString nick;

// The file names of `songs` by 小雨, but for the one at `failing`.
QStringList expected_in_order(const QStringList& songs, int failing);

// Serves a song page at "/play?s=<id>" for `song` by `nick`, whose audio is at "/rec/<id>.m4a";
// that answers with `media` unless it is left unserved (a 404).
QString serve_song(TestServer& server, const QString& id, const QString& song,
                   std::optional<Response> media);

Response audio(const QByteArray& body);

// Where a line of the program's output ends: C's text streams write "\r\n" on Windows.
extern const QString line_end;

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;

    QStringList lines() const;
    QStringList error_lines() const;
    // Every line of the output, each a JSON object.
    QList<QJsonObject> events() const;
    // The events other than progress, by name.
    QStringList event_names() const;
};

// The environment that tervalo-cli runs in: this process's own, but in Chinese whatever the
// machine's locale.
QProcessEnvironment cli_environment();

// Runs tervalo-cli with `arguments` in `working_folder` until it ends, `input` on its standard
// input, in `environment`.
Run run_cli(const QStringList& arguments, const QString& working_folder = {},
            const QByteArray& input = {},
            const QProcessEnvironment& environment = cli_environment());

} // namespace tervalo::test

// Fails the test with what the program said when it ended otherwise than with `exit_code`.
#define EXPECT_EXIT(run, code)                                                                     \
    do {                                                                                           \
        QVERIFY2((run).status == QProcess::NormalExit,                                             \
                 qPrintable(u"crashed, output:\n"_s + QString::fromUtf8((run).out + (run).err)));  \
        QVERIFY2((run).exit_code == (code),                                                        \
                 qPrintable(u"exit %1, output:\n"_s.arg((run).exit_code) +                         \
                            QString::fromUtf8((run).out + (run).err)));                            \
    } while (false)
