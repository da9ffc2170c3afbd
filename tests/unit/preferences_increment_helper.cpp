// Test helper: a second process that shares a preferences file. Adds one to a counter COUNT times
// and prints each value it was given, one a line.
#include "preferences.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE KEY COUNT\n", argv[0]);
        return 2;
    }
    try {
        lingora::Preferences preferences(QString::fromLocal8Bit(argv[1]));
        const QString key = QString::fromLocal8Bit(argv[2]);
        const int count = QByteArray(argv[3]).toInt();
        for (int i = 0; i < count; ++i)
            std::printf("%lld\n", static_cast<long long>(preferences.increment(key)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
