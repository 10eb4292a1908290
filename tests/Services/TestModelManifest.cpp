/*
 * Covers ModelManifest decoding of JSON into id, revision, tokenizerRevision and a list of files,
 * each with path, url, size, hash and sha256 flag. Decoding must refuse missing keys and wrong
 * types, and encoding must give back the same manifest. fileObject and manifestObject build a
 * valid baseline that tests alter one key at a time. Two tests reach further: the bundled resource
 * lists are checked for format and, when a models/ folder exists, against its files through
 * LocalSpeech::valid. The tools/make_manifest script is run with python3 to show its output
 * verifies the folder it came from.
 */
#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"
#include "Services/ModelManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QJsonObject fileObject()
{
    // The size is above 5,000,000,000 and does not fit in 32 bits, so decoding must keep 64-bit
    // sizes.
    return QJsonObject{
        {"path", "Encoder.mlmodelc/weights/weight.bin"},
        {"url", "https://models.example/Encoder.mlmodelc/weights/weight.bin"},
        {"size", 5'000'000'123LL},
        {"hash", QString(64, u'a')},
        {"sha256", true},
    };
}

QJsonObject manifestObject()
{
    return QJsonObject{
        {"id", "gigaam-v3"},
        {"revision", "r1"},
        {"tokenizerRevision", "t1"},
        {"files", QJsonArray{fileObject()}},
    };
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// Runs work and returns describe() of whatever it throws, or <no error> when it returns normally,
// so a test can compare error text.
QString failureText(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        return describe(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

TEST(ModelManifest, DecodesEveryFieldAndIgnoresOtherKeys)
{
    QJsonObject object = manifestObject();
    // Unknown keys at both levels must be ignored.
    object["comment"] = "ignored";
    QJsonObject file = fileObject();
    file["mirror"] = QJsonArray{1, 2};
    // A second entry with size 0 and sha256 off must decode too.
    QJsonObject blob = fileObject();
    blob["path"] = "vocab.txt";
    blob["size"] = 0;
    blob["hash"] = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
    blob["sha256"] = false;
    object["files"] = QJsonArray{file, blob};

    const ModelManifest manifest = ModelManifest::decode(json(object));
    EXPECT_EQ(manifest.id, "gigaam-v3");
    EXPECT_EQ(manifest.revision, "r1");
    EXPECT_EQ(manifest.tokenizerRevision, "t1");
    ASSERT_EQ(manifest.files.size(), 2);
    EXPECT_EQ(manifest.files[0].path, "Encoder.mlmodelc/weights/weight.bin");
    EXPECT_EQ(manifest.files[0].url, "https://models.example/Encoder.mlmodelc/weights/weight.bin");
    EXPECT_EQ(manifest.files[0].size, 5'000'000'123LL);
    EXPECT_EQ(manifest.files[0].hash, QString(64, u'a'));
    EXPECT_TRUE(manifest.files[0].sha256);
    EXPECT_EQ(manifest.files[1].size, 0);
    EXPECT_FALSE(manifest.files[1].sha256);
}

TEST(ModelManifest, EveryKeyIsRequired)
{
    for (const char* key : {"id", "revision", "tokenizerRevision", "files"}) {
        QJsonObject object = manifestObject();
        object.remove(key);
        // Removing any single key, at the top level or in the second entry, must make decode
        // throw.
        EXPECT_THROW(ModelManifest::decode(json(object)), std::exception) << key;
    }
    for (const char* key : {"path", "url", "size", "hash", "sha256"}) {
        QJsonObject file = fileObject();
        file.remove(key);
        QJsonObject object = manifestObject();
        object["files"] = QJsonArray{fileObject(), file};
        EXPECT_THROW(ModelManifest::decode(json(object)), std::exception) << key;
    }
}

TEST(ModelManifest, EveryValueMustHaveItsType)
{
    struct Case {
        const char* key;
        QJsonValue value;
        bool inFile;
    };
    // Sizes must be whole JSON numbers in range, so a string, 1.5, 1e30 and a boolean are refused.
    // sha256 must be a real boolean, and files must be an array of objects.
    const Case cases[] = {
        {"id", 5, false},
        {"revision", QJsonValue::Null, false},
        {"tokenizerRevision", true, false},
        {"files", QJsonObject{}, false},
        {"files", QJsonArray{1}, false},
        {"files", QJsonArray{"a"}, false},
        {"path", 1, true},
        {"url", QJsonArray{}, true},
        {"hash", QJsonValue::Null, true},
        {"size", "12", true},
        {"size", 1.5, true},
        {"size", 1e30, true},
        {"size", true, true},
        {"sha256", "true", true},
        {"sha256", 1, true},
    };
    for (const Case& c : cases) {
        QJsonObject object = manifestObject();
        if (c.inFile) {
            QJsonObject file = fileObject();
            file[c.key] = c.value;
            object["files"] = QJsonArray{file};
        } else {
            object[c.key] = c.value;
        }
        EXPECT_THROW(ModelManifest::decode(json(object)), std::exception)
            << c.key << " = " << QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(ModelManifest, RefusesWhatIsNotAManifestObject)
{
    // An array, truncated JSON, empty input and null are all refused.
    for (const QByteArray& text : {QByteArray("[]"), QByteArray("{\"id\": "), QByteArray(""), QByteArray("null")})
        EXPECT_THROW(ModelManifest::decode(text), std::exception) << text.toStdString();
    // The error says which key is wrong, so an authoring mistake is found quickly.
    QJsonObject object = manifestObject();
    object.remove("tokenizerRevision");
    EXPECT_TRUE(failureText([&] { ModelManifest::decode(json(object)); }).contains("tokenizerRevision"));
}

TEST(ModelManifest, EncodesWhatDecodes)
{
    ModelManifest manifest = ModelManifest::decode(json(manifestObject()));
    // An entry with size 0 and a space in its path must survive a round trip.
    manifest.files.append({"a/b c.bin", "http://127.0.0.1:1/a/b%20c.bin", 0, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", false});
    const QByteArray encoded = manifest.encode();
    EXPECT_EQ(ModelManifest::decode(encoded), manifest);

    const QJsonObject object = QJsonDocument::fromJson(encoded).object();
    // QJsonObject lists keys in sorted order, so these equalities also refuse any extra key in the
    // encoded output.
    EXPECT_EQ(object.keys(), (QStringList{"files", "id", "revision", "tokenizerRevision"}));
    const QJsonObject file = object["files"].toArray()[0].toObject();
    EXPECT_EQ(file.keys(), (QStringList{"hash", "path", "sha256", "size", "url"}));
    // size is written as a JSON number and sha256 as a boolean, the types decode requires.
    EXPECT_TRUE(file["size"].isDouble());
    EXPECT_TRUE(file["sha256"].isBool());
}

// The lists that ship with the application: present ones are well formed and agree with
// the development model files in models/; a missing one is reported with its message.
TEST(ModelManifest, ShippedListsAreWellFormed)
{
    // Hashes are lower-case hex: 64 digits when sha256 is set, 40 otherwise.
    const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
    for (LocalModelChoice model : allLocalModels) {
        const QString name = ModelManifest::resourceName(model);
        // A model without a bundled list must make bundled() throw the rebuild message.
        if (!QFile::exists(QStringLiteral(":/%1.json").arg(name))) {
            EXPECT_EQ(failureText([&] { ModelManifest::bundled(model); }),
                "Не найден список файлов модели. Пересоберите приложение.");
            continue;
        }
        const ModelManifest manifest = ModelManifest::bundled(model);
        EXPECT_FALSE(manifest.files.isEmpty()) << name.toStdString();
        // The development copy under models/, named after the service's folder for the model, is
        // compared only when it exists.
        const QString models = QStringLiteral(DICTARO_SOURCE_DIR "/models/") + QFileInfo(LocalSpeech::folder(model)).fileName();
        for (const ModelManifest::File& file : manifest.files) {
            SCOPED_TRACE(file.path.toStdString());
            EXPECT_TRUE((file.sha256 ? sha256 : sha1).match(file.hash).hasMatch());
            const QUrl url(file.url, QUrl::StrictMode);
            EXPECT_TRUE(url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty());
            const QStringList parts = file.path.split(u'/', Qt::SkipEmptyParts);
            // No empty path and no '.' or '..' segment, the same forms the installer refuses.
            EXPECT_FALSE(parts.isEmpty() || parts.contains("..") || parts.contains("."));
            EXPECT_GE(file.size, 0);
            if (QFileInfo::exists(models)) {
                EXPECT_TRUE(LocalSpeech::valid(QDir(models).filePath(file.path), file));
            }
        }
    }
}

TEST(ModelManifest, ToolWritesAListThatVerifiesTheFolder)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath("GigaAMV3");
    QDir().mkpath(folder + "/gigaam_v3_e2e.mlpackage/Data");
    const QList<std::pair<QString, QByteArray>> files = {
        {"gigaam-vocab.txt", "а\nб\n"},
        {"gigaam_v3_e2e.mlpackage/Data/model weights.bin", QByteArray(3'000'000, 'w')},
        {"empty.f32", {}},
        {"installed.json", "{}"},
        {"GigaAM.frozen.pt", "made at load time"},
    };
    for (const auto& [path, bytes] : files) {
        QFile file(QDir(folder).filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QProcess tool;
    tool.start("python3", {QStringLiteral(DICTARO_SOURCE_DIR "/tools/make_manifest"), folder, "http://127.0.0.1:47615/GigaAMV3/", "--id", "gigaam-v3-e2e", "--revision", "dev-1", "--tokenizer-revision", "dev-2"});
    // The script gets up to 30 seconds, and a non-zero exit prints its stderr.
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const ModelManifest manifest = ModelManifest::decode(tool.readAllStandardOutput());
    EXPECT_EQ(manifest.id, "gigaam-v3-e2e");
    EXPECT_EQ(manifest.revision, "dev-1");
    EXPECT_EQ(manifest.tokenizerRevision, "dev-2");
    QStringList paths;
    for (const ModelManifest::File& file : manifest.files) {
        paths << file.path;
        EXPECT_TRUE(file.sha256);
        EXPECT_TRUE(LocalSpeech::valid(QDir(folder).filePath(file.path), file)) << file.path.toStdString();
        const QByteArray bytes = [&] {
            QFile f(QDir(folder).filePath(file.path));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Each hash must equal the lower-case hex SHA-256 of the file on disk.
        EXPECT_EQ(file.hash, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    // Entries come ordered by path, including the empty file, and without the marker or the
    // load-time file.
    EXPECT_EQ(paths, (QStringList{"empty.f32", "gigaam-vocab.txt", "gigaam_v3_e2e.mlpackage/Data/model weights.bin"}));
    // The URL is the base joined with the path, with the space percent-encoded; nothing in this
    // test requests it.
    EXPECT_EQ(manifest.files[2].url, "http://127.0.0.1:47615/GigaAMV3/gigaam_v3_e2e.mlpackage/Data/model%20weights.bin");
}

} // namespace
