// The update check against a release document served on the loopback interface.
#include "Stores/AppUpdates.h"
#include "helpers/HttpTestServer.h"
#include "helpers/WaitFor.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The good document says build 6, so it is newer than this. A document with 5 or 4 counts as up to
// date.
constexpr qint64 runningBuild = 5;
const QString failedMessage = QStringLiteral(
    "Не удалось проверить обновления. Проверьте подключение к интернету и попробуйте ещё раз.");

// The expected result of one check.
enum class Outcome { newer,
    upToDate,
    failed };

// A case with default fields expects a refusal of a 200 reply.
struct Case {
    const char* name;
    // The document; "$BASE" stands for the server's base address, "$FILE" for the path
    // of version 1.2.3's archive on this machine "$LOWERFILE" for that path in
    // lower case and "$SUFFIX" for the archive suffix after the version.
    std::string document;
    int status = 200;
    std::string location;
    // Passed unchanged to the server route. The timeout case sets 0.
    int64_t holdAfter = -1;
    Outcome outcome = Outcome::failed;
    // 0 stands for an unknown running build, which must fail even with a good document.
    qint64 currentBuild = runningBuild;
    // When set, the document is padded with spaces to exactly this many bytes.
    qsizetype size = 0;
};

// With an empty base, downloadAddress gives just the archive's path. The suffix is what follows
// the version prefix of that path.
QByteArray expand(std::string text, const QString& base)
{
    const QString file = PublicRelease::downloadAddress(QString(), QStringLiteral("1.2.3"));
    for (auto [key, value] : {std::pair{std::string("$LOWERFILE"), file.toLower().toStdString()},
             std::pair{std::string("$FILE"), file.toStdString()},
             std::pair{std::string("$SUFFIX"), file.mid(int(strlen("/downloads/Diktaro-1.2.3"))).toStdString()},
             std::pair{std::string("$BASE"), base.toStdString()}}) {
        // The search restarts from the start after each replacement. This ends because no
        // replacement value contains its own key.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return QByteArray::fromStdString(text);
}

// The pieces are inserted raw, so callers pass quoted strings or bare numbers to test wrong JSON
// types.
std::string document(const std::string& version, const std::string& build, const std::string& url)
{
    return "{\"version\": " + version + ", \"build\": " + build + ", \"downloadURL\": " + url + "}";
}

const std::string good = document("\"1.2.3\"", "6", "\"$BASE$FILE\"");

// The outcome keeps its default of failed, so every refused case expects the failure message.
Case refused(const char* name, std::string document, int status = 200, std::string location = {}, int64_t holdAfter = -1)
{
    Case c;
    c.name = name;
    c.document = std::move(document);
    c.status = status;
    c.location = std::move(location);
    c.holdAfter = holdAfter;
    return c;
}

Case accepted(const char* name, std::string document, Outcome outcome, qsizetype size = 0)
{
    // The status stays 200 with no redirect. Only the expected outcome and the padding differ.
    Case c = refused(name, std::move(document));
    c.outcome = outcome;
    c.size = size;
    return c;
}

std::vector<Case> cases()
{
    Case unknownBuild = refused("running build unknown", good);
    unknownBuild.currentBuild = 0;
    // One byte over the accepted 16384-byte case, so it finds where the size limit lies.
    Case tooLarge = refused("16385 bytes", good);
    tooLarge.size = 16385;
    return {
        accepted("newer build", good, Outcome::newer),
        accepted("same build", document("\"1.2.3\"", "5", "\"$BASE$FILE\""), Outcome::upToDate),
        accepted("older build", document("\"1.2.3\"", "4", "\"$BASE$FILE\""), Outcome::upToDate),
        accepted("extra keys ignored", "{\"notes\": [1], " + good.substr(1), Outcome::newer),
        accepted("exactly 16384 bytes", good, Outcome::newer, 16384),
        tooLarge,
        refused("status 500", good, 500),
        refused("status 404", good, 404),
        refused("status 304", good, 304),
        refused("status 201", good, 201),
        refused("redirect", good, 302, "/elsewhere/latest.json"),
        refused("two version groups", document("\"1.2\"", "6", "\"$BASE/downloads/Diktaro-1.2$SUFFIX\"")),
        refused("version suffix", document("\"1.2.3-beta\"", "6", "\"$BASE/downloads/Diktaro-1.2.3-beta$SUFFIX\"")),
        refused("version prefix", document("\"v1.2.3\"", "6", "\"$BASE/downloads/Diktaro-v1.2.3$SUFFIX\"")),
        refused("four version groups", document("\"1.2.3.4\"", "6", "\"$BASE/downloads/Diktaro-1.2.3.4$SUFFIX\"")),
        refused("version a number", document("1.2", "6", "\"$BASE$FILE\"")),
        refused("build 0", document("\"1.2.3\"", "0", "\"$BASE$FILE\"")),
        refused("build negative", document("\"1.2.3\"", "-6", "\"$BASE$FILE\"")),
        refused("build fractional", document("\"1.2.3\"", "6.5", "\"$BASE$FILE\"")),
        refused("build a string", document("\"1.2.3\"", "\"6\"", "\"$BASE$FILE\"")),
        refused("other host", document("\"1.2.3\"", "6", "\"http://localhost.invalid$FILE\"")),
        refused("other scheme", document("\"1.2.3\"", "6", "\"ftp$BASE$FILE\"")),
        refused("other version's file", document("\"1.2.4\"", "6", "\"$BASE$FILE\"")),
        refused("trailing slash", document("\"1.2.3\"", "6", "\"$BASE$FILE/\"")),
        refused("query string", document("\"1.2.3\"", "6", "\"$BASE$FILE?x=1\"")),
        refused("letter case", document("\"1.2.3\"", "6", "\"$BASE$LOWERFILE\"")),
        refused("missing key", "{\"version\": \"1.2.3\", \"build\": 6}"),
        refused("broken JSON", good.substr(0, good.size() - 1)),
        refused("an array", "[" + good + "]"),
        refused("timeout", good, 200, {}, 0),
        unknownBuild,
    };
}

// A snapshot of the check's state once finished has fired.
struct Checked {
    bool failed;
    std::optional<PublicRelease> available;
    QString message;
};

Checked runCheck(AppUpdates& updates)
{
    QSignalSpy finished(&updates, &AppUpdates::finished);
    // The check has started before it returns: checking and the waiting message must already hold,
    // and the result comes later through the finished signal.
    updates.check(false);
    EXPECT_TRUE(updates.checking());
    EXPECT_EQ(updates.message(), QStringLiteral("Проверяем обновления…"));
    EXPECT_TRUE(finished.wait(15000));
    EXPECT_FALSE(updates.checking());
    return {updates.failed(), updates.available(), updates.message()};
}

// The server publishes the release document of a newer build at the usual address.
void publishGood(HttpTestServer& server)
{
    HttpTestServer::Route route;
    route.body = expand(good, server.url(QString()));
    server.setRoute("/downloads/latest.json", route);
}

} // namespace

TEST(AppUpdates, EveryDocumentGivesItsResult)
{
    HttpTestServer server;
    const QString base = server.url(QString());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        HttpTestServer::Route route;
        route.status = c.status;
        route.body = expand(c.document, base);
        // The spaces go before the last byte, the closing brace, so the JSON stays valid and the
        // body is exactly c.size bytes.
        if (c.size > 0)
            route.body.insert(route.body.size() - 1, QByteArray(c.size - route.body.size(), ' '));
        ASSERT_TRUE(c.size == 0 || route.body.size() == c.size);
        // A redirect target is made absolute from the relative path in the case.
        route.location = c.location.empty() ? std::string() : (base + QString::fromStdString(c.location)).toStdString();
        route.holdAfter = c.holdAfter;
        server.setRoute("/downloads/latest.json", route);
        // The redirect target serves a good document, so the redirect case fails because of the
        // redirect itself, not a missing page.
        HttpTestServer::Route elsewhere;
        elsewhere.body = expand(good, base);
        server.setRoute("/elsewhere/latest.json", elsewhere);

        // A one-second timeout lets the timeout case end well within runCheck's 15-second wait.
        AppUpdates updates(base, c.currentBuild, std::chrono::seconds(1));
        const Checked result = runCheck(updates);
        switch (c.outcome) {
        case Outcome::newer:
            EXPECT_FALSE(result.failed);
            ASSERT_TRUE(result.available.has_value());
            EXPECT_EQ(result.available->version, QStringLiteral("1.2.3"));
            EXPECT_EQ(result.available->build, 6);
            EXPECT_EQ(result.message, QStringLiteral("Доступна версия 1.2.3."));
            break;
        case Outcome::upToDate:
            EXPECT_FALSE(result.failed);
            EXPECT_FALSE(result.available.has_value());
            EXPECT_EQ(result.message, QStringLiteral("У вас последняя версия — ") + AppUpdates::installedVersion() + QStringLiteral("."));
            break;
        case Outcome::failed:
            EXPECT_TRUE(result.failed);
            EXPECT_FALSE(result.available.has_value());
            EXPECT_EQ(result.message, failedMessage);
            break;
        }
    }
}

TEST(AppUpdates, RequestIsOnePlainGetOfTheDocument)
{
    HttpTestServer server;
    publishGood(server);
    AppUpdates updates(server.url(QString()), runningBuild);
    runCheck(updates);
    // One GET of the document and nothing else, with no retry and no second request.
    ASSERT_EQ(server.requestCount("/downloads/latest.json"), 1);
    EXPECT_EQ(server.requests().front().method, "GET");
}

TEST(AppUpdates, CheckLastsUntilItsAlertClosesAndASecondCheckWaits)
{
    HttpTestServer server;
    publishGood(server);
    AppUpdates updates(server.url(QString()), runningBuild);
    int shown = 0;
    QUrl opened;
    updates.setUrlOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    std::function<void()> closeAlert;
    // The presenter keeps the close callback, so the test decides when the alert closes.
    updates.setPresenter([&](AppUpdates& shownUpdates, std::function<void()> closed) {
        ++shown;
        EXPECT_TRUE(shownUpdates.checking());
        closeAlert = std::move(closed);
    });
    QSignalSpy finished(&updates, &AppUpdates::finished);
    updates.check(true);
    // The second check starts while the first is running and must be ignored: one alert and one
    // request.
    updates.check(true);
    ASSERT_TRUE(waitFor([&] { return bool(closeAlert); }, 15000)) << "no alert was shown";
    // The alert stays open while the event loop runs on: the check is not over until it closes.
    EXPECT_TRUE(updates.checking());
    EXPECT_EQ(finished.count(), 0);
    updates.check(true); // refused: a check is still running
    // Download opens the archive address joined to the server's base through the opener set above.
    updates.download(); // the alert's first button
    // Only closing the alert ends the check and fires finished.
    closeAlert();
    EXPECT_FALSE(updates.checking());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(server.requestCount("/downloads/latest.json"), 1);
    EXPECT_EQ(opened.toString(), server.url(PublicRelease::downloadAddress(QString(), QStringLiteral("1.2.3"))));
    EXPECT_FALSE(updates.failed());
    EXPECT_EQ(updates.message(), QStringLiteral("Скачивание открыто в браузере. Распакуйте архив, закройте "
                                                "«Диктаро» и замените им установленную программу."));
    ASSERT_TRUE(updates.available().has_value()); // the card keeps its download button
}

TEST(AppUpdates, DownloadThatOpensNothingPointsToTheSite)
{
    HttpTestServer server;
    publishGood(server);
    AppUpdates updates(server.url(QString()), runningBuild);
    // The opener reports failure for every address.
    updates.setUrlOpener([](const QUrl&) { return false; });
    updates.download(); // nothing available yet: nothing happens
    EXPECT_TRUE(updates.message().isEmpty());
    runCheck(updates);
    updates.download();
    EXPECT_TRUE(updates.failed());
    // The message names the host of the base address, here the loopback server.
    EXPECT_EQ(updates.message(), QStringLiteral("Не удалось открыть скачивание. Загрузите новую версию с 127.0.0.1."));
    EXPECT_TRUE(updates.available().has_value());
}

TEST(AppUpdates, BuildNumberParsing)
{
    const std::vector<std::pair<QString, qint64>> table = {
        {"12", 12}, {"+12", 12}, {"-3", -3}, {"", 0}, {"1.2", 0}, {"abc", 0}, {" 12", 0}, {"+-1", 0}, {"0", 0}};
    for (const auto& [text, value] : table)
        EXPECT_EQ(AppUpdates::parseBuild(text), value) << text.toStdString();
    // The running build must be positive, and the product site an https address with no trailing
    // slash.
    EXPECT_GT(AppUpdates::buildNumber(), 0);
    EXPECT_TRUE(AppUpdates::productSite().startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(AppUpdates::productSite().endsWith(QLatin1Char('/')));
}
