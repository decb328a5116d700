/*
 * Checks how OnCmdMsg picks a handler for a control id and notification code. CDerived's map is
 * searched before CBase's, each handler adds its name to log, and the tests read the order from
 * there.
 */
#include "framework/MessageMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CBase : public CCmdTarget {
public:
    std::string log;

protected:
    afx_msg void OnOne() { log += "base-one "; }
    afx_msg void OnTwo() { log += "base-two "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBase, CCmdTarget)
ON_BN_CLICKED(1, &CBase::OnOne)
ON_COMMAND(2, &CBase::OnTwo)
END_MESSAGE_MAP()

class CDerived : public CBase {
protected:
    afx_msg void OnTwo() { log += "derived-two "; }
    afx_msg void OnThree() { log += "derived-three "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerived, CBase)
ON_BN_CLICKED(2, &CDerived::OnTwo)
ON_BN_CLICKED(3, &CDerived::OnThree)
END_MESSAGE_MAP()

// The most derived map is searched first, then each base's.
TEST(MessageMap, DispatchesThroughTheMapsFromTheMostDerived)
{
    CDerived target;
    EXPECT_TRUE(target.OnCmdMsg(1, BN_CLICKED));
    // Both maps have an entry for id 2; the derived one wins and the base handler does not run as
    // well.
    EXPECT_TRUE(target.OnCmdMsg(2, BN_CLICKED));
    EXPECT_TRUE(target.OnCmdMsg(3, BN_CLICKED));
    EXPECT_EQ(target.log, "base-one derived-two derived-three ");
}

TEST(MessageMap, UnknownCommandsAndCodesRunNothing)
{
    CDerived target;
    EXPECT_FALSE(target.OnCmdMsg(4, BN_CLICKED));
    // Id 1 is mapped, but for another code than 5.
    EXPECT_FALSE(target.OnCmdMsg(1, 5));
    CBase base;
    EXPECT_FALSE(base.OnCmdMsg(3, BN_CLICKED));
    EXPECT_EQ(target.log + base.log, "");
}

}  // namespace
