// The messages the fuzz targets build from outside bytes: what the servers answer, and what the
// settings keep in tag-keyed JSON.
#pragma once

#include "device.pb.h"
#include "hello.pb.h"
#include "language.pb.h"
#include "note.pb.h"
#include "ocr.pb.h"
#include "stt.pb.h"
#include "translation.pb.h"
#include "voxilo.pb.h"

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <array>
#include <cstdint>

namespace fuzz {

using google::protobuf::Message;

// Every message a server sends to the client.
inline const std::array<const Message*, 14> serverMessages = {
    &voxilo::TextResponse::default_instance(),
    &hello::HelloResponse::default_instance(),
    &stt::SttResponse::default_instance(),
    &language::LanguageList::default_instance(),
    &translation::TranslationResponse::default_instance(),
    &translation::EngineListResponse::default_instance(),
    &device::DeviceResponse::default_instance(),
    &device::LoginResponse::default_instance(),
    &device::EmptyResponse::default_instance(),
    &device::OnlineResponse::default_instance(),
    &device::UpdateResponse::default_instance(),
    &note::NoteFileResponse::default_instance(),
    &note::AiSummaryResponse::default_instance(),
    &ocr::OcrResponse::default_instance(),
};

// Messages with every kind of field: the stored ones (Language, Engine) and those with optional,
// repeated, nested, 64-bit and bytes fields.
inline const std::array<const Message*, 8> storedMessages = {
    &language::Language::default_instance(),     &translation::Engine::default_instance(),
    &language::LanguageList::default_instance(), &translation::EngineListResponse::default_instance(),
    &voxilo::AudioRequest::default_instance(),   &voxilo::TextResponse::default_instance(),
    &device::OnlineResponse::default_instance(), &stt::SttResponse::default_instance(),
};

template <std::size_t N> const Message& pick(const std::array<const Message*, N>& list, uint8_t selector) {
    return *list[selector % N];
}

// Field by field; a NaN equals a NaN, as it does after a round trip.
inline bool sameMessage(const Message& a, const Message& b) {
    google::protobuf::util::DefaultFieldComparator comparator;
    comparator.set_treat_nan_as_equal(true);
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    return differencer.Compare(a, b);
}

} // namespace fuzz
