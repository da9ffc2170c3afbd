// The notice overlay's state: text notices (toasts), modal loading notices and the connection-wait
// notice of a starting transcription. QML draws it; the timers run on the runtime clock.
#pragma once

#include "clock.h"
#include "notices.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace lingora {

class NoticeCenter : public QObject, public Notices {
    Q_OBJECT
    QML_NAMED_ELEMENT(Toast)
    QML_SINGLETON
    Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
    Q_PROPERTY(bool toastVisible READ toastVisible NOTIFY changed)
    Q_PROPERTY(bool loadingVisible READ loadingVisible NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool connectionWait READ connectionWait NOTIFY changed)
    Q_PROPERTY(bool switchLinkVisible READ switchLinkVisible NOTIFY changed)

  public:
    static constexpr qint64 toastMs = 2000;
    static constexpr qint64 switchLinkDelayMs = 3000;
    static constexpr qint64 connectionTimeoutMs = 120'000;

    // The notice center the runtime shows notices with; installs one when the runtime has another.
    static NoticeCenter& installed();
    static NoticeCenter* create(QQmlEngine*, QJSEngine*);

    void showToast(const QString& text) override { showToast(text, toastMs); }
    void showNotice(const QString& text, qint64 durationMs) override { showToast(text, durationMs); }
    Q_INVOKABLE void showToast(const QString& text, qint64 durationMs);
    Q_INVOKABLE void showLoading(const QString& text, qint64 durationMs = toastMs) override;
    Q_INVOKABLE void removeAll() override;

    // The connection-wait notice: a spinner, a status text, after 3 s a "switch line" link that runs
    // onSwitchLine, and after 120 s it closes itself and runs onTimeout. The caller receives a close
    // function (safe to call any number of times) and a function that replaces the status text.
    void showSmartVoiceCheckLoading(std::function<void(std::function<void()>)> receiveClose,
                                    std::function<void()> onSwitchLine, std::function<void()> onTimeout,
                                    std::function<void(std::function<void(QString)>)> receiveStatusSetter);
    // Tapped by the overlay.
    Q_INVOKABLE void switchLineTapped();

    QString toastText() const { return toastText_; }
    bool toastVisible() const { return !toastText_.isEmpty(); }
    bool loadingVisible() const { return loadingVisible_; }
    QString loadingText() const { return loadingText_; }
    bool connectionWait() const { return wait_ != nullptr; }
    bool switchLinkVisible() const { return wait_ && wait_->linkShown; }

  signals:
    void changed();

  private:
    // Only installed() makes one (QML would otherwise construct a second one of its own).
    NoticeCenter() = default;
    struct Wait {
        std::function<void()> onSwitchLine;
        std::function<void()> onTimeout;
        Timer linkTimer;
        Timer timeoutTimer;
        bool closed = false;
        bool linkShown = false;
    };
    void endLoading();
    void closeWait(const std::shared_ptr<Wait>& wait);

    QString toastText_;
    Timer toastTimer_;
    bool loadingVisible_ = false;
    QString loadingText_;
    Timer loadingTimer_;
    std::shared_ptr<Wait> wait_;
};

} // namespace lingora
