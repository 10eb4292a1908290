#include "Platform/VolumeCapacity.h"

#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(VolumeCapacity, AgreesWithTheSystemsOwnFigure)
{
    QTemporaryDir dir;
    const int64_t ours = VolumeCapacity::available(dir.path());
    const int64_t system = QStorageInfo(dir.path()).bytesAvailable();
    EXPECT_GT(ours, 0);
    // Other processes write meanwhile; the two figures only need to be close.
    EXPECT_LT(std::abs(ours - system), int64_t(256) << 20);
}

TEST(VolumeCapacity, AVolumeThatCannotBeAskedIsAnError)
{
    EXPECT_THROW(VolumeCapacity::available("/nonexistent/dictaro/volume"), std::exception);
}

} // namespace
