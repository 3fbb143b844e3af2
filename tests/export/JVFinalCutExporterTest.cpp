// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVFinalCutExporter.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// Builds the expected file around the parts that vary. The name must already be escaped for XML
// and the duration is given in whole milliseconds as digits; both are inserted twice. The markers
// follow the gap directly, so a marker text has to end with its own line break, and an empty one
// leaves no blank line.
QByteArray document(const QByteArray &name, const QByteArray &duration, const QByteArray &markers)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE fcpxml>\n"
           "<fcpxml version=\"1.3\">\n"
           "<project name=\"" +
           name +
           "\">\n"
           "<resources>\n"
           "<format id=\"f1\" name=\"FFVideoFormatRateUndefined\" width=\"1280\" "
           "height=\"1080\"/>\n"
           "</resources>\n"
           "<clip name=\"" +
           name + "\" duration=\"" + duration +
           "/1000s\" tcStart=\"0s\" format=\"f1\" tcFormat=\"NDF\">\n"
           "<gap duration=\"" +
           duration + "/1000s\"></gap>\n" + markers +
           "</clip>\n"
           "</project>\n"
           "</fcpxml>\n";
}
} // namespace

TEST(JVFinalCutExporter, Renders)
{
    // Used with the option off and on, so the two expected lists differ in the kind of element and
    // not in the chapters. The last chapter lies at 5000 s in a clip of 100 s and is still
    // written.
    const JVChapterManager::ChapterList chapters = {makeChapter(-2, "Before"),
                                                    makeChapter(0, "Start"),
                                                    makeChapter(12.3456, "Tom & \"Jerry\""),
                                                    makeChapter(20, "Off", "", false),
                                                    makeChapter(5000, "After the clip")};
    struct Case
    {
        const char *name;
        JVSavePanelExporter::Content content;
        QByteArray expected;
    };
    // Times are cut to milliseconds: 3723.4567 s gives 3723456 and 12.3456 s gives 12345, where
    // rounding would give 3723457 and 12346. With the option off, an enabled chapter becomes a
    // chapter-marker with a posterOffset and a disabled one a plain marker without it. A time or
    // duration too large for a signed 32-bit count of milliseconds is written as 2147483647, so
    // 1e12 s and 1e300 s give the same number.
    const QList<Case> cases = {
        {"no chapters: the twelve fixed lines",
         contentWith({}, false, 90.5, "Show"),
         document("Show", "90500", "")},
        {"duration truncated, name escaped",
         contentWith({}, false, 3723.4567, "Tom & Jerry"),
         document("Tom &amp; Jerry", "3723456", "")},
        {"enabled as chapter markers, disabled as markers, negative left out",
         contentWith(chapters, false, 100, "S"),
         document("S",
                  "100000",
                  "<chapter-marker start=\"0/1000s\" duration=\"1s\" value=\"Start\" "
                  "posterOffset=\"12/25s\"/>\n"
                  "<chapter-marker start=\"12345/1000s\" duration=\"1s\" value=\"Tom &amp; "
                  "&quot;Jerry&quot;\" posterOffset=\"12/25s\"/>\n"
                  "<marker start=\"20000/1000s\" duration=\"1s\" value=\"Off\"/>\n"
                  "<chapter-marker start=\"5000000/1000s\" duration=\"1s\" value=\"After the "
                  "clip\" posterOffset=\"12/25s\"/>\n")},
        {"option on: all plain markers",
         contentWith(chapters, true, 100, "S"),
         document("S",
                  "100000",
                  "<marker start=\"0/1000s\" duration=\"1s\" value=\"Start\"/>\n"
                  "<marker start=\"12345/1000s\" duration=\"1s\" value=\"Tom &amp; "
                  "&quot;Jerry&quot;\"/>\n"
                  "<marker start=\"20000/1000s\" duration=\"1s\" value=\"Off\"/>\n"
                  "<marker start=\"5000000/1000s\" duration=\"1s\" value=\"After the clip\"/>\n")},
        {"times beyond 32 bits are held at the limit",
         contentWith({makeChapter(1e12, "far")}, false, 1e300, "S"),
         document("S",
                  "2147483647",
                  "<chapter-marker start=\"2147483647/1000s\" duration=\"1s\" value=\"far\" "
                  "posterOffset=\"12/25s\"/>\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = JVFinalCutExporter().fileData(c.content);
        EXPECT_EQ(data, c.expected);
        // Parsing shows that the output is well-formed XML. The comparison above cannot, because a
        // mistake could be in the expected text as well.
        QXmlStreamReader reader(data);
        // atEnd() also becomes true on an error, so the loop ends on broken input and the check
        // after it reports the reason.
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }
}
