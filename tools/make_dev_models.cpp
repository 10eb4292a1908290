// Writes the development model set: small models of each kind in the exact folder formats
// the application installs, with seeded random weights. Running it again writes the same
// bytes. The committed set in models/ is this tool's output:
//
//     build/tools/make_dev_models --parakeet models/ParakeetV3 --whisper models/LocalModel
//
// then tools/make_manifest regenerates the file lists (docs/installation.md).
#include "DevModels.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstring>
#include <exception>
#include <iostream>

namespace {

struct Kind {
    const char* option;
    const char* folder; // the folder name the application installs it under
    void (*write)(const QString& directory);
};

// One row per model kind; a kind's writer lives in its own Dev<Kind>.cpp.
constexpr Kind kinds[] = {
    {"--parakeet", "ParakeetV3", writeParakeet},
    {"--whisper", "LocalModel", writeWhisper},
};

int usage()
{
    std::cerr << "usage: make_dev_models";
    for (const Kind& kind : kinds)
        std::cerr << " [" << kind.option << " <dir>]";
    std::cerr << "\nWrites each chosen development model into <dir> (normally models/<folder>):\n";
    for (const Kind& kind : kinds)
        std::cerr << "  " << kind.option << "  folder " << kind.folder << '\n';
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    std::vector<std::pair<const Kind*, QString>> jobs;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const Kind* chosen = nullptr;
        for (const Kind& kind : kinds)
            if (arguments[i] == QLatin1String(kind.option))
                chosen = &kind;
        if (!chosen || i + 1 == arguments.size() || arguments[i + 1].isEmpty())
            return usage();
        jobs.emplace_back(chosen, arguments[++i]);
    }
    if (jobs.empty())
        return usage();

    try {
        for (const auto& [kind, directory] : jobs)
            kind->write(directory);
    } catch (const std::exception& error) {
        std::cerr << "make_dev_models: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
