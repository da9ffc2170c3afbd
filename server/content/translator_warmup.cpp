/*
 * Remembers the last language pair per device and per source language, and has its engine prepare
 * that pair when a stream starts. translated fills both maps and streamStarted reads them under
 * the same mutex; the slow preparation is queued on the pool after the lock is released, so it
 * holds up neither caller.
 */
#include "translator_warmup.h"

#include "languages.h"

#include <QLoggingCategory>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcWarmup, "voxilo.translation")

namespace lingora::server {

void TranslatorWarmup::translated(const QString& deviceId, const TranslationEngine& engine,
                                  const QString& from, const QString& to) {
    // A text sent without its language says nothing about the next session's pair.
    if (from.isEmpty() || to.isEmpty()) return;
    const Pair pair{&engine, baseLanguage(from), to};
    std::lock_guard lock(mutex_);
    if (!deviceId.isEmpty()) {
        // Only a new device arriving at a full map empties it; a known one just replaces its own
        // entry.
        if (byDevice_.size() >= kMaxDevices && !byDevice_.contains(deviceId)) byDevice_.clear();
        byDevice_.insert(deviceId, pair);
    }
    byLanguage_.insert(pair.from, pair);
}

void TranslatorWarmup::streamStarted(const QString& deviceId, const QString& language) {
    const QString spoken = baseLanguage(language);
    Pair pair;
    {
        std::lock_guard lock(mutex_);
        const auto device = byDevice_.constFind(deviceId);
        // With no language given, the device's last pair is taken whatever its source.
        if (device != byDevice_.constEnd() && (spoken.isEmpty() || device->from == spoken)) {
            pair = *device;
        } else {
            const auto last = byLanguage_.constFind(spoken);
            if (last == byLanguage_.constEnd()) return;
            pair = *last;
        }
    }
    if (pair.from == baseLanguage(pair.to)) return;
    // The job owns a copy of the pair, as the map entry may change once the lock is gone. The
    // engine is only pointed to and must outlive the job.
    pool_.start([pair] {
        try {
            pair.engine->prepare(pair.from, pair.to);
        } catch (const std::exception& e) {
            // The translation that follows starts the translator itself and reports its error.
            qCInfo(lcWarmup) << "preparing" << pair.from << "→" << pair.to << "failed:" << e.what();
        }
    });
}

} // namespace lingora::server
