#include "system/file_systems.h"

#include <QFile>

#if defined(Q_OS_LINUX)
#include <QByteArrayList>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#elif defined(Q_OS_MACOS)
#include <sys/mount.h>
#include <sys/param.h>
#endif

namespace tervalo {
namespace {

#if defined(Q_OS_LINUX)
// The kernel's drivers of NTFS: the old ntfs and ntfs3.
constexpr unsigned long ntfs_magic = 0x5346544e;
constexpr unsigned long ntfs3_magic = 0x7366746e;

// Whether a FUSE mount is a driver of a Windows file system. FUSE puts only "fuse" in statfs;
// the driver shows in the mount's type ("fuse.exfat", "fuseblk.ntfs-3g") or its source, when
// it names itself. "fuseblk" without a name is a FUSE driver of a block device, and those are
// the drivers of exFAT, NTFS and FAT (exfat-fuse names none): Windows rules are right for
// them, and only stricter than needed for anything else.
bool windows_fuse_mount(const QByteArray& folder) {
    struct stat status {};
    if (::stat(folder.constData(), &status) != 0)
        return false;
    const QByteArray device =
        QByteArray::number(major(status.st_dev)) + ':' + QByteArray::number(minor(status.st_dev));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // "36 35 98:0 /root /mnt rw,noatime - fuseblk /dev/sdb1 rw,...". Read whole: files of
    // /proc tell a size of 0, which QFile takes for their end.
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || fields[2] != device || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QByteArray type = fields[dash + 1].toLower();
        const QByteArray source = fields[dash + 2].toLower();
        if (!type.startsWith("fuse"))
            return false;
        if (type == "fuseblk")
            return true;
        for (const QByteArray name : {"exfat", "ntfs", "fat"}) {
            if (type.contains(name) || source.contains(name))
                return true;
        }
        return false;
    }
    return false;
}

bool casefold_folder(const QByteArray& folder) {
    const int handle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    long flags = 0;
    const bool casefold = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    ::close(handle);
    return casefold;
}
#endif

} // namespace

FileNameRules file_name_rules_of(const QString& folder) {
#if defined(Q_OS_LINUX)
    const QByteArray path = QFile::encodeName(folder);
    struct statfs file_system {};
    if (::statfs(path.constData(), &file_system) != 0)
        return native_file_name_rules();
    switch (static_cast<unsigned long>(file_system.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case ntfs_magic:
    case ntfs3_magic:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return FileNameRules::windows;
    case FUSE_SUPER_MAGIC:
        return windows_fuse_mount(path) ? FileNameRules::windows : native_file_name_rules();
    default:
        return casefold_folder(path) ? FileNameRules::casefold : native_file_name_rules();
    }
#elif defined(Q_OS_MACOS)
    struct statfs file_system {};
    if (::statfs(QFile::encodeName(folder).constData(), &file_system) == 0) {
        const QByteArray type(file_system.f_fstypename);
        if (type == "msdos" || type == "exfat" || type == "ntfs" || type == "smbfs")
            return FileNameRules::windows;
    }
    return native_file_name_rules();
#else
    Q_UNUSED(folder);
    return native_file_name_rules();
#endif
}

} // namespace tervalo
