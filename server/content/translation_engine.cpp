#include "translation_engine.h"

namespace lingora::server {

const TranslationEngine* TranslationEngines::find(const QString& idOrName) const {
    const QString key = idOrName.trimmed();
    for (const auto& engine : engines_) {
        if (key.compare(engine->id(), Qt::CaseInsensitive) == 0 ||
            key.compare(engine->name(), Qt::CaseInsensitive) == 0)
            return engine.get();
    }
    return nullptr;
}

} // namespace lingora::server
