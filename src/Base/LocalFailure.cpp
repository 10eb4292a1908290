/*
 * Turns a captured exception back into text or a cancellation verdict by rethrowing it and letting
 * the catch clauses pick its type.
 */
#include "Base/LocalFailure.h"

QString describe(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LocalFailure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}
