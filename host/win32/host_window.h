// The main window: loads the application from the data folder, gives it the host's channels and shows
// the window once the application is about to draw. The application runs on this thread.
#pragma once

#include "host_channels.h"
#include "win32_window.h"

#include <memory>
#include <string>
#include <vector>

namespace voxilo {

// Where the application and its data lie, and what it is started with.
struct HostProject {
    std::wstring assetsPath, icuDataPath, applicationPath;
    std::vector<std::string> entryArguments; // UTF-8, without the program path

    explicit HostProject(const std::wstring& dataFolder);
};

// The loaded application and the child window that stands for its view.
class ApplicationView;

class HostWindow final : public Win32Window {
  public:
    HostWindow(HostProject project, HostChannels& channels);
    ~HostWindow() override;

    // The application's own result once it has returned: 0 while it runs or after a normal end.
    int applicationResult() const { return applicationResult_; }

  protected:
    bool onCreated() override;
    void onDestroyed() override;
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  private:
    void runApplication();

    HostProject project_;
    HostChannels& channels_;
    std::unique_ptr<ApplicationView> view_;
    int applicationResult_ = 0;
};

// The command line's arguments after the program path, as UTF-8; one that is not valid UTF-16 becomes
// an empty string; an empty list when the command line cannot be split.
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

} // namespace voxilo
