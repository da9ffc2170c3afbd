/*
 * Keeps results on stdout and messages on stderr, so that output can be piped; each result line is
 * flushed at once, and stdin is gathered whole before a command works on it.
 */
#include "commands.h"

#include <QJsonDocument>

#include <cstdio>

namespace lingora::cli {

void printLine(const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emitJson(const QJsonObject& o) {
    printLine(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void printError(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fprintf(stderr, "%s\n", b.constData());
}

QByteArray readAllStdin() {
    QByteArray data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        data.append(buf, qsizetype(n));
    return data;
}

} // namespace lingora::cli
