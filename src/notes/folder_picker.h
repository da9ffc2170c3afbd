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
    // The chosen folder's local path, or nothing when the user chose none. Throws AppError (with
    // the notice for the user) when no picker can be shown.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;

    static FolderPicker& instance();
    static void install(std::unique_ptr<FolderPicker> picker);
};

// The folder dialog of QtQuick.Dialogs, opened through the dialog host in the folder chosen last
// (the Documents folder before the first choice).
class DialogFolderPicker final : public FolderPicker {
  public:
    static constexpr auto unavailableText = u"无法打开文件夹选择窗口";
    QCoro::Task<std::optional<QString>> pickFolder() override;

  private:
    QString lastFolder_;
};

} // namespace lingora
