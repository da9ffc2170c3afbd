// What the live status panel shows: transport mode, masked server line and the session's engine
// and languages. It redraws every 500 ms while open; with a source object (the session screen's
// controller) it reads the current values from that object's properties of the same names on each
// redraw, so that a line or transport switch shows while the panel is open.
#pragma once

#include "clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class LiveNetworkStatusModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Inputs; each may be absent (shown as "null").
    Q_PROPERTY(QVariant engineName READ engineName WRITE setEngineName NOTIFY changed)
    Q_PROPERTY(QVariant transcribeLanguage READ transcribeLanguage WRITE setTranscribeLanguage NOTIFY changed)
    Q_PROPERTY(QVariant targetLanguage READ targetLanguage WRITE setTargetLanguage NOTIFY changed)
    Q_PROPERTY(QVariant endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
    Q_PROPERTY(QVariant transportName READ transportName WRITE setTransportName NOTIFY changed)
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY changed)
    // Derived.
    Q_PROPERTY(bool compatibilityMode READ compatibilityMode NOTIFY changed)
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed)
    Q_PROPERTY(QString maskedLine READ maskedLine NOTIFY changed)
    Q_PROPERTY(QString engineText READ engineText NOTIFY changed)
    Q_PROPERTY(QString transcribeText READ transcribeText NOTIFY changed)
    Q_PROPERTY(QString targetText READ targetText NOTIFY changed)
    Q_PROPERTY(int redraws READ redraws NOTIFY changed)

  public:
    static constexpr qint64 redrawMs = 500;
    static inline const QString lineSelectionDialog = QStringLiteral("networkSelection");

    explicit LiveNetworkStatusModel(QObject* parent = nullptr) : QObject(parent) {}

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Reads the source and starts the 500 ms redraw (until destroyed or stopped).
    void start();
    Q_INVOKABLE void stop() { redraw_.cancel(); }
    // The line selection: the page in its dialog form where the build has one, else its route.
    Q_INVOKABLE void openLineSelection();

    QVariant engineName() const { return engineName_; }
    QVariant transcribeLanguage() const { return transcribeLanguage_; }
    QVariant targetLanguage() const { return targetLanguage_; }
    QVariant endpoint() const { return endpoint_; }
    QVariant transportName() const { return transportName_; }
    QObject* source() const { return source_; }
    void setEngineName(const QVariant& v) { assign(engineName_, v); }
    void setTranscribeLanguage(const QVariant& v) { assign(transcribeLanguage_, v); }
    void setTargetLanguage(const QVariant& v) { assign(targetLanguage_, v); }
    void setEndpoint(const QVariant& v) { assign(endpoint_, v); }
    void setTransportName(const QVariant& v) { assign(transportName_, v); }
    void setSource(QObject* source);

    // "tcp" forces TCP; any other transport (QUIC preferred) is the acceleration mode.
    bool compatibilityMode() const { return textOf(transportName_) == QLatin1String("tcp"); }
    QString modeName() const;
    QString maskedLine() const;
    QString engineText() const { return textOf(engineName_); }
    QString transcribeText() const { return textOf(transcribeLanguage_); }
    QString targetText() const { return textOf(targetLanguage_); }
    int redraws() const { return redraws_; }

  signals:
    void changed();

  private:
    // A value as text: "null" when absent.
    static QString textOf(const QVariant& v);
    void assign(QVariant& field, const QVariant& v);
    void readSource();

    QVariant engineName_, transcribeLanguage_, targetLanguage_, endpoint_, transportName_;
    QPointer<QObject> source_;
    int redraws_ = 0;
    Timer redraw_;
};

} // namespace lingora
