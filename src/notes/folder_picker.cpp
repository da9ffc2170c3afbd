#include "folder_picker.h"

#include "dialogs.h"
#include "service_slot.h"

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
    auto dialog = Dialogs::instance().open(QStringLiteral("folderPicker"));
    const QVariant chosen = co_await dialog;
    const QUrl url = chosen.toUrl();
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) co_return std::nullopt;
    co_return url.toLocalFile();
}

} // namespace lingora
