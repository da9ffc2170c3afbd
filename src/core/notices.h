// What the user is told: toasts and timed notices. Screens provide the real overlay; until one is
// installed the texts go to the log.
#pragma once

#include <QString>

namespace lingora {

class Notices {
  public:
    virtual ~Notices() = default;
    // A short text notice (toast).
    virtual void showToast(const QString& text) = 0;
    // A notice that stays for durationMs.
    virtual void showNotice(const QString& text, qint64 durationMs) = 0;
    // A modal notice with a spinner that blocks the screen for at most durationMs.
    virtual void showLoading(const QString& text, qint64 durationMs) = 0;
    // Ends every text and loading notice at once.
    virtual void removeAll() = 0;
};

class LogNotices final : public Notices {
  public:
    void showToast(const QString& text) override;
    void showNotice(const QString& text, qint64 durationMs) override;
    void showLoading(const QString& text, qint64 durationMs) override;
    void removeAll() override;
};

} // namespace lingora
