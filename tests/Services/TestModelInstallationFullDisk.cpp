#include "helpers/ModelInstallationFixture.h"
#include "helpers/SmallDisk.h"

namespace {

using ModelInstallationFullDisk = ModelInstallationTest;

} // namespace

// The disk fills while the engine loads, just before the marker is written: a marker that
// did not reach the disk whole fails the preparation, and what was there before stays.
TEST_F(ModelInstallationFullDisk, AMarkerThatDoesNotReachTheDiskFailsThePreparation)
{
    struct Row {
        std::int64_t free;
        QByteArray older; // the marker of an earlier installation, if any
        bool fits;
    };
    const Row rows[] = {{0, {}, false}, {0, "{\"id\":\"older\"}", false}, {4096, {}, true},
        {4096, "{\"id\":\"older\"}", true}, {16384, {}, true}};
    const QByteArray model = bytes(3000, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.free << " bytes free, older marker: " << row.older.size() << " bytes");
        SmallDisk disk(QFileInfo(dir()).path(), 5 << 20);
        ASSERT_EQ(disk.failure().toStdString(), "");
        // A service of its own for each row: one that has loaded the engine writes no marker.
        InstallingSpeech speech;
        speech.list.files.append({QStringLiteral("model.bin"), server.url(QStringLiteral("/model")), model.size(), sha256(model), true});
        place(QStringLiteral("model.bin"), model);
        if (!row.older.isEmpty())
            place(QStringLiteral("installed.json"), row.older);
        speech.onLoad = [&](LocalModelChoice, const QString&) { ASSERT_TRUE(disk.leaveFree(row.free)); };

        const Preparation done = prepareAndWait(speech, ModelInstallationTest::model, false);
        const QByteArray marker = read(at(QStringLiteral("installed.json")));
        if (row.fits) {
            EXPECT_EQ(done.message().toStdString(), "");
            EXPECT_EQ(marker.toStdString(), speech.list.encode().toStdString());
        } else {
            EXPECT_TRUE(done.message().startsWith(QStringLiteral("Не удалось записать installed.json: ")))
                << done.message().toStdString();
            EXPECT_EQ(marker.toStdString(), row.older.isEmpty() ? "<missing>" : row.older.toStdString());
        }
        EXPECT_EQ(read(at(QStringLiteral("model.bin"))), model) << "the verified file stays";
        const QStringList left = row.older.isEmpty() && !row.fits ? QStringList{"model.bin"}
                                                                  : QStringList{"installed.json", "model.bin"};
        EXPECT_EQ(contents(), left) << "no temporary file is left behind";
        clean();
    }
}
