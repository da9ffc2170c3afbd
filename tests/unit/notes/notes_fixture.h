// Shared pieces of the note tests: awaiting tasks in virtual time and capturing the notes log.
#pragma once

#include "test_support.h"

#include "app_error.h"
#include "note.h"
#include "section.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QLoggingCategory>
#include <QStringList>

#include <ostream>
#include <stdexcept>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace lingora {
inline void PrintTo(const Note& n, std::ostream* os) {
    *os << QJsonDocument(QJsonObject::fromVariantMap(n.toJson()))
               .toJson(QJsonDocument::Compact)
               .toStdString();
}
inline void PrintTo(const Section& s, std::ostream* os) {
    *os << encodeTranscript({s}).toStdString();
}
} // namespace lingora

namespace lingora::test {

class NotesTest : public RuntimeTest {
  protected:
    // The task's value; its error is rethrown so that the test fails with the error's text.
    template <typename T> T await(QCoro::Task<T> task) {
        auto out = run(std::move(task));
        if (!out->done) throw std::runtime_error("task did not complete");
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>) return std::move(*out->value);
    }

    // The text of the task's failure; a failed expectation when it succeeds.
    template <typename T> QString failure(QCoro::Task<T> task) {
        auto out = run(std::move(task));
        EXPECT_TRUE(out->done);
        EXPECT_TRUE(out->error) << "expected the task to fail";
        return out->errorText();
    }
};

// Collects the lines of the notes logging category while it lives (the test entry mutes it).
class NotesLog {
  public:
    NotesLog() {
        current_ = this;
        previousFilter_ = QLoggingCategory::installFilter(&filter);
        previousHandler_ = qInstallMessageHandler(&handler);
    }
    ~NotesLog() {
        qInstallMessageHandler(previousHandler_);
        QLoggingCategory::installFilter(previousFilter_);
        current_ = nullptr;
    }
    NotesLog(const NotesLog&) = delete;
    NotesLog& operator=(const NotesLog&) = delete;

    QStringList lines;

  private:
    static void filter(QLoggingCategory* category) {
        if (current_->previousFilter_) current_->previousFilter_(category);
        if (qstrcmp(category->categoryName(), "lingora.notes") == 0) {
            category->setEnabled(QtInfoMsg, true);
            category->setEnabled(QtWarningMsg, true);
        }
    }
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (current_ && qstrcmp(context.category, "lingora.notes") == 0) current_->lines << message;
    }

    static inline NotesLog* current_ = nullptr;
    QLoggingCategory::CategoryFilter previousFilter_ = nullptr;
    QtMessageHandler previousHandler_ = nullptr;
};

} // namespace lingora::test
