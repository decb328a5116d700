// A test that starts with an empty call log, the I/O library double reset
// and the test-only allocator allocating.
#pragma once

#include "CallLog.h"
#include "FailingAllocator.h"
#include "RecordingIo.h"

#include <gtest/gtest.h>

class RecordingTest : public testing::Test {
protected:
    void SetUp() override
    {
        CallLog::Clear();
        RecordingIo::Reset();
        FailingAllocator::Reset();
    }
    void TearDown() override { FailingAllocator::Reset(); }
};
