#pragma once

#include <QString>
#include <QTemporaryDir>

// Real file systems of their own for tests: mounted when the test runs as root on Linux and the
// system has what they need, unmounted when the test is done.
namespace tervalo::test {

enum class FileSystem {
    tmpfs_2m,      // a tmpfs of 2 MiB, which fills up
    exfat,         // an exFAT image, through the kernel's driver or exfat-fuse
    vfat,          // a FAT32 image, through the kernel's driver or fusefat
    ext4_casefold, // an ext4 image whose folder "folded" has casefold
    // An ext4 image of 64 MiB on a tmpfs of 4 MiB: every write is taken, and a sync fails
    // (ENOSPC) once the tmpfs is full, about 3 MiB on; files removed give their room back.
    ext4_failing_sync,
};

class TestMount {
public:
    explicit TestMount(FileSystem kind);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted, for QSKIP.
    const QString& why_not() const { return why_not_; }
    // The folder to save into: the mount's root, or its casefold folder.
    QString folder() const;

private:
    bool mount(FileSystem kind);
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir work_;
    QString point_;
    QString loop_device_;
    QString store_;   // the tmpfs that holds the image, when it is mounted
    QString printed_; // what the last program run printed
    bool mounted_ = false;
    bool casefold_ = false;
    QString why_not_;
};

} // namespace tervalo::test

// Skips the test unless `mount` is mounted.
#define TERVALO_REQUIRE_MOUNT(mount)                                                               \
    do {                                                                                           \
        if (!(mount).mounted())                                                                    \
            QSKIP(qPrintable((mount).why_not()));                                                  \
    } while (false)
