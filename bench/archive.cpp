// bench_archive FILE [LINES]
// Writes a --download-archive file of LINES lines (default 2,000,000) at FILE, each as a run
// writes one ("https://node.kg.qq.com:443 s=" and a share id of 24 characters, 54 bytes with its
// line feed), then has DownloadArchive read it as a run does before its first recording, and
// asks it for an identity that the file lists and one that it does not. Prints
// "lines=... file_mib=... read_ms=... before_kib=... peak_kib=... found=... missing=...":
// the time that the first answer took, which reads the whole file, and the process's peak
// resident memory (VmHWM) before it and after.
#include "cli/download_archive.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The identity of the recording numbered `k`, as recording_identity gives one.
QString identity(qint64 k) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray id(24, 'x');
    // A multiplier that spreads neighbouring numbers over all 24 characters.
    quint64 value = quint64(k) * 0x9E3779B97F4A7C15ULL;
    for (int at = 0; at < 12; ++at, value /= 62)
        id[at] = digits[value % 62];
    for (int at = 12; at < 24; ++at, k /= 62)
        id[at] = digits[k % 62];
    return u"https://node.kg.qq.com:443 s="_s + QString::fromLatin1(id);
}

// This process's peak resident memory so far, in KiB, from /proc/self/status.
long peak_kib() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Writes the archive a megabyte at a time, so that making it does not raise the peak.
bool write_archive(const QString& path, qint64 lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    for (qint64 k = 0; k < lines; ++k) {
        chunk += identity(k).toLatin1() + '\n';
        if (chunk.size() >= (1 << 20) || k == lines - 1) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.flush();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_archive FILE [LINES]\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    const qint64 lines = argc == 3 ? std::atoll(argv[2]) : 2'000'000;
    if (lines < 1 || !write_archive(path, lines)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    const long before = peak_kib();
    tervalo::cli::DownloadArchive archive(path);
    QElapsedTimer clock;
    clock.start();
    const bool found = archive.contains(identity(lines / 2));
    const double read_ms = double(clock.nsecsElapsed()) / 1e6;
    const bool missing = !archive.contains(identity(lines));

    std::printf("lines=%lld file_mib=%.1f read_ms=%.1f before_kib=%ld peak_kib=%ld found=%d "
                "missing=%d\n",
                static_cast<long long>(lines), double(QFile(path).size()) / (1 << 20), read_ms,
                before, peak_kib(), found ? 1 : 0, missing ? 1 : 0);
    return found && missing ? 0 : 1;
}
