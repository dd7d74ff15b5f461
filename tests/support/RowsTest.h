#pragma once

#include "CommandHandler.h"
#include "ServicesRig.h"

#include <gtest/gtest.h>

// A test of command rows: the rig, and a handler with the rows that `Rows` gives.
template <CommandRows (*Rows)()> class RowsTest : public ::testing::Test
{
protected:
    // The lines written to the client; none when the connection was dropped.
    QList<QByteArray> send(const QByteArray &line) { return repliesTo(handler, line); }

    ServicesRig rig;
    CommandHandler handler{rig.services, Rows()};
};
