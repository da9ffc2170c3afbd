/*
 * Holds the replaceable folder picker of the process, whose default sorts the dialog's answer into
 * a local path, nothing or an AppError, and starts the next dialog from the last accepted path.
 */
#include "folder_picker.h"

#include "app_error.h"
#include "dialogs.h"
#include "logging.h"
#include "paths.h"
#include "service_slot.h"

#include <QDir>
#include <QFileInfo>
#include <QJSValue>
#include <QUrl>

namespace lingora {

namespace {
ServiceSlot<FolderPicker>& slot() {
    static ServiceSlot<FolderPicker> s([] { return std::make_unique<DialogFolderPicker>(); });
    return s;
}
} // namespace

FolderPicker& FolderPicker::instance() {
    return slot().get();
}

void FolderPicker::install(std::unique_ptr<FolderPicker> picker) {
    slot().install(std::move(picker));
}

QCoro::Task<std::optional<QString>> DialogFolderPicker::pickFolder() {
    QString start = lastFolder_;
    // The last folder may have been deleted since, so each candidate is tested before home is the
    // final resort.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = paths::documentsDir();
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    auto dialog = Dialogs::instance().open(QStringLiteral("folderPicker"),
                                           {{QStringLiteral("currentFolder"), QUrl::fromLocalFile(start)}});
    QVariant chosen = co_await dialog;
    // Unwrapped first, so that the type checks below see the plain value.
    if (chosen.metaType() == QMetaType::fromType<QJSValue>()) chosen = chosen.value<QJSValue>().toVariant();
    if (chosen.metaType().id() == QMetaType::QVariantMap) {
        qCWarning(lcNotes).noquote() << "folder picker:"
                                     << chosen.toMap().value(QStringLiteral("error")).toString();
        throw AppError(QString::fromUtf16(unavailableText));
    }
    const QUrl url = chosen.toUrl();
    // Anything but a local path leaves lastFolder_ unchanged.
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) co_return std::nullopt;
    lastFolder_ = url.toLocalFile();
    // A copy: QCoro moves from a returned lvalue.
    co_return std::optional<QString>(lastFolder_);
}

} // namespace lingora
