/*
 * Gives the process its own view of the mount table, then uses it to put small or read-only file
 * systems on folders. Entering the namespace comes first and sets a process-wide flag that the
 * other functions consult. Without it a small file system is refused, while write protection falls
 * back to permission bits. Undoing follows the same flag, so it takes the path that the change
 * took.
 */
#include "private_mounts.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace lingora::test {

namespace {

bool available = false;

bool writeProcFile(const char* path, const QByteArray& text) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

bool enterPrivateMountNamespace(bool allowUserNamespace) {
    if (available) return true;
    // Read before unshare: inside a new user namespace the ids show as the overflow id until the
    // maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        if (!allowUserNamespace || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The kernel refuses an unprivileged write to gid_map until setgroups is denied, so this
        // goes first.
        writeProcFile("/proc/self/setgroups", "deny");
        // Maps the id to itself for a range of one: uid 1000 writes "1000 1000 1", so files keep
        // their apparent owner.
        if (!writeProcFile("/proc/self/uid_map",
                           QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map",
                           QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return false;
    }
    // Mounts made from here on stay in this process.
    available = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return available;
}

bool privateMountsAvailable() {
    return available;
}

bool mountSmallFileSystem(const QString& dir, qint64 bytes) {
    if (!available || !QDir().mkpath(dir)) return false;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0;
}

bool makeReadOnly(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    if (available) {
        // Two steps, because the kernel ignores the read-only flag when a bind mount is created;
        // the remount applies it.
        return mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    if (geteuid() == 0) return false; // root writes whatever the permission bits say
    return QFile::setPermissions(dir,
                                 QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

void unmountOrRestore(const QString& dir) {
    if (available) {
        // Detaching works even while files below dir are still open; a plain unmount would fail as
        // busy.
        umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
        return;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup);
}

} // namespace lingora::test
