#include "transcribe_controller.h"

#include "app_global.h"
#include "apple_translation.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "dialogs.h"
#include "events.h"
#include "file_util.h"
#include "grpc_client.h"
#include "grpc_recognition.h"
#include "logging.h"
#include "login_sheet.h"
#include "note_provider.h"
#include "notice_center.h"
#include "notices.h"
#include "real_quic_path.h"
#include "recording_sink.h"
#include "result_codes.h"
#include "router.h"
#include "runtime.h"
#include "screen_call.h"
#include "services.h"
#include "storage.h"
#include "text_style.h"
#include "time_util.h"
#include "timed_action_dialog.h"
#include "translator_engine.h"
#include "ui_services.h"
#include "waveform.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace lingora {

namespace {

// Runs fn after ms on the runtime clock unless the owner has gone.
void later(const std::shared_ptr<bool>& alive, qint64 ms, std::function<void()> fn) {
    std::weak_ptr<bool> weak = alive;
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
}

} // namespace

TranscribeEnvironment TranscribeEnvironment::production() {
    TranscribeEnvironment env;
    env.makeClient = [] {
        return std::make_shared<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                      std::make_shared<RealQuicPath>());
    };
    env.makeRecorder = [] { return makeAudioRecorder(); };
    env.heartbeat = [](bool translate) -> QCoro::Task<int> {
        auto call = GrpcClient::instance().timer(translate ? 1 : 0);
        const auto response = co_await call;
        co_return response.code();
    };
    env.translate = [](QString text, QString source, QString target,
                       int end) -> QCoro::Task<std::optional<QString>> {
        auto call = TranslatorEngine::instance().autoTranslator(text, std::nullopt, source, target, end);
        co_return co_await call;
    };
    env.leave = [] { Router::instance().pop(); };
    return env;
}

TranscribeController::TranscribeController(std::optional<QString> noteId, TranscribeEnvironment env)
    : env_(std::move(env)), routeId_(std::move(noteId)), startTimeMs_(Runtime::clock().nowMs()) {
    recorder_ = env_.makeRecorder();
}

TranscribeController::~TranscribeController() {
    if (keepingAwake_) UiServices::keepAwake().release();
    *alive_ = false;
    alive_.reset();
    if (translator_) translator_->dispose();
    for (auto& c : recorderConnections_)
        disconnect(c);
    if (recorder_) recorder_->dispose();
    if (audioClient_) audioClient_->clean();
}

void TranscribeController::signal(const QStringList& ids) {
    emit repaint(ids);
}

void TranscribeController::analytics(const QString& name, const QVariantMap& params) {
    Runtime::analytics().addEvent(name, params);
}

// --- start-up ---------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onInit() {
    std::weak_ptr<bool> alive = alive_;
    auto* rec = recorder_.get();
    recorderConnections_.push_back(
        connect(rec, &AudioRecorder::stateChanged, this, [this](RecorderState s) { _updateRecordState(s); }));
    recorderConnections_.push_back(connect(rec, &AudioRecorder::failed, this, [this](const QString& reason) {
        Runtime::notices().showToast(QStringLiteral("录音已停止：") + reason);
        emit captureFailed(reason);
    }));
    recorderConnections_.push_back(
        connect(rec, &AudioRecorder::inputEnded, this, [this] { emit inputEnded(); }));
    lineSub_ = Runtime::bus().on<AudioLineChangeEvent>([this](const AudioLineChangeEvent&) {
        later(alive_, 1000, [this] {
            if (audioClient_) audioClient_->scheduleReconnect();
        });
    });
    initConnection();
    auto noteLoad = initNote();
    co_await noteLoad;
    if (alive.expired() || closed_) co_return;

    sessionId_ = QStringLiteral("%1-%2-%3")
                     .arg(Runtime::global().deviceRecordId())
                     .arg(startTimeMs_)
                     .arg(QRandomGenerator::global()->bounded(1000, 10000));
    recorderConnections_.push_back(
        connect(rec, &AudioRecorder::amplitude, this, [this](double db) { onAmplitude(db); }));
    loadTranslateLang();
    initUserSetting();
    orientationSub_ = Runtime::bus().on<OrientationEvent>(
        [this](const OrientationEvent&) { later(alive_, 200, [this] { signal({}); }); });
    UiServices::keepAwake().acquire(QStringLiteral("同传进行中"));
    keepingAwake_ = true;

    translator_ = std::make_unique<RealTimeTranslator>(
        [this, alive](QString text, qint64, int end) -> QCoro::Task<QString> {
            if (alive.expired()) co_return QString();
            auto call = env_.translate(text, QString::fromStdString(sourceLang_.transcribecode()),
                                       QString::fromStdString(translateLang_.transcribecode()), end);
            const auto result = co_await call;
            co_return result.value_or(QString());
        },
        [this, alive](int index, const QString& translation, int end) {
            if (alive.expired() || index < 0 || index >= model_.count()) return;
            model_.setTranslation(index, translation);
            pushSubtitles();
            emit translationDelivered(index, end);
            const qint64 number = model_.at(index).section.value_or(0);
            later(alive_, 10, [this, index, number] {
                model_.notifyTranslation(index);
                signal({QStringLiteral("translation-%1").arg(number)});
            });
        });
}

void TranscribeController::initConnection() {
    audioClient_ = env_.makeClient();
    connectivitySub_ = Runtime::bus().on<ConnectivityChangedEvent>([this](const ConnectivityChangedEvent& e) {
        const bool connected = e.connected;
        later(alive_, 1000, [this, connected] {
            if (!connected) {
                latencyMs_ = 9999;
                emit latencyChanged();
                signal({QStringLiteral("timestamp")});
            }
            if (audioClient_) audioClient_->netWorkChange();
        });
    });
}

Section TranscribeController::newSection(bool audioStart) const {
    Section s;
    s.section = sectionCounter_;
    s.duration = recordDuration_;
    if (audioStart) s.audio_start = 1;
    s.original = QString();
    s.translation = QString();
    return s;
}

QCoro::Task<void> TranscribeController::initNote() {
    std::weak_ptr<bool> alive = alive_;
    if (routeId_ && !routeId_->trimmed().isEmpty()) {
        bool ok = false;
        const qint64 id = routeId_->trimmed().toLongLong(&ok);
        std::optional<Note> stored;
        if (ok) {
            auto load = settle(NoteProvider::instance().getNote(id));
            auto out = co_await load;
            if (alive.expired()) co_return;
            if (out.error)
                qCWarning(lcSession).noquote() << "Cannot load note" << id << out.errorText();
            else
                stored = *out.value;
        }
        if (stored) {
            note_ = *stored;
            recordDuration_ = int(note_.duration.value_or(0));
            QList<Section> restored;
            if (note_.transcribe && !note_.transcribe->trimmed().isEmpty()) {
                try {
                    restored = decodeTranscript(*note_.transcribe);
                } catch (const AppError& e) {
                    // The next save writes this session's sections over the stored text: carry the
                    // text along, whole, as the original of a first section, so that it stays in
                    // the note (and in view) instead of being replaced.
                    qCWarning(lcSession).noquote()
                        << "Unreadable transcript of note" << id << e.text() << "- kept as its first section";
                    Section kept;
                    kept.section = 1;
                    kept.duration = 0;
                    kept.original = *note_.transcribe;
                    kept.translation = QString();
                    restored = {kept};
                }
            }
            restored.append(newSection(false));
            model_.reset(restored);
            later(alive_, 100, [this] {
                signal({QStringLiteral("AllScroll")});
                emit scrollToBottomRequested(true);
            });
            emit appBarChanged();
            co_return;
        }
        Runtime::notices().showToast(QStringLiteral("笔记不存在，已开始新的笔记"));
    }
    note_.create_at = TimeUtil::createAtNow();
    model_.reset({newSection(false)});
}

void TranscribeController::loadTranslateLang() {
    auto& storage = Runtime::storage();
    transcribeLang_ = storage.getTranscribeLang();
    sourceLang_ = transcribeLang_;
    translateLang_ = storage.getTranslateLang();
    if (const auto engine = storage.getTranslateEngine())
        engineName_ = QString::fromStdString(engine->name());
    emit appBarChanged();
    signal({QStringLiteral("appBar")});
}

void TranscribeController::initUserSetting() {
    untitledIndex_ = LocalDataUtil::increment();
    auto& storage = Runtime::storage();
    originalFontColor_ = text_style::toColor(storage.getOriginalFontColor());
    originalFontSize_ = storage.getOriginalFontSize();
    targetFontColor_ = text_style::toColor(storage.getTargetFontColor());
    targetFontSize_ = storage.getTargetFontSize();
    emit styleChanged();
    signal({});
}

void TranscribeController::onReady() {
    screenBuilt_ = true;
    later(alive_, readyDelayMs, [this] {
        if (closed_) return;
        showVoiceCheckLoading();
        spawn(startRecording());
    });
}

void TranscribeController::showVoiceCheckLoading() {
    auto* center = dynamic_cast<NoticeCenter*>(&Runtime::notices());
    if (!center) {
        Runtime::notices().showLoading(QStringLiteral("正在连接语音服务（请不要使用任何加速器或代理）..."),
                                       NoticeCenter::connectionTimeoutMs);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    center->showSmartVoiceCheckLoading(
        [](std::function<void()>) {},
        [this, alive] {
            if (alive.expired()) return;
            spawn(
                Dialogs::instance().open(QStringLiteral("liveNetworkStatus"),
                                         {{QStringLiteral("source"), QVariant::fromValue<QObject*>(this)}}));
        },
        [this, alive] {
            if (alive.expired()) return;
            latencyMs_ = 9999;
            emit latencyChanged();
            signal({QStringLiteral("timestamp")});
        },
        [](std::function<void(QString)>) {});
}

// --- recording ----------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::startRecording() {
    std::weak_ptr<bool> alive = alive_;
    startTranscription();
    try {
        createFile();
    } catch (const AppError& e) {
        // Without a file the session still transcribes; the user is told the recording is not kept.
        qCWarning(lcSession).noquote() << "Cannot open the recording file:" << e.text();
        Runtime::notices().showToast(QStringLiteral("无法保存录音文件：") + e.text());
        fileFailed_ = true;
    }
    replay_ = CatchUpReplay();
    reminderCountdown_ = reminderSeconds;
    const auto& g = Runtime::global();
    RecordConfig config;
    config.autoGain = g.autoGain;
    config.echoCancel = g.echoCancel;
    config.noiseSuppress = true;
    config.recordSystemAudio = g.recordSystemAudio;
    recorderConnections_.push_back(connect(recorder_.get(), &AudioRecorder::chunk, this,
                                           [this](const QByteArray& pcm) { onChunk(pcm); }));
    auto start = settle(recorder_->startStream(config));
    const auto out = co_await start;
    if (alive.expired() || closed_) co_return;
    if (out.error) {
        // The screen stays without audio, but says why instead of looking as if it recorded.
        const QString reason = out.errorText();
        qCWarning(lcSession).noquote() << "Cannot start the capture:" << reason;
        Runtime::notices().removeAll();
        Runtime::notices().showNotice(QStringLiteral("无法录音：") + reason, 5000);
        captureEnded_ = true;
        emit micButtonChanged();
        signal({QStringLiteral("micButton")});
        emit captureFailed(reason);
        co_return;
    }
    _startTimer();
}

void TranscribeController::startTranscription() {
    responseSub_ = Runtime::bus().on<ResponseStreamEvent>(
        [this](const ResponseStreamEvent& e) { onResponse(e.response); });
    statusSub_ = Runtime::bus().on<AudioStreamStatusEvent>(
        [this](const AudioStreamStatusEvent& e) { onStreamStatus(e.state); });
    firstResponse_ = true;
}

void TranscribeController::createFile() {
    audioFileName_ = note_.audio && !note_.audio->trimmed().isEmpty()
                         ? *note_.audio
                         : QStringLiteral("audio_%1.pcm").arg(Runtime::clock().nowMs());
    // What the file holds already belongs to the stored note (a continued one); only what this
    // session adds can be discarded.
    recordingPath_ = FileUtil::recordingPath(audioFileName_).value_or(QString());
    savedAudioBytes_ = recordingPath_.isEmpty() ? 0 : QFileInfo(recordingPath_).size();
    fileSink_ = std::make_unique<RecordingSink>(audioFileName_, RecordingSink::Mode::Append);
}

void TranscribeController::onChunk(const QByteArray& pcm) {
    chunkQueue_.push_back(pcm);
    if (!pumping_) spawn(pumpChunks());
}

// Chunks are handled strictly in order: each send is awaited before the next chunk starts.
QCoro::Task<void> TranscribeController::pumpChunks() {
    std::weak_ptr<bool> alive = alive_;
    pumping_ = true;
    while (!chunkQueue_.empty()) {
        const QByteArray chunk = std::move(chunkQueue_.front());
        chunkQueue_.pop_front();
        auto client = audioClient_;
        const bool connected = client && client->connected();
        if (const auto buffer = replay_.bufferFor(chunk, connected)) {
            auto send = settle(client->sendAudio(*buffer, sessionId_,
                                                 QString::fromStdString(transcribeLang_.transcribecode())));
            const auto sent = co_await send;
            if (alive.expired()) co_return;
            if (sent.error) qCDebug(lcSession).noquote() << "Sending audio failed:" << sent.errorText();
        }
        writeRecording(chunk);
        if (recorder_) recorder_->chunkConsumed();
    }
    pumping_ = false;
}

void TranscribeController::writeRecording(const QByteArray& pcm) {
    bytesRecorded_ += pcm.size();
    if (!fileSink_) return;
    try {
        fileSink_->write(pcm);
    } catch (const AppError& e) {
        // A full disk or a lost folder: what was written stays; say so once.
        qCWarning(lcSession).noquote() << "Writing the recording failed:" << e.text();
        if (!fileFailed_) Runtime::notices().showToast(QStringLiteral("录音文件写入失败：") + e.text());
        fileFailed_ = true;
        fileSink_.reset();
    }
}

void TranscribeController::closeRecording() {
    if (!fileSink_) return;
    try {
        fileSink_->flush();
    } catch (const AppError& e) {
        qCWarning(lcSession).noquote() << "Flushing the recording failed:" << e.text();
    }
    fileSink_->close();
    fileSink_.reset();
}

qint64 TranscribeController::recordedFileBytes() {
    if (recordingPath_.isEmpty()) return 0;
    if (fileSink_) {
        try {
            fileSink_->flush();
        } catch (const AppError& e) {
            qCWarning(lcSession).noquote() << "Flushing the recording failed:" << e.text();
        }
    }
    return QFileInfo(recordingPath_).size();
}

void TranscribeController::discardUnsavedAudio() {
    if (recordingPath_.isEmpty()) return;
    QFile file(recordingPath_);
    if (!file.exists()) return;
    if (!note_.id && savedAudioBytes_ == 0) {
        // No note points at this file: nothing would ever read or remove it.
        if (file.remove())
            qCInfo(lcSession).noquote() << "Removed the recording of an unsaved note:" << recordingPath_;
        else
            qCWarning(lcSession).noquote()
                << "Cannot remove the unsaved recording" << recordingPath_ << file.errorString();
        return;
    }
    const qint64 size = file.size();
    if (size <= savedAudioBytes_) return;
    // The stored transcript and duration end here; audio past it would shift the sections of the
    // note's next continuation.
    if (file.resize(savedAudioBytes_))
        qCInfo(lcSession).noquote() << "Discarded" << size - savedAudioBytes_ << "unsaved bytes of"
                                    << recordingPath_;
    else
        qCWarning(lcSession).noquote() << "Cannot cut the recording" << recordingPath_ << "back to"
                                       << savedAudioBytes_ << "bytes:" << file.errorString();
}

void TranscribeController::onAmplitude(double db) {
    const double value = std::max(1.0, 80.0 - std::fabs(db));
    waveform_.append(value);
    while (waveform_.size() > waveformValues)
        waveform_.removeFirst();
    emit waveformChanged();
    signal({QStringLiteral("MyWaveFormBar")});
}

// --- responses ------------------------------------------------------------------------------------

void TranscribeController::onResponse(const voxilo::TextResponse& r) {
    if (closed_) return;
    if (r.code() == result_code::signedOff) {
        replay_.window().clearBuffer();
        if (recorder_) recorder_->pause();
        goOffline(QStringLiteral("transcribe_offline_%1").arg(r.code()));
        return;
    }
    if (r.timestamp() > 0) {
        latencyMs_ = int(Runtime::clock().nowMs() - r.timestamp());
        emit latencyChanged();
        signal({QStringLiteral("timestamp")});
    }
    if (r.end() == -1) {
        if (firstResponse_) {
            firstResponse_ = false;
            Runtime::notices().removeAll();
        }
        return;
    }
    const QString transcript = QString::fromStdString(r.transcript());
    if (!isBlank(transcript)) {
        if (firstResponse_) {
            firstResponse_ = false;
            analytics(QStringLiteral("transcribe_firstRec"),
                      {{QStringLiteral("sec"), (Runtime::clock().nowMs() - startTimeMs_) / 1000}});
            Runtime::notices().removeAll();
        }
        const int last = model_.count() - 1;
        model_.setOriginal(last, transcript);
        const qint64 number = model_.at(last).section.value_or(0);
        textThrottler_.run([this, last, number] {
            model_.notifyOriginal(last);
            signal({QStringLiteral("original-%1").arg(number)});
        });
        emit sectionTextChanged(last);
        pushSubtitles();
    }
    if (!transcript.isEmpty() && Runtime::global().translateEnabled && translator_)
        translator_->addText(model_.count() - 1, transcript, r.end());
    if (r.end() == 1) sectionAdd();
    scrollThrottler_.run([this] { scrollToBottom(false); });
}

void TranscribeController::onStreamStatus(ConnectionState state) {
    emit connectionChanged();
    if (state != ConnectionState::Ready && state != ConnectionState::Connecting) sectionAdd();
}

void TranscribeController::sectionAdd() {
    ++sectionCounter_;
    // The closing section shows its last text now, whatever the repaint throttle still holds.
    if (!model_.isEmpty()) model_.notifyOriginal(model_.count() - 1);
    if (model_.isEmpty() || !model_.sections().last().original.value_or(QString()).isEmpty()) {
        model_.append(newSection(true));
        emit sectionOpened(model_.count() - 1);
    }
    signal({QStringLiteral("AllScroll")});
}

void TranscribeController::pushSubtitles() {
    AppleTranslation::instance().floatingText(model_.sections());
}

// --- timers ----------------------------------------------------------------------------------------

void TranscribeController::_updateRecordState(RecorderState state) {
    if (state == RecorderState::stop && recordState_ != RecorderState::stop) captureEnded_ = true;
    recordState_ = state;
    if (state == RecorderState::record)
        _startTimer();
    else
        cancelTimers();
    emit micButtonChanged();
    signal({QStringLiteral("micButton"), QStringLiteral("bottomButton")});
}

void TranscribeController::_startTimer() {
    if (!tickTimer_.isActive()) tickTimer_.startPeriodic(1000, [this] { tick(); });
    if (!heartbeatTimer_.isActive()) heartbeatTimer_.startPeriodic(10'000, [this] { _fetchData(); });
}

void TranscribeController::cancelTimers() {
    tickTimer_.cancel();
    heartbeatTimer_.cancel();
}

void TranscribeController::tick() {
    ++recordDuration_;
    emit recordDurationChanged();
    emit connectionChanged();
    signal({QStringLiteral("recordDuration")});
    if (recordDuration_ > 0 && recordDuration_ % autoSaveEverySeconds == 0) spawn(autoSave());
    if (reminderCountdown_ >= 1) {
        --reminderCountdown_;
        if (reminderCountdown_ == 0) spawn(showReminder());
    }
}

void TranscribeController::_fetchData() {
    if (!screenBuilt_ || recordState_ != RecorderState::record) return;
    spawn(heartbeatOnce());
}

QCoro::Task<void> TranscribeController::heartbeatOnce() {
    std::weak_ptr<bool> alive = alive_;
    auto call = settle(env_.heartbeat(Runtime::global().translateEnabled));
    const auto out = co_await call;
    if (alive.expired() || closed_) co_return;
    if (out.error) {
        qCDebug(lcSession).noquote() << "Heartbeat failed:" << out.errorText();
        co_return;
    }
    if (*out.value == result_code::signedOff) {
        replay_.window().clearBuffer();
        if (recorder_) recorder_->pause();
        goOffline(QStringLiteral("transcribe_offline"));
    }
}

// --- dialogs -----------------------------------------------------------------------------------------

void TranscribeController::goOffline(const QString& event) {
    analytics(event);
    emit offline();
    if (offlineOpen_) return;
    spawn(showOfflineDialog());
}

QCoro::Task<void> TranscribeController::showOfflineDialog() {
    std::weak_ptr<bool> alive = alive_;
    offlineOpen_ = true;
    for (;;) {
        auto ask = Dialogs::instance().open(
            QStringLiteral("confirm"),
            {{QStringLiteral("title"), QStringLiteral("离线通知")},
             {QStringLiteral("content"),
              QStringLiteral("您的设备已离线。请检查是否被其他设备踢下线，同一账号最多支持3台设备同时在线。"
                             "点击登录以重新上线。")},
             {QStringLiteral("confirmLabel"), QStringLiteral("立即登录")},
             {QStringLiteral("cancelLabel"), QStringLiteral("保存并退出")},
             {QStringLiteral("dismissible"), false}});
        const QVariant answer = co_await ask;
        if (alive.expired()) co_return;
        if (answer.toBool()) {
            analytics(QStringLiteral("transcribe_offline_login"));
            auto login = LoginUtil::showLoginPicker();
            const auto record = co_await login;
            if (alive.expired()) co_return;
            if (record && record->code() == 0) break;
            continue; // still offline: the dialog comes back
        }
        analytics(QStringLiteral("transcribe_offline_exit"));
        offlineOpen_ = false;
        auto stop = stopRecording();
        co_await stop;
        co_return;
    }
    offlineOpen_ = false;
}

QCoro::Task<void> TranscribeController::showReminder() {
    if (reminderOpen_) co_return;
    std::weak_ptr<bool> alive = alive_;
    reminderOpen_ = true;
    analytics(QStringLiteral("transcribe3600_dialog"));
    auto dialog = std::make_unique<TimedActionDialog>(
        QStringLiteral("同传时长提醒"),
        QStringLiteral(
            "您已连续同传 1 小时，是否忘记关闭？系统将在 30 秒后自动暂停。如需继续，请点击“继续同传”。"),
        QStringLiteral("继续同传"), QStringLiteral("暂停同传"), 30, [this, alive] {
            if (alive.expired()) return;
            if (recorder_) recorder_->pause();
            analytics(QStringLiteral("transcribe3600_timerOver"));
            signal({QStringLiteral("micButton")});
        });
    auto shown = dialog->show();
    const auto choice = co_await shown;
    if (alive.expired()) co_return;
    reminderOpen_ = false;
    if (choice == TimedActionDialog::Choice::left) {
        analytics(QStringLiteral("transcribe3600_continue"));
        reminderCountdown_ = reminderSeconds;
        if (recorder_ && recorder_->state() == RecorderState::pause) recorder_->resume();
    } else {
        if (recorder_) recorder_->pause();
        analytics(QStringLiteral("transcribe3600_pause"));
    }
    signal({QStringLiteral("micButton")});
}

void TranscribeController::toggleMic() {
    if (!recorder_) return;
    screenCall("pausing or resuming the recording", [&] {
        if (recorder_->state() == RecorderState::pause) {
            reminderCountdown_ = reminderSeconds;
            recorder_->resume();
        } else {
            replay_.window().clearBuffer();
            recorder_->pause();
        }
        analytics(QStringLiteral("click_mic"));
    });
    signal({QStringLiteral("micButton")});
}

QCoro::Task<bool> TranscribeController::requestExit() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = Dialogs::instance().open(
        QStringLiteral("confirm"),
        {{QStringLiteral("title"), QStringLiteral("确认退出")},
         {QStringLiteral("content"), QStringLiteral("正在录音，确认退出吗？退出后当前录音将会丢失。")},
         {QStringLiteral("confirmLabel"), QStringLiteral("确定退出")},
         {QStringLiteral("cancelLabel"), QStringLiteral("继续同传")},
         {QStringLiteral("dismissible"), true}});
    const QVariant answer = co_await ask;
    if (alive.expired() || !answer.toBool()) co_return false;
    if (env_.leave) env_.leave();
    co_return true;
}

void TranscribeController::save() {
    spawn(stopRecording());
}

void TranscribeController::back() {
    spawn(requestExit());
}

// --- saving ----------------------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::saveNote(bool dropBlankLast) {
    std::weak_ptr<bool> alive = alive_;
    if (note_.title.value_or(QString()).isEmpty())
        note_.title = QStringLiteral("未命名 %1").arg(untitledIndex_);
    note_.duration = recordDuration_;
    note_.audio = audioFileName_;
    QList<Section> sections = model_.sections();
    if (dropBlankLast && !sections.isEmpty() && isBlank(sections.last().original.value_or(QString())))
        sections.removeLast();
    note_.transcribe = encodeTranscript(sections);
    const qint64 audioBytes = recordedFileBytes();
    ++savesRunning_;
    struct Running {
        std::weak_ptr<bool> alive;
        int& count;
        ~Running() {
            if (!alive.expired()) --count;
        }
    } running{alive, savesRunning_};
    auto store = NoteProvider::instance().insertOrUpdate(note_);
    const Note stored = co_await store;
    if (alive.expired()) co_return;
    note_.id = stored.id;
    savedAudioBytes_ = audioBytes;
    NoteCRUDEvent{}.push();
    emit saved(note_.id.value_or(0));
}

QCoro::Task<void> TranscribeController::autoSave() {
    if (!Runtime::global().autoSave) co_return;
    std::weak_ptr<bool> alive = alive_;
    auto save = settle(saveNote(false));
    Runtime::notices().showNotice(QStringLiteral("数据已自动保存"), 1000);
    const auto out = co_await save;
    if (out.error && !alive.expired()) {
        qCWarning(lcSession).noquote() << "Automatic save failed:" << out.errorText();
        Runtime::notices().showToast(QStringLiteral("自动保存失败：") + out.errorText());
    }
}

QCoro::Task<void> TranscribeController::stopRecording() {
    std::weak_ptr<bool> alive = alive_;
    if (recorder_) {
        auto stop = settle(recorder_->stop());
        co_await stop;
        if (alive.expired()) co_return;
    }
    // Chunks captured before the stop are still written.
    while (pumping_) {
        co_await DelayAwaiter{10};
        if (alive.expired()) co_return;
    }
    closeRecording();
    Runtime::notices().showLoading(QStringLiteral("正在保存，请稍候..."), 10'000);
    auto save = settle(saveNote(true));
    const auto out = co_await save;
    if (alive.expired()) co_return;
    if (out.error) {
        // Nothing is lost: the screen stays and the user can save again.
        qCWarning(lcSession).noquote() << "Saving the note failed:" << out.errorText();
        Runtime::notices().removeAll();
        Runtime::notices().showToast(QStringLiteral("保存失败：") + out.errorText());
        co_return;
    }
    co_await DelayAwaiter{1000};
    if (alive.expired()) co_return;
    Runtime::notices().removeAll();
    Runtime::notices().showToast(QStringLiteral("已保存"));
    if (env_.leave) env_.leave();
}

// --- closing
// ------------------------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onClose() {
    if (closed_) co_return;
    closed_ = true;
    std::weak_ptr<bool> alive = alive_;
    DeviceUpdateEvent{}.push();
    orientationSub_.cancel();
    lineSub_.cancel();
    for (auto& c : recorderConnections_)
        disconnect(c);
    recorderConnections_.clear();
    if (recorder_) {
        auto stop = settle(recorder_->stop());
        co_await stop;
        if (alive.expired()) co_return;
        recorder_->dispose();
    }
    closeRecording();
    // A save under way decides what the stored note accounts for.
    while (savesRunning_ > 0) {
        co_await DelayAwaiter{10};
        if (alive.expired()) co_return;
    }
    discardUnsavedAudio();
    if (auto client = audioClient_) {
        client->clean();
        auto close = settle(client->closeStream());
        co_await close;
        auto down = settle(client->shutdown());
        co_await down;
        if (alive.expired()) co_return;
    }
    if (translator_) translator_->dispose();
    responseSub_.cancel();
    statusSub_.cancel();
    connectivitySub_.cancel();
    textThrottler_.cancel();
    scrollThrottler_.cancel();
    if (std::exchange(keepingAwake_, false)) UiServices::keepAwake().release();
    cancelTimers();
}

} // namespace lingora

namespace lingora {

// --- what the screen binds to -----------------------------------------------------------------------------

bool TranscribeController::translateEnabled() const {
    return Runtime::global().translateEnabled;
}

QString TranscribeController::recordDurationText() const {
    return TimeUtil::formatDuration(recordDuration_);
}

bool TranscribeController::connected() const {
    return audioClient_ && audioClient_->connected();
}

QString TranscribeController::endpoint() const {
    return audioClient_ ? audioClient_->endpoint() : QString();
}

QString TranscribeController::transportName() const {
    return audioClient_ ? QString::fromLatin1(transportModeName(audioClient_->mode())) : QString();
}

void TranscribeController::setOriginalFontColor(const QColor& c) {
    originalFontColor_ = c;
    emit styleChanged();
}
void TranscribeController::setOriginalFontSize(double size) {
    originalFontSize_ = size;
    emit styleChanged();
}
void TranscribeController::setTargetFontColor(const QColor& c) {
    targetFontColor_ = c;
    emit styleChanged();
}
void TranscribeController::setTargetFontSize(double size) {
    targetFontSize_ = size;
    emit styleChanged();
}

void TranscribeController::setSectionTranslation(int row, const QString& text) {
    if (row < 0 || row >= model_.count()) return;
    model_.setTranslation(row, text);
    model_.notifyTranslation(row);
    signal({QStringLiteral("translation-%1").arg(model_.at(row).section.value_or(0))});
}

void TranscribeController::saveFontStyle(bool original) {
    screenCall("saving the text style", [&] {
        if (original)
            text_style::save(true, originalFontColor_, originalFontSize_);
        else
            text_style::save(false, targetFontColor_, targetFontSize_);
    });
}

void TranscribeController::onScroll(double position, double maxExtent) {
    const double ratio = maxExtent > 0 ? position / maxExtent : 1.0;
    const bool away = ratio < 0.99 && position < maxExtent - 10;
    if (away != showToBottom_) {
        showToBottom_ = away;
        if (!away || userScrolling_) {
            emit bottomButtonChanged();
            signal({QStringLiteral("bottomButton")});
        }
    }
    if (ratio >= 0.99)
        autoScroll_ = true;
    else if (ratio < 0.97 && userScrolling_)
        autoScroll_ = false;
}

void TranscribeController::scrollToBottom(bool force) {
    if (!force && !autoScroll_) return;
    emit scrollToBottomRequested(force);
}

QList<double> TranscribeController::waveformHeights(const QList<double>& levels, double availableWidth,
                                                    double barWidth, double minHeight,
                                                    double maxHeight) const {
    return waveformBarHeights(levels, {availableWidth, barWidth, minHeight, maxHeight});
}

QString TranscribeController::formatDuration(int seconds) const {
    return TimeUtil::formatDuration(seconds);
}

void TranscribeController::toggleFloating() {
    screenCall("the subtitle window", [&] {
        analytics(QStringLiteral("click_floating"));
        AppleTranslation::instance().startPip();
    });
}

void TranscribeController::saveFromButton() {
    analytics(QStringLiteral("click_mic_save"));
    spawn(stopRecording());
}

void TranscribeController::showTranscribePicker() {
    spawn(pickLanguages());
}

QCoro::Task<void> TranscribeController::pickLanguages() {
    std::weak_ptr<bool> alive = alive_;
    analytics(QStringLiteral("click_mic_setting"));
    const std::string before = transcribeLang_.transcribecode();
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
    co_await picker;
    if (alive.expired() || closed_) co_return;
    loadTranslateLang();
    if (transcribeLang_.transcribecode() != before && audioClient_) audioClient_->scheduleReconnect();
}

} // namespace lingora
