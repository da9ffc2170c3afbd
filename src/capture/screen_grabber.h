// Reading what the screen shows. On Linux the X server's root window is read through xcb; a Wayland
// session does not let an application read the screen without the desktop's consent, and a
// machine without a display has nothing to read.
#pragma once

#include <QImage>
#include <QString>

#include <memory>

namespace lingora {

class ScreenGrabber {
  public:
    virtual ~ScreenGrabber() = default;
    // Why the screen cannot be read here, in the user's words; empty when it can. Called on the
    // event loop before a capture starts.
    virtual QString unavailableReason() = 0;
    // The whole screen now. Throws AppError with a reason for the user when it cannot be read.
    // Called on a worker thread, one call at a time.
    virtual QImage grab() = 0;
};

// The X display of DISPLAY (Xvfb included), read whole from its root window.
class XcbScreenGrabber final : public ScreenGrabber {
  public:
    XcbScreenGrabber();
    ~XcbScreenGrabber() override;
    QString unavailableReason() override;
    QImage grab() override;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

std::unique_ptr<ScreenGrabber> makeScreenGrabber();

} // namespace lingora
