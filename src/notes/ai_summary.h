// The AI summary of a transcript, streamed as Markdown by the note service: the panel shown in a
// bottom sheet (type 2) and the full page (type 1).
#pragma once

#include "grpc_async.h"
#include "section.h"

#include "note.pb.h"

#include <QAbstractItemModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace lingora {

using SummaryStream = ServerStream<note::AiSummaryResponse>;

// Where summaries come from: the note service unless a test installs another source.
struct AiSummarySource {
    using Open = std::function<QCoro::Task<std::unique_ptr<SummaryStream>>(QString noteBody, QString toLang,
                                                                           int type)>;
    static QCoro::Task<std::unique_ptr<SummaryStream>> open(QString noteBody, QString toLang, int type);
    static void install(Open open);
};

// The English name of the stored translation target, which the service takes as the language.
QString summaryLanguage();

// The sections of a transcript given from QML: a list model with the roles section, duration,
// original and translation (a live session's, read anew each time), or a list of section maps.
class SectionSource {
  public:
    SectionSource() = default;
    explicit SectionSource(const QVariant& given);
    explicit SectionSource(QList<Section> fixed) : fixed_(std::move(fixed)) {}
    QList<Section> sections() const;
    // Whether both give the same transcript: the same live model (still there), or equal lists.
    bool sameAs(const SectionSource& other) const;

  private:
    QPointer<QAbstractItemModel> model_;
    bool live_ = false;
    QList<Section> fixed_;
};

class AiWidgetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through AiSummaryPanels")
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double scrollY READ scrollY WRITE setScrollY NOTIFY scrollYChanged)

  public:
    static constexpr int type = 2;
    static constexpr qint64 minimumWaitMs = 300;

    explicit AiWidgetController(SectionSource sections, QObject* parent = nullptr);

    // The registered panel controller, or null.
    static AiWidgetController* registered();
    // The registered one when it summarises the same sections, else a new one over these sections,
    // registered in its place.
    static AiWidgetController* acquire(SectionSource sections);
    // Removes the registered controller (the panel's close button).
    static void dispose();

    QString content() const { return content_; }
    bool loading() const { return loading_; }
    double scrollY() const { return scrollY_; }
    void setScrollY(double y);

    // Generates once, the first time the panel is shown.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void loadAiSummary();
    Q_INVOKABLE void copyContent();
    // Completes when the running load has ended (tests, and the command line).
    QCoro::Task<void> load();

  signals:
    void contentChanged();
    void loadingChanged();
    void scrollYChanged();

  private:
    void setLoading(bool loading);
    SectionSource sections_;
    QString content_;
    bool loading_ = false;
    bool generated_ = false;
    double scrollY_ = 0;
};

// What QML uses to open and close the panel's controller.
class AiSummaryPanels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE lingora::AiWidgetController* acquire(const QVariant& sections);
    Q_INVOKABLE void dispose() { AiWidgetController::dispose(); }
};

// The "/ai_summary" page: the note given as the route's argument, summarised on creation.
class AiSummaryController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString plainContent READ plainContent NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

  public:
    static constexpr int type = 1;
    static constexpr qint64 minimumWaitMs = 1000;
    static constexpr qint64 loadingNoticeMs = 20'000;

    explicit AiSummaryController(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QVariantMap note() const { return note_; }
    void setNote(const QVariantMap& note);
    QString content() const { return content_; }
    QString plainContent() const;
    bool loading() const { return loading_; }

    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void copy();
    QCoro::Task<void> load();

  signals:
    void noteChanged();
    void contentChanged();
    void loadingChanged();
    // The text the page shows at its bottom after copying.
    void message(const QString& text);

  private:
    QVariantMap note_;
    QString content_;
    bool loading_ = false;
    bool started_ = false;
};

} // namespace lingora
