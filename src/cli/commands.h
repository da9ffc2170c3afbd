// Sub-commands of lingora-cli; each returns the process exit code.
#pragma once

#include <QJsonObject>
#include <QStringList>

namespace lingora::cli {

int info(const QStringList& args);
int settings(const QStringList& args);
int frame(const QStringList& args);
int unframe(const QStringList& args);
int rpc(const QStringList& args);
int lines(const QStringList& args);
int ip(const QStringList& args);
int remoteConfig(const QStringList& args);
int login(const QStringList& args);
int notes(const QStringList& args);
int pcm2wav(const QStringList& args);
int stream(const QStringList& args);
int transcribe(const QStringList& args);
int ocr(const QStringList& args);

// Output helpers shared by the commands.
void printLine(const QByteArray& utf8);
// One event as a compact JSON line.
void emitJson(const QJsonObject& o);
void printError(const QString& text);
QByteArray readAllStdin();

} // namespace lingora::cli
