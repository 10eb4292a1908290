#pragma once

// The setup guide's steps by the model's flags: the first missing one decides, as the rules
// compute it and as the guide shows it.
struct SetupStepCase {
    bool installed, microphone, accessibility;
    int step;
    const char* title;
    const char* button; // empty once everything is set up: the guide offers no step then
};

inline constexpr SetupStepCase setupStepCases[] = {
    {false, false, false, 1, "Первая настройка · шаг 1 из 3", "Открыть модели"},
    {false, true, true, 1, "Первая настройка · шаг 1 из 3", "Открыть модели"},
    {true, false, true, 2, "Первая настройка · шаг 2 из 3", "Разрешить микрофон"},
    {true, false, false, 2, "Первая настройка · шаг 2 из 3", "Разрешить микрофон"},
    {true, true, false, 3, "Первая настройка · шаг 3 из 3", "Открыть настройки доступа"},
    {true, true, true, 4, "Можно начинать", ""},
};
