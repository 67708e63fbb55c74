/*
 * Checks that a queued answer or input is used up by the next dialog, and that the text of every
 * box shown is recorded in order.
 */
#include "dialogs.h"

#include <gtest/gtest.h>

TEST(Dialogs, QueuedAnswersAreTakenInOrderAndEveryBoxIsRecorded)
{
    Dialogs::clearShown();
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    EXPECT_EQ(Dialogs::question(QStringLiteral("q1"), QStringLiteral("c")), Dialogs::Answer::Yes);
    // The queued Yes was used by q1, so this question gets the default No.
    EXPECT_EQ(Dialogs::question(QStringLiteral("q2"), QStringLiteral("c")), Dialogs::Answer::No);
    Dialogs::message(QStringLiteral("m"));
    QString value = QStringLiteral("default");
    Dialogs::setNextInput(QStringLiteral("7"));
    EXPECT_TRUE(Dialogs::input(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QStringLiteral("7"));
    Dialogs::setNextInputCancelled();
    EXPECT_FALSE(Dialogs::input(QStringLiteral("c"), QStringLiteral("p"), value));
    // A cancelled input leaves the caller's value unchanged.
    EXPECT_EQ(value, QStringLiteral("7"));
    // Input boxes record their prompt, not their caption.
    EXPECT_EQ(Dialogs::shownTexts(),
              (QStringList{"q1", "q2", "m", "p", "p"}));
}
