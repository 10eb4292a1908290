/*
 * Implements the recorder double and the model harness. The recorder writes a real WAV file in its
 * temporary folder: an empty header on start, then a header and the configured samples on stop, so
 * tests can see recordings appear and be deleted. The harness builds a model on a uniquely named
 * defaults suite with every service replaced by a double. It keeps plain pointers to the doubles
 * that were handed over, and clears the suite after the model is gone.
 */
#include "helpers/ModelDoubles.h"

#include "Services/AppSettings.h"
#include "Services/LocalSpeech.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

void FakeRecorder::start(const QString& uid)
{
    // Any recording in progress is cancelled first, which counts as a cancel and deletes its file.
    cancel();
    started << uid;
    // The uid is recorded before the error is thrown, so tests also see failed starts; in that
    // case no file is created and current stays empty.
    if (startError)
        std::rethrow_exception(startError);
    current = dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
    QFile file(*current);
    file.open(QIODevice::WriteOnly);
    file.write(RecordingSink::wavHeader(0));
}

std::optional<QString> FakeRecorder::stop()
{
    ++stops;
    auto url = current;
    current.reset();
    // A stop without a recording still counts, but returns nothing.
    if (!url)
        return std::nullopt;
    // With stopError set, the file is deleted before the error is thrown, so a failed stop leaves
    // no recording behind.
    if (stopError) {
        QFile::remove(*url);
        std::rethrow_exception(stopError);
    }
    QFile file(*url);
    file.open(QIODevice::WriteOnly);
    // The header receives samples.size(), the byte count of the data written after it: 3200 by
    // default.
    file.write(RecordingSink::wavHeader(uint32_t(samples.size())));
    file.write(samples);
    return url;
}

void FakeRecorder::cancel()
{
    ++cancels;
    if (current)
        QFile::remove(*current);
    current.reset();
}

ModelHarness::ModelHarness(bool usePanel, bool discover, std::function<void(Defaults&)> seed,
    std::shared_ptr<Shortcuts> desktopShortcuts)
{
    // The random suffix gives each harness its own settings suite.
    defaults = Defaults::suite(QStringLiteral("DictaroTest.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (seed)
        seed(*defaults);
    AppServices services;
    auto speechDouble = std::make_unique<FakeSpeech>();
    auto recorderDouble = std::make_unique<FakeRecorder>();
    auto inserterDouble = std::make_unique<FakeInserter>();
    auto panelDouble = std::make_unique<FakePanel>();
    // Plain pointers are taken before the unique_ptrs move into services, so tests can still reach
    // the doubles.
    speech = speechDouble.get();
    recorder = recorderDouble.get();
    inserter = inserterDouble.get();
    panel = panelDouble.get();
    services.speech = std::move(speechDouble);
    services.recorder = std::move(recorderDouble);
    services.inserter = std::move(inserterDouble);
    services.panel = std::move(panelDouble);
    services.system = system;
    // The model reads its shortcuts either from the double or from the real desktop layer.
    services.shortcuts = desktopShortcuts ? desktopShortcuts : std::shared_ptr<Shortcuts>(shortcuts);
    services.clock = clock;
    model = std::make_unique<StagedModel>(defaults, usePanel, pasteboard, discover, std::move(services));
}

ModelHarness::~ModelHarness()
{
    // The model is released before its defaults suite is cleared.
    model.reset();
    defaults->removeAll();
}

void ModelHarness::makeReady()
{
    model->registerShortcuts();
    if (speech->preparations.empty()) {
        // No installed marker: load the selected model as a window's model choice would.
        const auto other = model->selectedModel() == LocalModelChoice::whisper ? LocalModelChoice::parakeet
                                                                               : LocalModelChoice::whisper;
        const auto wanted = model->selectedModel();
        // A temporary marker lets selecting the model start a preparation; the marker is removed
        // afterwards, so the folder is left as it was found.
        QDir().mkpath(LocalSpeech::folder(wanted));
        QFile marker(QDir(LocalSpeech::folder(wanted)).filePath(AppSettings::installedMarker));
        marker.open(QIODevice::WriteOnly);
        marker.close();
        // Selecting the other model first makes the second call a real change to the wanted model.
        model->selectModel(other);
        model->selectModel(wanted);
        marker.remove();
    }
    // Completes the most recent preparation with no error.
    auto& preparation = speech->preparations.back();
    preparation.done(nullptr);
}

void writeMarker(LocalModelChoice model)
{
    QDir().mkpath(LocalSpeech::folder(model));
    QFile marker(QDir(LocalSpeech::folder(model)).filePath(AppSettings::installedMarker));
    // The marker stays empty; the file closes when the QFile goes out of scope.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
}

QString unsavedSettingsMessage(const Defaults& defaults)
{
    return QStringLiteral("Не удалось сохранить настройки в файл «%1». Изменения действуют до выхода из приложения.")
        .arg(QDir::toNativeSeparators(defaults.fileName()));
}
