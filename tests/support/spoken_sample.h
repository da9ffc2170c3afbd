// Speech made at test time: Debian's flite speaks a text (voice "slt"), sox turns it into 16 kHz
// mono 16-bit little-endian PCM, the recognition stream's audio.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lingora::test {

// Empty with the reason in *error when a program is missing or fails.
inline QByteArray spokenPcm(const QString& text, QString* error,
                            const QString& voice = QStringLiteral("slt")) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *error =
                QStringLiteral("%1 failed: %2 %3")
                    .arg(program, process.errorString(), QString::fromUtf8(process.readAllStandardError()));
            return false;
        }
        return true;
    };
    if (!run(QStringLiteral("flite"),
             {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav}) ||
        !run(QStringLiteral("sox"),
             {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
              QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
              QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("sox wrote no audio");
        return {};
    }
    return file.readAll();
}

inline QByteArray silencePcm(int ms) {
    return QByteArray(ms * 16 * 2, '\0');
}

} // namespace lingora::test
