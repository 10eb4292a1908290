#pragma once

#include "helpers/FakeShortcuts.h"
#include "helpers/ManualClock.h"

#include "Base/LocalFailure.h"
#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/Shortcuts.h"
#include "Services/Inserter.h"
#include "Services/Recorder.h"
#include "Services/SpeechService.h"
#include "Services/SystemAccess.h"
#include "Stores/AppModel.h"
#include "Stores/DictationPanel.h"

#include <QKeyEvent>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// A speech service whose operations wait until the test answers them.
class FakeSpeech : public SpeechService {
public:
    struct Transcription {
        QString path;
        QString language;
        std::stop_token stop;
        Recognised done;
    };
    struct Preparation {
        LocalModelChoice model;
        bool download;
        Progress progress;
        std::stop_token stop;
        Done done;
    };
    std::vector<Transcription> transcriptions;
    std::vector<Preparation> preparations;
    std::vector<std::pair<LocalModelChoice, Done>> removals;

    void transcribe(const QString& path, const QString& language, std::stop_token stop, Recognised done) override
    {
        transcriptions.push_back({path, language, stop, std::move(done)});
    }
    void prepare(LocalModelChoice model, bool download, Progress progress, std::stop_token stop, Done done) override
    {
        preparations.push_back({model, download, std::move(progress), stop, std::move(done)});
    }
    void remove(LocalModelChoice model, Done done) override { removals.emplace_back(model, std::move(done)); }
};

// A recorder that writes a small real WAV file, so deletion can be observed.
class FakeRecorder : public Recorder {
public:
    QTemporaryDir dir;
    QStringList started;
    int cancels = 0;
    int stops = 0;
    std::exception_ptr startError;
    std::exception_ptr stopError;
    std::exception_ptr failureValue;
    double levelValue = 0;
    std::optional<QString> current;
    QByteArray samples = QByteArray(3200, '\x10');

    void start(const QString& uid) override;
    std::optional<QString> stop() override;
    void cancel() override;
    double level() const override { return levelValue; }
    std::exception_ptr failure() const override { return failureValue; }
};

class FakeInserter : public Inserter {
public:
    int captures = 0;
    int clears = 0;
    bool target = false;
    bool insertResult = true;
    QStringList inserted;

    void capture() override { ++captures; }
    bool insert(const QString& text) override
    {
        inserted << text;
        target = false;
        return insertResult && focused && !menu;
    }
    void clear() override
    {
        ++clears;
        target = false;
    }
    bool hasTarget() const override { return target; }
    void menuOpened() override { menu = true; }
    void menuClosed(bool stoppedDictation) override
    {
        menu = false;
        menuStops << stoppedDictation;
    }
    bool targetFocused() override { return target && focused && !menu; }

    bool menu = false;
    // Whether the field has its focus back; a test moves it.
    bool focused = true;
    QList<bool> menuStops;
};

class FakePanel : public DictationPanel {
public:
    int shows = 0;
    int hides = 0;
    void show(AppModel*) override { ++shows; }
    void hide() override { ++hides; }
};

class FakeSystem : public SystemAccess {
public:
    QList<AudioInput> inputs{{QStringLiteral("usb-mic"), QStringLiteral("USB Mic")}};
    QString defaultName = QStringLiteral("Встроенный микрофон");
    MicrophoneStatus status = MicrophoneStatus::authorized;
    bool trusted = true;
    int microphonePanes = 0;
    int accessibilityPanes = 0;
    // Whether the desktop has a settings program that opens its sound and accessibility panes.
    bool settingsProgram = true;
    int prompts = 0;
    std::function<void()> pendingAnswer;
    // Lists asked of the audio server, as opposed to the announced list.
    int inputQueries = 0;

    QList<AudioInput> audioInputs() override
    {
        ++inputQueries;
        return inputs;
    }
    QList<AudioInput> announcedAudioInputs() override { return inputs; }
    QString defaultInputName() override { return defaultName; }
    MicrophoneStatus microphoneStatus() override { return status; }
    void requestMicrophoneAccess(std::function<void()> answered) override { pendingAnswer = std::move(answered); }
    bool accessibilityTrusted() override { return trusted; }
    bool accessibilityTrustedWithPrompt() override
    {
        ++prompts;
        return trusted;
    }
    bool openMicrophoneSettings() override
    {
        ++microphonePanes;
        return settingsProgram;
    }
    bool openAccessibilitySettings() override
    {
        ++accessibilityPanes;
        return settingsProgram;
    }
};

class MemoryPasteboard : public Pasteboard {
public:
    QString text;
    int clears = 0;
    void clearContents() override
    {
        ++clears;
        text.clear();
    }
    void setString(const QString& value) override { text = value; }
    QString string() const override { return text; }
};

// The model with the state it derives open to the tests and the preview tool, which put a
// window into a state without running the work that leads there.
class StagedModel : public AppModel {
public:
    using AppModel::AppModel;
    using AppModel::setAudioLevel;
    using AppModel::setAudioSeconds;
    using AppModel::setBytesPerSecond;
    using AppModel::setDownloadedBytes;
    using AppModel::setDownloadError;
    using AppModel::setDownloading;
    using AppModel::setDownloadStage;
    using AppModel::setFinishing;
    using AppModel::setInsertionStatus;
    using AppModel::setInstalled;
    using AppModel::setIsTesting;
    using AppModel::setLastResult;
    using AppModel::setLocalError;
    using AppModel::setNotice;
    using AppModel::setPhase;
    using AppModel::setPracticeCompleted;
    using AppModel::setPreparing;
    using AppModel::setProgress;
    using AppModel::setRecognitionSeconds;
    using AppModel::setRecordingStarted;
    using AppModel::setSelectedModel;
    using AppModel::setTestCompleted;
    using AppModel::setTestText;
    using AppModel::setTotalBytes;
};

// A model on a throw-away defaults suite with every service replaced by a double.
struct ModelHarness {
    explicit ModelHarness(bool usePanel = true, bool discover = false, std::function<void(Defaults&)> seed = {},
        std::shared_ptr<Shortcuts> desktopShortcuts = nullptr);
    ~ModelHarness();

    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
    // The model's time: it moves only when a test advances it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeSpeech* speech = nullptr;
    FakeRecorder* recorder = nullptr;
    FakeInserter* inserter = nullptr;
    FakePanel* panel = nullptr;
    std::unique_ptr<StagedModel> model;

    // Makes the selected model ready through a successful load.
    void makeReady();
};

// What the model says when its settings file could not be written.
QString unsavedSettingsMessage(const Defaults& defaults);

// The model's folder holds just its marker, as a finished installation leaves it for the store
// to find; the files themselves are the doubles' business.
void writeMarker(LocalModelChoice model);
