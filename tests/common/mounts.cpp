/*
 * Gives a test a small file system of a chosen kind, on Linux and as root, and takes it away
 * again. The constructor either mounts it or leaves the reason in why_not_. Apart from a plain
 * tmpfs, mount() formats an image file, attaches it to a loop device and mounts that device. Steps
 * that succeed are noted in store_, loop_device_ and mounted_, from which the destructor knows
 * what to undo.
 */
#include "mounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace tervalo::test {

TestMount::TestMount(FileSystem kind) {
    point_ = work_.filePath(u"mount"_s);
    casefold_ = kind == FileSystem::ext4_casefold;
#ifndef Q_OS_LINUX
    why_not_ = u"mounts a file system of its own, which the tests do on Linux only"_s;
#else
    if (geteuid() != 0) {
        why_not_ = u"mounting a file system needs root"_s;
        return;
    }
    if (!work_.isValid() || !QDir().mkpath(point_)) {
        why_not_ = u"no temporary folder to mount on"_s;
        return;
    }
    mounted_ = mount(kind);
#endif
}

TestMount::~TestMount() {
#ifdef Q_OS_LINUX
    // Undone in the reverse order of mount(): the file system lies on the loop device, whose image
    // may lie in the tmpfs at store_. MNT_DETACH takes a mount out of the tree even while
    // something still has it open.
    if (mounted_)
        ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
    if (!loop_device_.isEmpty())
        run(u"losetup"_s, {u"-d"_s, loop_device_});
    if (!store_.isEmpty())
        ::umount2(QFile::encodeName(store_).constData(), MNT_DETACH);
#endif
}

QString TestMount::folder() const {
    // ext4 allows case folding to be switched on only for an empty folder, and the root of a new
    // ext4 already holds lost+found, so a folder below it is used.
    return casefold_ ? point_ + u"/folded"_s : point_;
}

// On success the program's output is in printed_, on failure the reason is in why_not_. The next
// call may overwrite either, so a caller that needs one must copy it first.
bool TestMount::run(const QString& program, const QStringList& arguments) {
    if (QStandardPaths::findExecutable(program).isEmpty() &&
        QStandardPaths::findExecutable(program, {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty()) {
        why_not_ = program + u" is not installed (scripts/setup.sh installs it)"_s;
        return false;
    }
    QProcess process;
    // Error output is merged in so that why_not_ can quote what the program complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why_not_ = program + u" "_s + arguments.join(u' ') + u": "_s +
                   QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    printed_ = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

bool TestMount::mount(FileSystem kind) {
#ifdef Q_OS_LINUX
    const QByteArray point = QFile::encodeName(point_);
    if (kind == FileSystem::tmpfs_2m) {
        if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=2m") == 0)
            return true;
        why_not_ = u"this system does not let the tests mount a tmpfs: "_s + qt_error_string();
        return false;
    }
    // An ext4 that believes it has 64 MiB, while the tmpfs under its image holds 4 MiB. Writes fit
    // in the page cache at first, and the lack of room shows when they are flushed to the image.
    const bool failing_sync = kind == FileSystem::ext4_failing_sync;
    if (failing_sync) {
        const QString store = work_.filePath(u"store"_s);
        if (!QDir().mkpath(store) ||
            ::mount("tmpfs", QFile::encodeName(store).constData(), "tmpfs", 0, "size=4m") != 0) {
            why_not_ = u"this system does not let the tests mount a tmpfs: "_s + qt_error_string();
            return false;
        }
        // Set only once the tmpfs is mounted, since the destructor unmounts whatever is named
        // here.
        store_ = store;
    }
    const QString image = work_.filePath(failing_sync ? u"store/image"_s : u"image"_s);
    QFile file(image);
    // Resizing sets the length without writing data, which is how a 64 MiB image can start out in
    // a 4 MiB tmpfs.
    if (!file.open(QIODevice::WriteOnly) || !file.resize((failing_sync ? 64 : 32) * 1024 * 1024)) {
        why_not_ = u"cannot make an image file: "_s + file.errorString();
        return false;
    }
    file.close();
    const bool made = kind == FileSystem::exfat  ? run(u"mkfs.exfat"_s, {image})
                      : kind == FileSystem::vfat ? run(u"mkfs.vfat"_s, {u"-F"_s, u"32"_s, image})
                      : failing_sync
                          // No journal and no table written ahead, which would fill the tmpfs.
                          ? run(u"mkfs.ext4"_s, {u"-q"_s, u"-O"_s, u"^has_journal"_s, u"-E"_s,
                                                 u"lazy_itable_init=1,nodiscard"_s, image})
                          : run(u"mkfs.ext4"_s, {u"-q"_s, u"-O"_s, u"casefold"_s, image});
    // losetup picks a free loop device and prints its name, which is taken from printed_ before
    // another run() replaces it.
    if (!made || !run(u"losetup"_s, {u"-f"_s, u"--show"_s, image}))
        return false;
    loop_device_ = printed_;
    const QByteArray device = QFile::encodeName(loop_device_);
    const char* const type = kind == FileSystem::exfat  ? "exfat"
                             : kind == FileSystem::vfat ? "vfat"
                                                        : "ext4";
    // With discard, the room of a removed file goes back to the tmpfs.
    if (::mount(device.constData(), point.constData(), type, 0,
                failing_sync ? "discard" : nullptr) != 0) {
        // Put together before FUSE is tried, because starting another program can change the
        // system's last error. If FUSE fails as well, the kernel's reason and the one from run()
        // are reported together.
        const QString refused = u"the kernel does not mount "_s + QString::fromLatin1(type) +
                                (casefold_ ? u" with casefold: "_s : u": "_s) + qt_error_string();
        // Without the kernel's driver, exFAT and FAT are still had through FUSE.
        const bool through_fuse = kind == FileSystem::exfat
                                      ? run(u"mount.exfat-fuse"_s, {loop_device_, point_})
                                  : kind == FileSystem::vfat
                                      ? run(u"fusefat"_s, {u"-o"_s, u"rw+"_s, loop_device_, point_})
                                      : false;
        if (!through_fuse) {
            why_not_ =
                refused + (kind == FileSystem::ext4_casefold ? QString() : u"; "_s + why_not_);
            return false;
        }
    }
    // On failure the mount is undone right here: mounted_ stays false when this returns false, so
    // the destructor would leave it in place.
    if (casefold_ && (!QDir().mkpath(folder()) || !run(u"chattr"_s, {u"+F"_s, folder()}))) {
        why_not_ = u"this ext4 has no casefold folders: "_s + why_not_;
        ::umount2(point.constData(), MNT_DETACH);
        return false;
    }
    return true;
#else
    Q_UNUSED(kind);
    return false;
#endif
}

} // namespace tervalo::test
