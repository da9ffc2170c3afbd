// File systems of a test's own: a small disk that fills up and a folder that cannot be written,
// made with mounts that only the test process sees and that vanish with it.
#pragma once

#include <QString>

namespace lingora::test {

// Moves the process into a mount namespace of its own (as root; elsewhere into a user namespace
// too when allowed). Must run while the process has one thread: call it from a static
// initialiser of the test file. Returns whether private mounts can be made.
bool enterPrivateMountNamespace(bool allowUserNamespace = true);
bool privateMountsAvailable();

// Mounts a memory file system of at most `bytes` on dir (created when missing).
bool mountSmallFileSystem(const QString& dir, qint64 bytes);
// Makes dir read-only for this process: a read-only mount of it where private mounts exist,
// else its permission bits (which bind everyone but root).
bool makeReadOnly(const QString& dir);
// Undoes either of the above.
void unmountOrRestore(const QString& dir);

} // namespace lingora::test
