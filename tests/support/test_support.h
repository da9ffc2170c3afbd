// Shared test fixtures: a private temporary home, a fresh runtime and virtual time.
#pragma once

#include "async.h"
#include "clock.h"
#include "notices.h"
#include "runtime.h"
#include "services.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace lingora::test {

// Runs the real event loop until the task completes or limitMs of real time pass.
template <typename T> std::shared_ptr<Outcome<T>> awaitReal(QCoro::Task<T> task, qint64 limitMs = 20'000) {
    auto out = spawn(std::move(task));
    QElapsedTimer timer;
    timer.start();
    while (!out->done && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return out;
}

// Runs the real event loop until the condition holds or limitMs of real time pass.
bool waitUntil(const std::function<bool()>& condition, qint64 limitMs = 10'000);

// Records every notice instead of showing it.
class RecordingNotices final : public Notices {
  public:
    struct Entry {
        QString text;
        qint64 durationMs; // -1 for a toast
        bool loading = false;
        qint64 atMs; // runtime-clock time when shown
    };
    void showToast(const QString& text) override;
    void showNotice(const QString& text, qint64 durationMs) override;
    void showLoading(const QString& text, qint64 durationMs) override;
    void removeAll() override;
    std::vector<Entry> entries;
    int removals = 0;
    QStringList texts() const;
};

// Keeps every analytics event instead of sending it.
class EventLog final : public Analytics {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    void addEvent(const QString& name, const QVariantMap& params) override {
        events.push_back({name, params});
    }
    QStringList names() const {
        QStringList out;
        for (const auto& e : events)
            out << e.first;
        return out;
    }
    std::vector<std::pair<QString, QVariantMap>> events;
};

// An in-memory secure store; a test may make it fail.
class FakeSecureStore final : public SecureStore {
  public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> remove(const QString& key) override;
    std::map<QString, QString> entries;
    bool failing = false;
    int deletes = 0;
};

// Every test gets its own HOME and XDG folders, a reset runtime, a virtual clock, a fake secure
// store and recorded notices.
class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Advances virtual time until the task completes or limitMs have passed.
    template <typename T> std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task, qint64 limitMs = 60'000) {
        auto out = spawn(std::move(task));
        for (qint64 t = 0; !out->done && t <= limitMs; t += 10)
            clock->advance(t == 0 ? 0 : 10);
        return out;
    }

    // Drops every service as a new process would, keeping the files in the temporary home.
    void restartProcess();
    // Removes everything in the temporary home and starts afresh.
    void freshStart();

    QTemporaryDir home;
    VirtualClock* clock = nullptr;
    FakeSecureStore* secure = nullptr;
    RecordingNotices* notices = nullptr;

  private:
    void installFakes();
    std::map<QByteArray, std::optional<QByteArray>> savedEnv_;
};

} // namespace lingora::test
