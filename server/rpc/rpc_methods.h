// Every gRPC method this server answers, by full path.
#pragma once

#include <array>
#include <string_view>

namespace lingora::server {

// Lists the paths at compile time in gRPC's "/package.Service/Method" form. The last entry equals
// RecognitionStream::kMethod, so the two must change together. The size is part of the type: an
// eighteenth entry fails to compile, while a missing one leaves an empty string at the end.
inline constexpr std::array<std::string_view, 17> kRpcMethods = {
    "/hello.HelloService/SayHello",
    "/stt.SttService/SttList",
    "/language.LanguageService/list",
    "/translation.TranslationService/To",
    "/translation.TranslationService/EngineList",
    "/device.DeviceService/reg",
    "/device.DeviceService/isLogin",
    "/device.DeviceService/scanLoginQrGen",
    "/device.DeviceService/appleLogin",
    "/device.DeviceService/logout",
    "/device.DeviceService/onlineDevices",
    "/device.DeviceService/timer",
    "/device.DeviceService/checkUpdate",
    "/note.NoteService/DownloadFile",
    "/note.NoteService/AiSummary",
    "/ocr.OcrService/img2Text",
    "/voxilo.VoxiloToText/StreamingRecognize",
};

} // namespace lingora::server
