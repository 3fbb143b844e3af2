// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// Whether bytes as written to a file are strict UTF-8 and well-formed XML, read through to the
// end; on failure it says where and why. The bytes are read, not a QString: Qt's reader lets a
// lone surrogate in a QString pass.
inline ::testing::AssertionResult isWellFormedXml(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    decoder.decode(bytes);
    if (decoder.hasError())
        return ::testing::AssertionFailure() << "not UTF-8: " << bytes.toStdString();
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return ::testing::AssertionFailure()
               << "line " << reader.lineNumber() << ", column " << reader.columnNumber() << ": "
               << reader.errorString().toStdString() << "\n"
               << bytes.toStdString();
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult isWellFormedXml(const QString &text)
{
    return isWellFormedXml(text.toUtf8());
}
