#include "Stores/LaunchState.h"

LaunchState* LaunchState::instance()
{
    // Lives for the whole process; never destroyed, so readers during shut-down stay safe.
    static LaunchState* const state = new LaunchState;
    return state;
}

void LaunchState::setBackgroundLogin(bool value)
{
    if (m_backgroundLogin == value)
        return;
    m_backgroundLogin = value;
    emit backgroundLoginChanged(value);
}
