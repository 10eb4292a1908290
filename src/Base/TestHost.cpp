#include "Base/TestHost.h"

#include <cstdlib>

bool isTestHost()
{
    if (std::getenv("XCTestConfigurationFilePath") != nullptr)
        return true;
    // The weak symbol's address is null unless a test executable defines it.
    return &dictaroTestFrameworkLinked != nullptr;
}
