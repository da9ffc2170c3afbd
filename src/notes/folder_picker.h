// Asks the user for a folder to save into: the desktop's folder dialog behind an interface (tests
// install a fake).
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lingora {

class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    // The chosen folder's local path, or nothing when the user chose none.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;

    static FolderPicker& instance();
    static void install(std::unique_ptr<FolderPicker> picker);
};

// The folder dialog of QtQuick.Dialogs, opened through the dialog host.
class DialogFolderPicker final : public FolderPicker {
  public:
    QCoro::Task<std::optional<QString>> pickFolder() override;
};

} // namespace lingora
