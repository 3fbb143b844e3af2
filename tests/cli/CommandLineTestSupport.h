// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/JVCommandLine.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>

namespace clitest {

// A command run in the test's own process, its two streams kept.
struct Result
{
    int status;
    QByteArray out;
    QByteArray err;
};

inline Result run(const QStringList &arguments)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const int status = JVCommandLine::run(arguments, out, err);
    return {status, out.data(), err.data()};
}

} // namespace clitest
