// Starting a translator takes most of a second (Apertium loads its dictionaries), and without help
// the first sentence of every session pays for it. The pair a device translated last is the pair its
// next session translates, so when the device starts speaking again that pair's translator is made
// ready in the background, while the first sentence is still being spoken.
#pragma once

#include "translation_engine.h"

#include <QHash>
#include <QString>

#include <mutex>

class QThreadPool;

namespace lingora::server {

class TranslatorWarmup {
  public:
    // Devices remembered; past this the memory is dropped and filled again by the next translations.
    static constexpr qsizetype kMaxDevices = 4096;

    // Warm-ups run on `pool`, the pool of the translation requests themselves.
    explicit TranslatorWarmup(QThreadPool& pool) : pool_(pool) {}

    // A translation from `from` to `to` was asked for by the device (`from` as sent, maybe empty).
    void translated(const QString& deviceId, const TranslationEngine& engine, const QString& from,
                    const QString& to);
    // The device's recognition stream hears its first audio, in `language`. Prepares the pair the
    // device last translated from that language; a device not seen before gets the pair any device
    // last translated from it.
    void streamStarted(const QString& deviceId, const QString& language);

  private:
    struct Pair {
        const TranslationEngine* engine = nullptr;
        QString from; // base code
        QString to;
    };

    QThreadPool& pool_;
    std::mutex mutex_;
    QHash<QString, Pair> byDevice_;
    QHash<QString, Pair> byLanguage_; // the last pair from each source language
};

} // namespace lingora::server
