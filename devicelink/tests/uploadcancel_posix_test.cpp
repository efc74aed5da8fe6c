// Cancelling on POSIX: the eventfd wake-up leaves no descriptor behind, and a cancel that could
// get no descriptor of its own still ends every wait at once, looking at its flag in slices.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <memory>
#include <string>

#include "devicelink/tests/cancelscenario.h"
#include "tests/support/fdcount.h"

namespace {

using namespace cancelscenario;

// A cancel made while the process may open no descriptor.
std::unique_ptr<UploadCancel> cancelWithoutDescriptor()
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    auto cancel = std::make_unique<UploadCancel>();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return cancel;
}

class CancelledUploadOnPosix : public ::testing::TestWithParam<Wait> {};

TEST_P(CancelledUploadOnPosix, LeavesNoDescriptorOpen)
{
    UploadCancel cancel;
    ASSERT_GE(cancel.wakeDescriptor(), 0);
    const std::size_t descriptorsBefore = testsupport::openFileDescriptorCount();

    const Outcome outcome = cancelWhileWaiting(GetParam(), cancel);

    expectCancelledIn(GetParam(), outcome);
    EXPECT_EQ(testsupport::openFileDescriptorCount(), descriptorsBefore);
}

TEST_P(CancelledUploadOnPosix, WithoutAWakeDescriptorStillEndsAtOnce)
{
    const std::unique_ptr<UploadCancel> cancel = cancelWithoutDescriptor();
    ASSERT_LT(cancel->wakeDescriptor(), 0);

    expectCancelledIn(GetParam(), cancelWhileWaiting(GetParam(), *cancel));
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelledUploadOnPosix, ::testing::ValuesIn(EveryWait),
                         [](const ::testing::TestParamInfo<Wait>& param) { return std::string(nameOf(param.param)); });

}  // namespace
