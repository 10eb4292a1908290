/*
 * Tests drive a StagedModel from the ModelHarness through selecting, loading, downloading,
 * cancelling and removing local speech models. FakeSpeech records each preparation, transcription
 * and removal, and a test ends one by calling its stored callback. Progress goes through the same
 * Progress callback the service gets, and deliverPosted then applies it on the main thread. The
 * harness clock is advanced by hand, and it decides both speed sampling and when a held-back
 * report shows. The last tests check the Russian byte-count text and the download summary line.
 */
#include "helpers/ModelDoubles.h"
#include "helpers/WaitFor.h"

#include "Services/ByteCountFormatter.h"
#include "Services/LocalSpeech.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// report passes true in the last DownloadStatus field only when the stage equals stageDownload.
const QString stageDownload = QStringLiteral("Скачиваем модель");
const QString stageVerify = QStringLiteral("Проверяем файлы");
const QString cancelledNotice = QStringLiteral("Загрузка отменена. Проверенные файлы сохранены для повтора.");

// Each test gets a fresh harness, so every test starts with the default selection and no
// preparations.
struct ModelOperations : ::testing::Test {
    ModelHarness h;
    // This must be declared after h, because members are built in order and it dereferences
    // h.model.
    StagedModel& m = *h.model;

    void TearDown() override
    {
        // Deletes every local model's folder, so files written by writeMarker or a download in one
        // test cannot make a model count as installed in the next.
        for (auto model : allLocalModels)
            QDir(LocalSpeech::folder(model)).removeRecursively();
    }
    // Only valid after something has started a preparation, because it takes the newest entry of
    // the fake's list.
    FakeSpeech::Preparation& preparation() { return h.speech->preparations.back(); }
    // A report as the service sends it: from another thread, applied on the main thread later.
    void report(qint64 bytes, qint64 total, const QString& stage)
    {
        // The callback only posts the status, so without deliverPosted nothing would reach the
        // model before the expectations run.
        preparation().progress(DownloadStatus{bytes, total, stage, stage == stageDownload});
        deliverPosted();
    }
};

} // namespace

// Parakeet is the default selection, so choosing it again must neither cancel the recorder nor
// write local.model.
TEST_F(ModelOperations, SelectingTheSameModelDoesNothing)
{
    const int cancels = h.recorder->cancels;
    m.selectModel(LocalModelChoice::parakeet);
    EXPECT_EQ(h.recorder->cancels, cancels);
    EXPECT_FALSE(h.defaults->contains("local.model"));
}

// Both a running dictation and a running removal block a change of model.
TEST_F(ModelOperations, SelectionRefusedWhileRecordingOrOperating)
{
    h.makeReady();
    m.startDictation();
    m.selectModel(LocalModelChoice::whisper);
    EXPECT_EQ(m.selectedModel(), LocalModelChoice::parakeet);
    m.cancelDictation();
    m.removeModel();
    m.selectModel(LocalModelChoice::whisper);
    EXPECT_EQ(m.selectedModel(), LocalModelChoice::parakeet);
}

// Choosing GigaAM overwrites the stored language with Russian. It does not download anything,
// because that model is not installed.
TEST_F(ModelOperations, GigaAMForcesRussianAndUninstalledModelStartsNothing)
{
    m.setLanguage(QStringLiteral("English"));
    m.selectModel(LocalModelChoice::gigaam);
    EXPECT_EQ(m.language(), QStringLiteral("Русский"));
    EXPECT_EQ(h.defaults->string("local.language"), QStringLiteral("Русский"));
    EXPECT_EQ(h.defaults->string("local.model"), QStringLiteral("gigaam"));
    EXPECT_FALSE(m.installed());
    EXPECT_TRUE(h.speech->preparations.empty());
}

TEST_F(ModelOperations, InstalledModelIsLoadedWithoutDownload)
{
    // The marker makes the model count as installed, so selecting it loads it without downloading.
    writeMarker(LocalModelChoice::whisper);
    m.selectModel(LocalModelChoice::whisper);
    ASSERT_EQ(h.speech->preparations.size(), 1u);
    EXPECT_FALSE(preparation().download);
    EXPECT_TRUE(m.preparing());
    EXPECT_EQ(m.downloadStage(), QStringLiteral("Загружаем модель в память…"));
    // A null exception pointer means success.
    preparation().done(nullptr);
    EXPECT_TRUE(m.installed());
    EXPECT_FALSE(m.downloading());
    EXPECT_EQ(m.notice(), QStringLiteral("Модель готова. Можно диктовать локально."));
    EXPECT_EQ(m.section(), Section::settings) << "a load never moves the page";
    EXPECT_FALSE(m.isTesting());
}

TEST_F(ModelOperations, StartDownloadMarksTheChoiceFirst)
{
    // local.selected is written before the preparation starts.
    m.startDownload();
    EXPECT_TRUE(h.defaults->boolean("local.selected"));
    ASSERT_EQ(h.speech->preparations.size(), 1u);
    EXPECT_TRUE(preparation().download);
    EXPECT_FALSE(m.preparing());
    EXPECT_EQ(m.downloadStage(), QStringLiteral("Подключаемся к серверу модели…"));
    // Unlike a load, a finished download switches to the dictation page and starts testing.
    preparation().done(nullptr);
    EXPECT_EQ(m.section(), Section::dictation);
    EXPECT_TRUE(m.isTesting());
    m.startDownload();
    EXPECT_EQ(h.speech->preparations.size(), 1u) << "nothing while ready";
}

TEST_F(ModelOperations, CancelDuringBytesFreezesBarsAndEndsWithNotice)
{
    m.startDownload();
    // 1000 of 10000 bytes in the download stage, so cancelling is still allowed.
    report(1000, 10000, stageDownload);
    EXPECT_EQ(m.downloadedBytes(), 1000);
    EXPECT_TRUE(m.canCancelDownload());
    m.cancelDownload();
    EXPECT_FALSE(m.canCancelDownload());
    EXPECT_EQ(m.downloadStage(), QStringLiteral("Отменяем…"));
    EXPECT_TRUE(m.preparing());
    EXPECT_TRUE(preparation().stop.stop_requested());
    // A second cancel must not re-request the stop or change the stage text.
    m.cancelDownload(); // the second cancel does nothing
    report(5000, 10000, stageDownload);
    EXPECT_EQ(m.downloadedBytes(), 1000) << "late reports are dropped";
    EXPECT_EQ(m.downloadStage(), QStringLiteral("Отменяем…"));
    // The Cancelled exception is how the service ends a cancelled preparation. It gives the notice
    // and not an error.
    preparation().done(std::make_exception_ptr(Cancelled()));
    EXPECT_EQ(m.notice(), cancelledNotice);
    EXPECT_FALSE(m.downloading());
    EXPECT_FALSE(m.preparing());
    EXPECT_FALSE(m.downloadError());
    EXPECT_FALSE(m.installed());
}

// A cancel already asked for wins over a success that arrives afterwards.
TEST_F(ModelOperations, SuccessRacingACancelStaysNotInstalled)
{
    m.startDownload();
    m.cancelDownload();
    preparation().done(nullptr);
    EXPECT_FALSE(m.installed());
    EXPECT_EQ(m.notice(), cancelledNotice);
}

TEST_F(ModelOperations, FailureAfterCancelAndPlainFailure)
{
    m.startDownload();
    m.cancelDownload();
    // A failure after a cancel gives the short notice and no download error. Without the cancel,
    // the failure's text becomes localError.
    preparation().done(std::make_exception_ptr(LocalFailure(QStringLiteral("Сервер модели недоступен"))));
    EXPECT_EQ(m.notice(), QStringLiteral("Загрузка отменена"));
    EXPECT_FALSE(m.downloadError());

    m.startDownload();
    preparation().done(std::make_exception_ptr(LocalFailure(QStringLiteral("Недостаточно места"))));
    EXPECT_TRUE(m.downloadError());
    EXPECT_EQ(m.localError(), QStringLiteral("Недостаточно места"));
}

// Trace: the stage change at 100000 bytes sets the sample point. 100 ms later, 200000 bytes is too
// soon to sample. At 500 ms, 400000 gives (400000 − 100000) / 0.5 = 600000 B/s. 400 ms after that,
// 300000 counts as speed 0, and smoothing keeps 0.65 of the old value. Progress is then 300000 /
// 1000000 = 0.3.
TEST_F(ModelOperations, SpeedSampling)
{
    m.startDownload();
    report(0, 1000000, stageVerify);
    EXPECT_TRUE(m.preparing());
    report(100000, 1000000, stageDownload); // stage change: sample taken, speed reset
    EXPECT_FALSE(m.preparing());
    EXPECT_EQ(m.bytesPerSecond(), 0);
    h.clock->advance(100ms);
    report(200000, 1000000, stageDownload); // 0.1 s later: bytes move, speed does not
    EXPECT_EQ(m.downloadedBytes(), 200000);
    EXPECT_EQ(m.bytesPerSecond(), 0);
    h.clock->advance(400ms);
    report(400000, 1000000, stageDownload); // first sample: the plain instantaneous speed
    const double first = m.bytesPerSecond();
    EXPECT_DOUBLE_EQ(first, 300000.0 / 0.5);
    h.clock->advance(400ms);
    report(300000, 1000000, stageDownload); // fewer bytes: enters as 0
    EXPECT_NEAR(m.bytesPerSecond(), 0.65 * first, 1e-6);
    EXPECT_DOUBLE_EQ(m.progress(), 0.3);
}

// A fast line reports its bytes every few kilobytes; the windows must keep up with the newest
// count instead of working through every report after the download has ended.
TEST_F(ModelOperations, AFloodOfByteReportsShowsTheNewestWithoutABacklog)
{
    // 20000 reports of 16384 bytes each come from another thread, for 327680000 bytes in all.
    m.startDownload();
    int applied = 0;
    QObject::connect(&m, &AppModel::downloadedBytesChanged, [&] { ++applied; });
    // The callback is copied out of the fake, so the thread never reads the preparations list.
    const SpeechService::Progress progress = preparation().progress;
    constexpr qint64 total = 20000 * 16384;
    std::thread service([&] {
        for (qint64 bytes = 16384; bytes <= total; bytes += 16384)
            progress(DownloadStatus{bytes, total, stageDownload, true});
    });
    service.join();
    deliverPosted();
    EXPECT_EQ(m.downloadedBytes(), total);
    EXPECT_DOUBLE_EQ(m.progress(), 1.0);
    // At most three changes reach the model, so the flood is merged into its newest count instead
    // of being queued.
    EXPECT_LE(applied, 3) << "every report of the flood was applied one by one";

    // Within a stage a report right after another shows a moment later, never lost.
    report(1000, total, stageVerify);
    EXPECT_EQ(m.downloadStage(), stageVerify) << "a new stage shows at once";
    report(2000, total, stageVerify);
    // Same stage, and no clock time has passed, so 2000 waits.
    EXPECT_EQ(m.downloadedBytes(), 1000) << "held back for the interval";
    // Moving the fake clock 100 ms releases the held report without a new one.
    h.clock->advance(100ms);
    EXPECT_EQ(m.downloadedBytes(), 2000);
    // A new stage is not held back behind the interval of the last report.
    report(2500, total, stageVerify);
    report(3000, total, stageVerify);
    // The switch to the download stage brings its own bytes with it, even though 2500 and 3000
    // were still waiting.
    report(4000, total, stageDownload);
    EXPECT_EQ(m.downloadStage(), stageDownload);
    EXPECT_EQ(m.downloadedBytes(), 4000);
}

TEST_F(ModelOperations, ZeroTotalGivesBytesAsProgress)
{
    m.startDownload();
    // With a zero total there is no ratio, so the progress is the raw byte count, 3.
    report(3, 0, stageDownload);
    EXPECT_DOUBLE_EQ(m.progress(), 3.0);
}

TEST_F(ModelOperations, Summary)
{
    // With no speed set, the summary is only the two sizes.
    m.setDownloadedBytes(2);
    m.setTotalBytes(22);
    EXPECT_EQ(m.downloadSummary().toStdString(), "2 байта / 22 байта");
    m.setDownloadedBytes(21);
    m.setTotalBytes(1500000);
    // 1499979 bytes are left at 1000000 B/s, about 1.5 s, shown as 1 second.
    m.setBytesPerSecond(1000000);
    EXPECT_EQ(m.downloadSummary().toStdString(), "21 байт / 1,5 МБ · 1.0 МБ/с · ≈ 0 мин 1 с");
    m.setBytesPerSecond(0);

    m.setDownloadedBytes(30000000);
    m.setTotalBytes(150000000);
    EXPECT_EQ(m.downloadSummary(), QStringLiteral("30 МБ / 150 МБ"));
    m.setBytesPerSecond(2000000);
    // 120000000 bytes left at 2000000 B/s is exactly 60 s.
    EXPECT_EQ(m.downloadSummary(), QStringLiteral("30 МБ / 150 МБ · 2.0 МБ/с · ≈ 1 мин 0 с"));
    // While preparing, the speed and estimate are hidden even though a speed is set.
    m.setPreparing(true);
    EXPECT_EQ(m.downloadSummary(), QStringLiteral("30 МБ / 150 МБ"));
    m.setPreparing(false);
    // A near-zero speed makes a huge time estimate. The summary must still be produced.
    m.setBytesPerSecond(1e-300);
    EXPECT_FALSE(m.downloadSummary().isEmpty()) << "an absurd estimate must not fail";
}

TEST_F(ModelOperations, ByteCounts)
{
    // The Russian word form follows the last two digits: 1 and 21 take "байт", 2–4, 22 and 123
    // take "байта", 11–14, 112 and 113 take the plain form. Negative counts use the form of their
    // absolute value. Above 999 the units are decimal, with a comma as the separator: 1000 is 1
    // КБ, and 999999999 rounds to 1 ГБ.
    struct Case {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0 байт"}, {1, "1 байт"}, {2, "2 байта"}, {4, "4 байта"}, {5, "5 байт"}, {11, "11 байт"},
        {12, "12 байт"}, {14, "14 байт"}, {21, "21 байт"}, {22, "22 байта"}, {101, "101 байт"}, {112, "112 байт"},
        {113, "113 байт"}, {123, "123 байта"}, {999, "999 байт"}, {-2, "-2 байта"}, {1000, "1 КБ"}, {1500000, "1,5 МБ"}, {120000000, "120 МБ"},
        {999999999, "1 ГБ"}, {1620000000, "1,62 ГБ"}};
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountFormatter::format(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST_F(ModelOperations, RemovalClearsResultAndKeepsItsStageText)
{
    h.makeReady();
    m.startDictation();
    m.stopDictation();
    // A finished transcription puts the text in lastResult, so the removal can be seen to clear
    // it.
    h.speech->transcriptions.back().done(SpeechResult{QStringLiteral("текст"), 0, 1}, nullptr);
    ASSERT_EQ(m.lastResult(), QStringLiteral("текст"));
    m.removeModel();
    // Until its callback runs, removal counts as a download in its preparing phase.
    EXPECT_TRUE(m.downloading());
    EXPECT_TRUE(m.preparing());
    ASSERT_EQ(h.speech->removals.size(), 1u);
    // Each removal is stored as a pair whose second member completes it.
    h.speech->removals[0].second(nullptr);
    EXPECT_FALSE(m.installed());
    EXPECT_TRUE(m.lastResult().isEmpty());
    EXPECT_EQ(m.notice(), QStringLiteral("Модель удалена с компьютера"));
    // After the removal ends, the stage text still reads as the removal.
    EXPECT_EQ(m.downloadStage(), QStringLiteral("Удаляем выбранную модель…"));
    EXPECT_FALSE(m.downloading());

    h.makeReady();
    m.removeModel();
    // A failed removal keeps the model installed and shows the failure's text as localError.
    h.speech->removals.back().second(std::make_exception_ptr(LocalFailure(QStringLiteral("Дождитесь завершения текущей операции."))));
    EXPECT_TRUE(m.installed());
    EXPECT_EQ(m.localError(), QStringLiteral("Дождитесь завершения текущей операции."));
}
