/*
 * Provides the pieces for testing the command line program from outside: seeded fake recordings,
 * song pages on a TestServer that point to them, and a child process run whose exit code and
 * output are collected in a Run. The Run's methods then split that output into lines or parse it
 * as one JSON object per line.
 */
#include "cli_run.h"

#include "fixtures.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace tervalo::test {

QByteArray noise(quint32 seed, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The same seed and size give the same bytes, so a test can rebuild the content it expects
    // instead of storing it.
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray box(const QByteArray& type, const QByteArray& payload) {
    QByteArray size(4, Qt::Uninitialized);
    // The size field counts its own 4 bytes and the 4 of the type, so a payload of 300 bytes is
    // written as 308, in the big-endian order of MP4 boxes.
    qToBigEndian<quint32>(quint32(8 + payload.size()), size.data());
    return size + type + payload;
}

QByteArray m4a(quint32 seed, qsizetype data_size) {
    // The explicit length 16 is needed because the literal holds zero bytes, at which a plain
    // conversion would end. Shifting the seed by 1000 makes the mdat noise differ from the moov
    // noise. With a data_size of 1000 the file has 24 + 308 + 1008 = 1340 bytes.
    return box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42", 16)) + box("moov", noise(seed, 300)) +
           box("mdat", noise(seed + 1000, data_size));
}

const QString nick = u"小雨"_s;

QStringList expected_in_order(const QStringList& songs, int failing) {
    QStringList names;
    // `failing` is an index from 0; a value outside the list, such as -1, leaves every song in.
    for (int k = 0; k < songs.size(); ++k)
        if (k != failing)
            names << songs[k] + u"-小雨.m4a"_s;
    return names;
}

QString serve_song(TestServer& server, const QString& id, const QString& song,
                   std::optional<Response> media) {
    const QByteArray media_path = "/rec/" + id.toUtf8() + ".m4a";
    // Without media the page is still served and still names the media path, but nothing is
    // registered there.
    if (media)
        server.serve(media_path, *media);
    const QByteArray page = "/play?s=" + id.toUtf8();
    server.serve(page, {.content_type = "text/html; charset=utf-8",
                        .body = song_page_html(server.url(media_path), {}, song, nick)});
    return server.url(page);
}

Response audio(const QByteArray& body) {
    return {.content_type = "audio/mp4", .body = body};
}

#ifdef Q_OS_WIN
const QString line_end = u"\r\n"_s;
#else
const QString line_end = u"\n"_s;
#endif

QStringList Run::lines() const {
    return QString::fromUtf8(out).split(line_end, Qt::SkipEmptyParts);
}

QStringList Run::error_lines() const {
    return QString::fromUtf8(err).split(line_end, Qt::SkipEmptyParts);
}

QList<QJsonObject> Run::events() const {
    QList<QJsonObject> objects;
    for (const QString& line : lines()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // One bad line discards the whole list, so a test cannot pass on the lines that happened
        // to parse before it.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning() << "not a JSON object:" << line;
            return {};
        }
        objects.append(document.object());
    }
    return objects;
}

QStringList Run::event_names() const {
    QStringList names;
    // Progress events are left out so that the names compare equal however many figures a transfer
    // reported.
    for (const QJsonObject& event : events())
        if (event[u"event"_s] != u"progress"_s)
            names.append(event[u"event"_s].toString());
    return names;
}

QProcessEnvironment cli_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These would take precedence over LANG, so they are removed to give the child a Chinese
    // locale whatever the machine's own settings.
    for (const QString& name : {u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANGUAGE"_s})
        environment.remove(name);
    environment.insert(u"LANG"_s, u"zh_CN.UTF-8"_s);
    return environment;
}

Run run_cli(const QStringList& arguments, const QString& working_folder, const QByteArray& input,
            const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    if (!working_folder.isEmpty())
        child.setWorkingDirectory(working_folder);
    child.start(QStringLiteral(TERVALO_CLI), arguments);
    child.write(input);
    // Closing the channel gives the child an end of input once the bytes are written; a child that
    // reads to the end would otherwise wait until the timeout.
    child.closeWriteChannel();
    Run run;
    if (!child.waitForFinished(patient_ms)) {
        // A child that overruns is killed and waited for, and the Run goes back without its status
        // or output.
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.status = child.exitStatus();
    run.exit_code = child.exitCode();
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

} // namespace tervalo::test
