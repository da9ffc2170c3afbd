// The web translation path, GET or POST /translate_a/single, answered by the server's default
// translation engine in the usual JSON form:
//   [[["<translation>","<source text>",null,null,1]],null,"<source language>"]
// A pair the engine cannot translate is answered 400 with {"error": …, "supported": [pairs]}.
#pragma once

#include "content/translation_engine.h"
#include "http_server.h"

namespace lingora::server {

void addWebTranslation(HttpServer& http, const TranslationEngines& engines, QThreadPool& pool);

// The answer to one request, given its query and form values merged (sl, tl, q); for tests of the
// form without a server.
HttpReply answerWebTranslation(const TranslationEngine& engine, const QString& sl, const QString& tl,
                               const QString& q);

} // namespace lingora::server
