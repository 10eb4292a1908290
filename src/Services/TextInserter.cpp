#include "Services/TextInserter.h"

TextInserter::TextInserter() = default;
TextInserter::~TextInserter() = default;

void TextInserter::capture()
{
    clear();
}

bool TextInserter::insert(const QString&)
{
    clear();
    return false;
}

void TextInserter::clear() {}

bool TextInserter::hasTarget() const
{
    return false;
}
