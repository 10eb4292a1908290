/*
 * Checks how model preparation fails and what it leaves behind. The cases are short files met
 * without downloading, manifest paths that escape the folder through '..' or symbolic links, too
 * little free space, non-200 replies, digest mismatches, oversized or cut transfers, and URLs that
 * are not http or https. Each test serves entries, may place copies on disk first, runs
 * prepareAndWait, and compares the message text, reports, request counts and folder contents. The
 * expected messages are the fixed texts below, so a wording change in the service must be mirrored
 * here.
 */
#include "helpers/ModelInstallationFixture.h"

#include <QTemporaryDir>

namespace {

const QString missing = QStringLiteral("Файлы модели отсутствуют или повреждены. Нажмите «Повторить» для восстановления.");
const QString badPath = QStringLiteral("Некорректный путь в списке модели.");
const QString noSpace = QStringLiteral("Недостаточно места. Освободите не менее 2,5 ГБ и повторите.");
const QString serverDown = QStringLiteral("Сервер модели недоступен. Повторите загрузку.");

// Builds the integrity message for the manifest path whose check failed.
QString integrity(const QString& path)
{
    return QStringLiteral("Проверка целостности не пройдена: %1. Повторите загрузку.").arg(path);
}

using ModelInstallationFailures = ModelInstallationTest;

TEST_F(ModelInstallationFailures, OneByteShortWithoutDownloadIsReportedAfterTheFilesBeforeIt)
{
    const QByteArray a = bytes(100, 1), b = bytes(200, 2), c = bytes(300, 3);
    serve("a.bin", a);
    serve("sub/b.bin", b);
    serve("c.bin", c);
    place("a.bin", a);
    // The middle file is one byte short of its manifest size.
    place("sub/b.bin", b.left(b.size() - 1));
    place("c.bin", c);

    const Preparation failed = prepareAndWait(speech, model, false);
    EXPECT_EQ(failed.message(), missing);
    // Only a's checking record (100 of 600) appears: verification stops at the bad file, so c is
    // never checked, and without downloading nothing is requested or rewritten.
    EXPECT_EQ(failed.reports, (std::vector<DownloadStatus>{{100, 600, checking}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read(at("sub/b.bin")), b.left(b.size() - 1));
    EXPECT_FALSE(marked());
    EXPECT_FALSE(speech.busy());
    EXPECT_EQ(speech.loads, 0);
}

TEST_F(ModelInstallationFailures, PathsThatLeaveTheFolderAreRefused)
{
    QTemporaryDir outside;
    QDir().mkpath(dir());
    // elsewhere links to a directory outside the folder and pointer.bin to a file outside it, so
    // entries through them can be shown to be refused.
    QFile::link(outside.path(), at("elsewhere"));
    {
        QFile target(outside.filePath("target.bin"));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("outside");
    }
    QFile::link(outside.filePath("target.bin"), at("pointer.bin"));
    // A name in the folder's parent directory, which a '../' entry would reach.
    const QString parentFile = QFileInfo(dir()).fileName() + "-escape.bin";

    // Refused: any '..' segment, even one that stays inside (sub/../inside.bin); paths that reduce
    // to the folder itself or to nothing; and paths through links leading outside.
    for (const QString& path : {QString("../") + parentFile, QString("sub/../../") + parentFile, QString("sub/../inside.bin"),
             QString(".."), QString("."), QString("./"), QString("/./"), QString(""),
             QString("elsewhere/file.bin"), QString("pointer.bin")}) {
        SCOPED_TRACE(path.toStdString());
        speech.list.files.clear();
        // A valid first entry ahead of each bad one shows that earlier entries are still fetched
        // while the bad entry is rejected before its request, so route 1 gets none.
        serve("first.bin", bytes(10, 4));
        serve(path, bytes(10, 5));
        const Preparation failed = prepareAndWait(speech, model, true);
        EXPECT_EQ(failed.message(), badPath);
        EXPECT_EQ(server.requestCount(route(1)), 0);
        EXPECT_FALSE(marked());
        EXPECT_FALSE(speech.busy());
    }
    // The file before the bad entry was fetched and kept; nothing was written outside.
    EXPECT_EQ(read(at("first.bin")), bytes(10, 4));
    // Nothing appeared beside the folder, and the outside directory still holds only its original
    // file and content.
    EXPECT_FALSE(QFileInfo::exists(QDir(QFileInfo(dir()).path()).filePath(parentFile)));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
        QStringList{"target.bin"});
    EXPECT_EQ(read(outside.filePath("target.bin")), "outside");
}

TEST_F(ModelInstallationFailures, PathsThatStayInsideAreInstalledWhereTheyPoint)
{
    QDir().mkpath(at("real"));
    QFile::link(at("real"), at("alias"));
    // Accepted: '.' segments, a leading slash and doubled slashes are collapsed, and a link
    // resolving inside the folder is followed, so z.bin lands in real/.
    serve("a/./b.bin", bytes(10, 6));
    serve("/leading.bin", bytes(11, 7));
    serve("x//y.bin", bytes(12, 8));
    serve("alias/z.bin", bytes(13, 9));
    const Preparation done = prepareAndWait(speech, model, true);
    ASSERT_FALSE(done.error) << done.message().toStdString();
    EXPECT_EQ(read(at("a/b.bin")), bytes(10, 6));
    EXPECT_EQ(read(at("leading.bin")), bytes(11, 7));
    EXPECT_EQ(read(at("x/y.bin")), bytes(12, 8));
    EXPECT_EQ(read(at("real/z.bin")), bytes(13, 9));
}

TEST_F(ModelInstallationFailures, FreeSpaceCountsEverythingNotYetVerifiedPlusTheMargin)
{
    // At the missing entry, total - done is 1,000: itself and the valid entry after it.
    const QByteArray a = bytes(300, 10), b = bytes(600, 11), c = bytes(400, 12);
    serve("a.bin", a);
    serve("b.bin", b);
    serve("c.bin", c);
    struct Case {
        std::optional<int64_t> capacity;
        bool proceeds;
    };
    // At the gap, 1000 bytes are still needed. The last two numeric cases show the check passes
    // only when capacity exceeds 1000 plus a 1,500,000,000 margin, so exactly 1,500,001,000 is
    // refused. Unknown and zero capacity are refused as well.
    for (const Case test : {Case{1'500'001'000, false}, Case{std::nullopt, false}, Case{0, false},
             Case{1'500'001'001, true}}) {
        SCOPED_TRACE(test.capacity ? std::to_string(*test.capacity) : "none");
        // Each case starts from an empty folder with a and c in place and b missing.
        clean();
        place("a.bin", a);
        place("c.bin", c);
        speech.capacity = test.capacity;
        const Preparation result = prepareAndWait(speech, model, true);
        if (test.proceeds) {
            EXPECT_FALSE(result.error) << result.message().toStdString();
            EXPECT_EQ(read(at("b.bin")), b);
        } else {
            EXPECT_EQ(result.message(), noSpace);
            // The only report is a's checking record; b is never created or requested.
            EXPECT_EQ(result.reports, (std::vector<DownloadStatus>{{300, 1300, checking}}));
            EXPECT_FALSE(QFileInfo::exists(at("b.bin")));
            EXPECT_EQ(server.requestCount(route(1)), 0);
        }
    }
}

TEST_F(ModelInstallationFailures, OnlyStatus200IsAccepted)
{
    const QByteArray a = bytes(5000, 13);
    serve("a.bin", a);
    // 404, 206, 500 and a 302 without a Location all give the server message, and even a correct
    // body under such a status is not kept.
    for (int status : {404, 206, 500, 302}) {
        SCOPED_TRACE(status);
        HttpTestServer::Route answer;
        answer.status = status;
        answer.body = a;
        server.setRoute(route(0), answer);
        const Preparation failed = prepareAndWait(speech, model, true);
        EXPECT_EQ(failed.message(), serverDown);
        EXPECT_TRUE(contents().isEmpty());
        EXPECT_TRUE(leftovers().isEmpty());
        EXPECT_FALSE(speech.busy());
    }
    // A redirect is followed to the file itself.
    HttpTestServer::Route moved;
    moved.status = 302;
    // With a Location, the redirect is followed and the file arrives from /moved.
    moved.location = "/moved";
    server.setRoute(route(0), moved);
    HttpTestServer::Route file;
    file.body = a;
    server.setRoute("/moved", file);
    const Preparation done = prepareAndWait(speech, model, true);
    EXPECT_FALSE(done.error) << done.message().toStdString();
    EXPECT_EQ(read(at("a.bin")), a);
}

TEST_F(ModelInstallationFailures, WrongDigestKeepsTheOlderFile)
{
    const QByteArray right = bytes(70'000, 14);
    serve("gigaam_v3_e2e.mlpackage/Manifest.json", right);
    place("gigaam_v3_e2e.mlpackage/Manifest.json", "older damaged copy");
    HttpTestServer::Route wrong;
    wrong.body = bytes(70'000, 15);
    // The served body does not match the manifest digest.
    server.setRoute(route(0), wrong);

    const Preparation failed = prepareAndWait(speech, model, true);
    EXPECT_EQ(failed.message(), integrity("gigaam_v3_e2e.mlpackage/Manifest.json"));
    // The download is checked before it replaces anything, so the older copy survives and no
    // temporary remains.
    EXPECT_EQ(read(at("gigaam_v3_e2e.mlpackage/Manifest.json")), "older damaged copy");
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(marked());
}

TEST_F(ModelInstallationFailures, ProgressNeverPassesTheFileSizeEvenWhenTheServerSendsMore)
{
    const QByteArray a = bytes(1000, 16), b = bytes(400'000, 17);
    serve("a.bin", a);
    serve("b.bin", b);
    place("a.bin", a);
    HttpTestServer::Route longer;
    // After the right content, the route sends 2,000,000 extra bytes in 65536-byte pieces.
    longer.body = b + bytes(2'000'000, 18);
    longer.pieceBytes = 65536;
    server.setRoute(route(1), longer);

    const Preparation failed = prepareAndWait(speech, model, true);
    EXPECT_EQ(failed.message(), integrity("b.bin"));
    ASSERT_FALSE(failed.reports.empty());
    int64_t most = 0;
    for (const DownloadStatus& report : failed.reports)
        most = std::max(most, report.bytes);
    // The highest report is 401000, a's 1000 plus b's 400000: progress is capped at the manifest
    // size though more arrives, and the oversized file fails its check and is not kept.
    EXPECT_EQ(most, a.size() + b.size());
    EXPECT_EQ(contents(), QStringList{"a.bin"});
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelInstallationFailures, UpperCaseDigestIsFetchedOnEveryAttemptAndRefused)
{
    const QByteArray a = bytes(2000, 19);
    ModelManifest::File& entry = serve("a.bin", a);
    // An upper-case digest never equals the computed one. The correct file on disk therefore
    // fails, is fetched again on each attempt, and the download fails too.
    entry.hash = entry.hash.toUpper();
    place("a.bin", a);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Preparation failed = prepareAndWait(speech, model, true);
        EXPECT_EQ(failed.message(), integrity("a.bin"));
        EXPECT_EQ(server.requestCount(route(0)), attempt);
    }
    EXPECT_EQ(read(at("a.bin")), a);
    EXPECT_FALSE(marked());
}

TEST_F(ModelInstallationFailures, TransportErrorsPassUpAndLeaveNothing)
{
    serve("a.bin", bytes(10, 20));
    serve("b.bin", bytes(50'000, 21));
    HttpTestServer::Route cut;
    cut.body = bytes(20'000, 21);
    // The reply declares 50,000 bytes but sends 20,000, ending the transfer early.
    cut.contentLength = 50'000;
    server.setRoute(route(1), cut);
    const Preparation failed = prepareAndWait(speech, model, true);
    ASSERT_TRUE(failed.error);
    // A transport error passes up with its own non-empty message rather than the server message,
    // and a.bin, already complete, stays.
    EXPECT_NE(failed.message(), serverDown);
    EXPECT_FALSE(failed.message().isEmpty());
    EXPECT_EQ(contents(), QStringList{"a.bin"});
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(speech.busy());

    // Nobody listens: the connection error passes up as well.
    speech.list.files[1].url = "http://127.0.0.1:1/b.bin";
    const Preparation refused = prepareAndWait(speech, model, true);
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.message(), serverDown);
}

TEST_F(ModelInstallationFailures, AddressesThatAreNotWebUrlsAreRefused)
{
    // A file URL, text that is no URL, a relative path and an ftp URL are each refused with a
    // message naming the entry, before anything is written.
    for (const QString& url : {QString("file:///etc/passwd"), QString("not a url"), QString("/relative/a.bin"),
             QString("ftp://127.0.0.1/a.bin")}) {
        SCOPED_TRACE(url.toStdString());
        speech.list.files.clear();
        serve("a.bin", bytes(10, 22)).url = url;
        const Preparation failed = prepareAndWait(speech, model, true);
        EXPECT_EQ(failed.message(), "Некорректный адрес в списке модели: a.bin.");
        EXPECT_TRUE(contents().isEmpty());
    }
}

} // namespace
