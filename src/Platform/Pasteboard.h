#pragma once

#include <QString>
#include <memory>

// A pasteboard that receives plain text.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void clearContents() = 0;
    virtual void setString(const QString& text) = 0;
    virtual QString string() const = 0;

    // The desktop's clipboard (the CLIPBOARD selection).
    static std::shared_ptr<Pasteboard> general();
};
