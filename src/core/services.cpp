/*
 * Writes notices and analytics events to the log, and answers platform queries from Qt and
 * build-time macros.
 */
#include "services.h"

#include "logging.h"
#include "notices.h"

#include <QSysInfo>

#ifndef LINGORA_VERSION
// Used when the build defines no version; with both fallbacks appVersion() yields "0.0.0:0".
#define LINGORA_VERSION "0.0.0"
#endif
#ifndef LINGORA_BUILD_NUMBER
#define LINGORA_BUILD_NUMBER "0"
#endif

namespace lingora {

void LogNotices::showToast(const QString& text) {
    // noquote() prints the text as it is, without the quotes and escapes QDebug puts around a
    // QString.
    qCInfo(lcApp).noquote() << "toast:" << text;
}

void LogNotices::showNotice(const QString& text, qint64 durationMs) {
    qCInfo(lcApp).noquote() << "notice:" << text << "(" << durationMs << "ms)";
}

void LogNotices::showLoading(const QString& text, qint64 durationMs) {
    qCInfo(lcApp).noquote() << "loading:" << text << durationMs << "ms";
}

void LogNotices::removeAll() {
    qCInfo(lcApp) << "notices removed";
}

QCoro::Task<QHash<QString, QString>> LinuxPlatformInfo::osDescription() {
    // The device name is not disclosed, as on Windows.
    co_return QHash<QString, QString>{
        {QStringLiteral("version"), QStringLiteral("linux:") + QSysInfo::prettyProductName()},
        {QStringLiteral("deviceName"), QStringLiteral("未知")}};
}

QCoro::Task<QString> LinuxPlatformInfo::appVersion() {
    // Adjacent literals are joined at compile time, so both macros must expand to string literals;
    // a bare number would not compile.
    co_return QStringLiteral(LINGORA_VERSION ":" LINGORA_BUILD_NUMBER);
}

void LogAnalytics::addEvent(const QString& name, const QVariantMap& params) {
    qCDebug(lcAnalytics).noquote() << "event" << name << params;
}

} // namespace lingora
