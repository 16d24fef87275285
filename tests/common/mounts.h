#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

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
    // An ext4 image of 32 MiB in a file on an exFAT that a FUSE process of the test's own serves:
    // once stall() has stopped that process, every sync waits for it, while what the kernel
    // keeps in memory (files made, written and removed, names listed) still goes through.
    ext4_stalling_sync,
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

    // An ext4_stalling_sync's disk stops answering until resume(), or until the mount ends.
    bool stall();
    bool resume();

private:
    bool mount(FileSystem kind);
    bool mount_stalling();
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir work_;
    QString point_;
    QString loop_device_;
    QString store_;        // the tmpfs or the FUSE mount that holds the image, when it is mounted
    QString store_device_; // the loop device under the FUSE mount
    std::unique_ptr<QProcess> fuse_; // the FUSE process that serves the store
    QString printed_;                // what the last program run printed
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
