// Desktop services the screens use, each behind an interface with a real backend; tests install fakes.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace lingora {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    // The text on the clipboard now; empty when it holds none.
    virtual QString readText() = 0;
};

class UrlLauncher {
  public:
    virtual ~UrlLauncher() = default;
    // Whether the system has a handler for the address (a well-formed web, mail or file address).
    virtual bool canLaunch(const QUrl& url) = 0;
    virtual bool launch(const QUrl& url) = 0;
};

// What "share" means on a desktop: the text goes to the clipboard (and the user is told), a file's
// folder is opened in the file manager.
class Share {
  public:
    virtual ~Share() = default;
    virtual void shareText(const QString& text, QPointF anchor) = 0;
    virtual void shareFile(const QString& path, const QString& text) = 0;
};

// The microphone permission: on a desktop it is granted when an audio input can be opened.
class MicrophonePermission {
  public:
    virtual ~MicrophonePermission() = default;
    // Whether the machine has an audio input at all: without one no permission can help.
    virtual QCoro::Task<bool> hasInput() = 0;
    virtual QCoro::Task<bool> isGranted() = 0;
    virtual QCoro::Task<bool> request() = 0;
};

// Keeps the display from blanking while a session runs; a request held by an object is released
// with release() or when the service goes.
class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    virtual void acquire(const QString& reason) = 0;
    virtual void release() = 0;
};

struct UiServices {
    static KeepAwake& keepAwake();
    static void setKeepAwake(std::unique_ptr<KeepAwake> s);
    static Clipboard& clipboard();
    static UrlLauncher& urlLauncher();
    static Share& share();
    static MicrophonePermission& microphone();

    static void setClipboard(std::unique_ptr<Clipboard> s);
    static void setUrlLauncher(std::unique_ptr<UrlLauncher> s);
    static void setShare(std::unique_ptr<Share> s);
    static void setMicrophone(std::unique_ptr<MicrophonePermission> s);
};

// The desktop backends.
class SystemClipboard final : public Clipboard {
  public:
    void setText(const QString& text) override;
    QString readText() override;
};

class DesktopUrlLauncher final : public UrlLauncher {
  public:
    bool canLaunch(const QUrl& url) override;
    bool launch(const QUrl& url) override;
};

class DesktopShare final : public Share {
  public:
    void shareText(const QString& text, QPointF anchor) override;
    void shareFile(const QString& path, const QString& text) override;
};

// The desktop's screen saver over D-Bus (org.freedesktop.ScreenSaver Inhibit / UnInhibit); without
// a session bus or that service it only logs.
class ScreenSaverInhibit final : public KeepAwake {
  public:
    ~ScreenSaverInhibit() override { release(); }
    void acquire(const QString& reason) override;
    void release() override;

  private:
    int holds_ = 0;
    std::optional<uint> cookie_;
    bool asking_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class AudioInputPermission final : public MicrophonePermission {
  public:
    QCoro::Task<bool> hasInput() override;
    QCoro::Task<bool> isGranted() override;
    QCoro::Task<bool> request() override;
};

} // namespace lingora
