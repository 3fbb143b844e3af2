// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVFinalCutExporter.h"

#include "export/JVExportFormatting.h"
#include "export/JVXmlEscaping.h"

#include <cmath>

using JVXmlEscaping::xmlEncodeString;

namespace {
// Rational seconds over 1000, the form Final Cut reads without a frame rate.
QString thousandths(std::int32_t value)
{
    // The fraction is never reduced, so a minute is written as "60000/1000s" and zero as
    // "0/1000s".
    return QString::number(value) + QLatin1String("/1000s");
}
} // namespace

QByteArray JVFinalCutExporter::fileData(const Content &content) const
{
    // The text is put together by hand, so whatever comes from the document is encoded before it
    // is placed in an attribute. This one string serves both the project and the clip.
    const QString name = xmlEncodeString(content.projectName);
    // Cut to whole milliseconds, so 62.5 s becomes "62500/1000s". The clip and the gap inside it
    // share this string and so have the same length.
    const QString duration =
        thousandths(JVExportFormatting::saturatedInt32(std::trunc(content.duration * 1000.0)));

    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE fcpxml>\n"
                                  "<fcpxml version=\"1.3\">\n");
    text += QLatin1String("<project name=\"") + name + QLatin1String("\">\n");
    text += QLatin1String("<resources>\n"
                          "<format id=\"f1\" name=\"FFVideoFormatRateUndefined\" width=\"1280\" "
                          "height=\"1080\"/>\n"
                          "</resources>\n");
    text += QLatin1String("<clip name=\"") + name + QLatin1String("\" duration=\"") + duration +
            QLatin1String("\" tcStart=\"0s\" format=\"f1\" tcFormat=\"NDF\">\n");
    text += QLatin1String("<gap duration=\"") + duration + QLatin1String("\"></gap>\n");
    // Every chapter on the timeline, disabled ones as plain markers; a timeline has no time
    // before zero.
    for (const auto &chapter : content.chapters) {
        // Written as a negated comparison so that a time stamp that is not a number is skipped
        // along with the negative ones.
        if (!(chapter->timeStamp() >= 0.0))
            continue;
        // The start is rounded down to a millisecond: 1.2345 s gives "1234/1000s".
        const QString start = thousandths(
            JVExportFormatting::saturatedInt32(std::floor(chapter->timeStamp() * 1000.0)));
        const QString value = xmlEncodeString(chapter->title());
        // With the option on, enabled chapters take the plain form too, and the output no longer
        // tells them from disabled ones.
        if (chapter->enabled() && !content.optionOn)
            text += QLatin1String("<chapter-marker start=\"") + start +
                    QLatin1String("\" duration=\"1s\" value=\"") + value +
                    QLatin1String("\" posterOffset=\"12/25s\"/>\n");
        else
            text += QLatin1String("<marker start=\"") + start +
                    QLatin1String("\" duration=\"1s\" value=\"") + value + QLatin1String("\"/>\n");
    }
    text += QLatin1String("</clip>\n"
                          "</project>\n"
                          "</fcpxml>\n");
    return text.toUtf8();
}
