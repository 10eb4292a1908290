#pragma once

#include <QString>
#include <array>
#include <optional>

// The three local models, in the order every list and picker shows them.
enum class LocalModelChoice { whisper,
    parakeet,
    gigaam };

inline constexpr std::array<LocalModelChoice, 3> allLocalModels{
    LocalModelChoice::whisper, LocalModelChoice::parakeet, LocalModelChoice::gigaam};

inline QString rawValue(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("whisper");
    case LocalModelChoice::parakeet: return QStringLiteral("parakeet");
    case LocalModelChoice::gigaam: return QStringLiteral("gigaam");
    }
    return {};
}

// The model's folder, beside the other models' folders in the application's data.
inline QString folderName(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("LocalModel");
    case LocalModelChoice::parakeet: return QStringLiteral("ParakeetV3");
    case LocalModelChoice::gigaam: return QStringLiteral("GigaAMV3");
    }
    return {};
}

inline std::optional<LocalModelChoice> localModelChoice(const QString& raw)
{
    for (auto model : allLocalModels)
        if (rawValue(model) == raw)
            return model;
    return std::nullopt;
}
